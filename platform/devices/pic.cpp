#include "platform/devices/pic.h"

namespace pc {

// At boot the BIOS leaves the timer, the keyboard, the cascade and the floppy
// unmasked; serial ports stay masked until a driver opens them.
Pic::Pic() : imr_(0xB8) {}

void Pic::set_line(int irq, bool level)
{
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    const bool was = lines_ & bit;
    if (level && !was) {
        lines_ |= bit;
        irr_ |= bit;
    } else if (!level && was) {
        lines_ &= static_cast<uint8_t>(~bit);
        irr_ &= static_cast<uint8_t>(~bit);
    }
}

int Pic::pending() const
{
    const uint8_t want = irr_ & static_cast<uint8_t>(~imr_);
    if (!want)
        return -1;
    // The highest priority (lowest number) among the requests and the levels
    // in service: a level in service holds back itself and every lower one.
    const int irq = __builtin_ctz(static_cast<unsigned>(want | isr_));
    return (isr_ >> irq) & 1 ? -1 : irq;
}

int Pic::acknowledge()
{
    const int irq = pending();
    if (irq >= 0) {
        irr_ &= static_cast<uint8_t>(~(1u << irq));
        isr_ |= static_cast<uint8_t>(1u << irq);
    }
    return irq;
}

void Pic::end_of_interrupt(int irq)
{
    if (irq < 0) {
        for (irq = 0; irq < 8 && !(isr_ & (1u << irq)); ++irq) {
        }
        if (irq == 8)
            return;
    }
    isr_ &= static_cast<uint8_t>(~(1u << irq));
    note_activity();
}

uint8_t Pic::port_read(unsigned port)
{
    if ((port & 1) == 0)
        return read_isr_ ? isr_ : irr_;
    return imr_;
}

void Pic::port_write(unsigned port, uint8_t value)
{
    if ((port & 1) == 0)
        write_command(value);
    else
        write_data(value);
}

void Pic::write_command(uint8_t value)
{
    if (value & 0x10) { // ICW1: start of initialisation
        imr_ = 0;
        isr_ = 0;
        irr_ = 0;
        read_isr_ = false;
        init_icw3_ = !(value & 0x02);
        init_icw4_ = value & 0x01;
        init_step_ = 2;
        note_activity();
        return;
    }
    if (value & 0x08) { // OCW3
        if (value & 0x02)
            read_isr_ = value & 0x01;
        return;
    }
    // OCW2: end of interrupt commands (rotation is not modelled)
    switch (value & 0xE0) {
    case 0x20: end_of_interrupt(-1); break;
    case 0x60: end_of_interrupt(value & 7); break;
    default: break;
    }
}

void Pic::write_data(uint8_t value)
{
    switch (init_step_) {
    case 2:
        vector_base_ = value & 0xF8;
        init_step_ = init_icw3_ ? 3 : (init_icw4_ ? 4 : 0);
        return;
    case 3: init_step_ = init_icw4_ ? 4 : 0; return;
    case 4: init_step_ = 0; return;
    default:
        if (imr_ != value)
            note_activity();
        imr_ = value;
        return;
    }
}

} // namespace pc
