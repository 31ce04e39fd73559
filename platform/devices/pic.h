// The master 8259 interrupt controller on ports 20h and 21h: edge-triggered
// request lines, mask register, in-service register, fixed priority (IRQ 0
// highest), non-specific and specific end of interrupt.
#pragma once

#include <cstdint>

#include "platform/core/parts.h"

namespace pc {

class Pic : public PortDevice {
public:
    Pic();
    // A request line. A rising edge latches the request; the line falling
    // before the CPU takes the request withdraws it.
    void set_line(int irq, bool level);
    // The IRQ the CPU would be given now (highest priority, unmasked, above
    // everything in service), or -1.
    int pending() const;
    // The CPU takes the interrupt: request cleared, in service set. Returns
    // the IRQ, or -1 when none may be taken.
    int acknowledge();
    int vector_base() const { return vector_base_; }
    bool requested(int irq) const { return irr_ & (1u << irq); }
    // Whether pending() could find anything: a request that is not masked.
    bool unmasked_request() const { return irr_ & static_cast<uint8_t>(~imr_); }
    uint8_t irr() const { return irr_; }
    uint8_t isr() const { return isr_; }
    uint8_t imr() const { return imr_; }

    uint8_t port_read(unsigned port) override;
    void port_write(unsigned port, uint8_t value) override;

private:
    void end_of_interrupt(int irq); // -1: the highest in service
    void write_command(uint8_t value);
    void write_data(uint8_t value);

    uint8_t irr_ = 0, isr_ = 0, imr_ = 0, lines_ = 0;
    int vector_base_ = 8;
    bool read_isr_ = false; // OCW3 read register select
    int init_step_ = 0;     // initialisation words still expected on 21h
    bool init_icw3_ = false, init_icw4_ = false;
};

} // namespace pc
