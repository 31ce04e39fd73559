// The modem between a UART and its host line.
//
//   DCD  the line is connected (a caller is there)
//   CTS  the line can take more bytes (low while its outgoing buffer is full)
//   DSR  on (the modem is powered)
//   DTR  1 -> 0 hangs up: the line is closed and DCD falls
//
// Without a carrier the modem is in command mode: what the UART sends is
// read as Hayes commands, "AT...\r" lines, each answered "OK\r\n" on the
// receive side (no echo). ATH1 takes the line off hook, ATH0 puts it back.
// A serial device brings its own modem: then lines and DTR pass through.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/line.h"
#include "platform/devices/uart.h"

namespace pc {

class Modem : public UartLine {
public:
    explicit Modem(LineBackend &line) : line_(line), device_(line.modem_control()) {}

    void transmit(uint8_t byte) override;
    bool has_input() override;
    uint8_t take() override;
    ModemLines lines() override;
    void set_outputs(bool dtr, bool rts) override;
    void set_format(unsigned divisor, uint8_t lcr) override;

    // The line came up (after its start): a serial device gets our DTR/RTS.
    void line_started();

    bool off_hook() const { return off_hook_; }
    bool dtr() const { return dtr_; }

private:
    void command_byte(uint8_t byte);
    void run_command();
    void reply(const char *text) { replies_ += text; }

    LineBackend &line_;
    ModemControl *device_; // the real modem behind the line, or nullptr
    bool dtr_ = false, rts_ = false;
    bool off_hook_ = false;
    // Command mode: 0 waiting for 'A', 1 for 'T', 2 collecting up to CR.
    int cmd_state_ = 0;
    std::string cmd_;
    std::string replies_;
    size_t reply_pos_ = 0;
};

} // namespace pc
