// A UART on a test bench: a scripted line and board around one Uart, and a
// tiny register script so that cases read as data.
//
// Script tokens, separated by blanks:
//   wR:VV      write VV (hex) to register R
//   rR:VV      read register R, expect VV;  rR&MM:VV  compare under mask MM
//   rR         read register R (for its side effects)
//   wR:VV*N    the write N times
//   +N         advance the clock N microseconds and service the UART
//   in:HHHH    the line offers these bytes (hex), then service
//   cts0 cts1 dsr0 dsr1 ri0 ri1 dcd0 dcd1   set a modem input, then service
//   irq0 irq1  expect the IRQ pin low / high
//   sent:HHHH  expect exactly these bytes to have reached the line so far
//   quiet busy expect no activity note / some since the last such check
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/devices/uart.h"

namespace uart_rig {

struct Line : pc::UartLine {
    std::string sent, incoming;
    size_t pos = 0;
    pc::ModemLines in{true, true, false, true};
    bool dtr = false, rts = false;
    unsigned divisor = 0;
    uint8_t lcr = 0;

    void transmit(uint8_t b) override { sent.push_back(static_cast<char>(b)); }
    bool has_input() override { return pos < incoming.size(); }
    uint8_t take() override { return static_cast<uint8_t>(incoming[pos++]); }
    pc::ModemLines lines() override { return in; }
    void set_outputs(bool d, bool r) override { dtr = d, rts = r; }
    void set_format(unsigned d, uint8_t l) override { divisor = d, lcr = l; }
};

struct Board : pc::UartBoard {
    uint64_t t = 0;
    bool level = false;
    unsigned notes = 0;
    uint64_t now() override { return t; }
    void irq(bool l) override { level = l; }
    void activity() override { ++notes; }
};

// 9600 bps (divisor 12), 8N1, DTR RTS OUT2: one character takes 1042 us.
struct Rig {
    Line line;
    Board board;
    pc::Uart uart;
    unsigned notes_seen = 0;

    Rig(pc::UartModel model, bool paced, uint8_t mcr = 0x0B) : uart(model, paced, line, board)
    {
        uart.preset(12, 0x03, mcr);
        notes_seen = board.notes;
    }

    void advance(uint64_t us)
    {
        board.t += us;
        uart.service(board.t);
    }

    static std::string unhex(const std::string &h)
    {
        std::string out;
        for (size_t i = 0; i + 1 < h.size(); i += 2)
            out.push_back(static_cast<char>(std::stoul(h.substr(i, 2), nullptr, 16)));
        return out;
    }

    static std::string hex(const std::string &s)
    {
        std::string out;
        char buf[3];
        for (unsigned char c : s) {
            std::snprintf(buf, sizeof buf, "%02x", c);
            out += buf;
        }
        return out;
    }

    // Runs the script; each failure names the token.
    void run(const std::string &script)
    {
        size_t i = 0;
        while (i < script.size()) {
            size_t end = script.find(' ', i);
            if (end == std::string::npos)
                end = script.size();
            std::string tok = script.substr(i, end - i);
            i = end + 1;
            if (!tok.empty())
                step(tok);
        }
    }

    void step(const std::string &tok)
    {
        SCOPED_TRACE("token " + tok);
        auto set_line = [&](bool &pin) {
            pin = tok.back() == '1';
            uart.service(board.t);
        };
        if (tok[0] == 'w') {
            unsigned reg = tok[1] - '0';
            unsigned value = std::stoul(tok.substr(3, 2), nullptr, 16);
            size_t star = tok.find('*');
            int times = star == std::string::npos ? 1 : std::stoi(tok.substr(star + 1));
            for (int k = 0; k < times; ++k)
                uart.write(reg, static_cast<uint8_t>(value));
        } else if (tok == "ri0" || tok == "ri1") {
            set_line(line.in.ri);
        } else if (tok[0] == 'r') {
            unsigned reg = tok[1] - '0';
            unsigned mask = 0xFF;
            size_t colon = tok.find(':');
            if (tok.size() > 2 && tok[2] == '&')
                mask = std::stoul(tok.substr(3, 2), nullptr, 16);
            uint8_t got = uart.read(reg);
            if (colon != std::string::npos) {
                unsigned want = std::stoul(tok.substr(colon + 1), nullptr, 16);
                EXPECT_EQ(got & mask, want)
                    << "read of register " << reg << " gave 0x" << std::hex << unsigned(got);
            }
        } else if (tok[0] == '+') {
            advance(std::stoull(tok.substr(1)));
        } else if (tok.rfind("in:", 0) == 0) {
            line.incoming += unhex(tok.substr(3));
            uart.service(board.t);
        } else if (tok.rfind("sent:", 0) == 0) {
            EXPECT_EQ(hex(line.sent), tok.substr(5));
        } else if (tok.rfind("cts", 0) == 0) {
            set_line(line.in.cts);
        } else if (tok.rfind("dsr", 0) == 0) {
            set_line(line.in.dsr);
        } else if (tok.rfind("dcd", 0) == 0) {
            set_line(line.in.dcd);
        } else if (tok == "irq0" || tok == "irq1") {
            EXPECT_EQ(board.level, tok == "irq1");
        } else if (tok == "quiet" || tok == "busy") {
            EXPECT_EQ(board.notes != notes_seen, tok == "busy");
            notes_seen = board.notes;
        } else {
            ADD_FAILURE() << "unknown script token";
        }
    }
};

} // namespace uart_rig
