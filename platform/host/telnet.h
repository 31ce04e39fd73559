// Telnet on a caller's connection: our opening offers (will echo, will
// suppress go-ahead, binary both ways), commands stripped from what comes in,
// IAC doubled in what goes out. A client that never negotiates still works.
// Subnegotiations (IAC SB ... IAC SE) are skipped here whatever their length
// and option byte, in constant memory (the terminal type's answer is read on
// the way); one still open SUBNEG_US of host time after its IAC SB is given
// up: what it held is dropped, what follows is data again. Replies to option
// commands stop while the outgoing buffer holds REPLY_LIMIT bytes or more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct telnet_t;
union telnet_event_t;

namespace pc {

class Telnet {
public:
    // Decoded data is appended to `in`, bytes for the wire to `out`.
    Telnet(std::string &in, std::string &out);
    ~Telnet();
    Telnet(const Telnet &) = delete;
    Telnet &operator=(const Telnet &) = delete;

    static constexpr uint64_t SUBNEG_US = 1000000;
    static constexpr size_t REPLY_LIMIT = 65536;

    void offer(); // the opening negotiation
    // From the wire, at host monotonic time `now`.
    void receive(const uint8_t *raw, size_t n, uint64_t now);
    void send(const uint8_t *data, size_t n); // to the wire

    // Asks the client for its terminal type (DO TTYPE, then SEND). Known once
    // the client has named it or refused.
    void request_terminal_type();
    bool terminal_type_known() const { return ttype_known_; }
    const std::string &terminal_type() const { return ttype_; }

private:
    static void on_event(telnet_t *t, telnet_event_t *ev, void *self);
    void data_in(const char *p, size_t n);
    // IAC SB ... IAC SE taken out before libtelnet sees the bytes.
    void skip_subnegotiations(const uint8_t *raw, size_t n, uint64_t now);
    void keep_subnegotiation_byte(uint8_t b); // the first TTYPE_KEPT bytes

    telnet_t *t_;
    std::string &in_, &out_;
    bool after_cr_ = false;
    // A finished subnegotiation: the terminal type's answer is the one we read.
    void subnegotiation_done();

    // Outside: 0 data, 1 after IAC, 2 the option byte of WILL/WONT/DO/DONT;
    // inside a subnegotiation: 3 its option byte, 4 its bytes, 5 after an IAC in it.
    int sb_state_ = 0;
    uint64_t sb_start_ = 0;
    uint8_t option_cmd_ = 0; // WILL, WONT, DO or DONT before the option byte
    std::string sb_text_;    // the subnegotiation's first bytes (TTYPE IS name)
    std::string pass_;
    bool ttype_known_ = false;
    std::string ttype_;
};

} // namespace pc
