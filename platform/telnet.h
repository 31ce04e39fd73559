// Telnet on a caller's connection: our opening offers (will echo, will
// suppress go-ahead, binary both ways), commands stripped from what comes in,
// IAC doubled in what goes out. A client that never negotiates still works.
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

    void offer();                                // the opening negotiation
    void receive(const uint8_t *raw, size_t n);  // from the wire
    void send(const uint8_t *data, size_t n);    // to the wire

    // Asks the client for its terminal type (DO TTYPE, then SEND). Known once
    // the client has named it or refused.
    void request_terminal_type();
    bool terminal_type_known() const { return ttype_known_; }
    const std::string &terminal_type() const { return ttype_; }

private:
    static void on_event(telnet_t *t, telnet_event_t *ev, void *self);
    void data_in(const char *p, size_t n);

    telnet_t *t_;
    std::string &in_, &out_;
    bool after_cr_ = false;
    void watch_refusal(const uint8_t *raw, size_t n);

    int iac_state_ = 0; // where watch_refusal stands in an IAC command
    bool ttype_known_ = false;
    std::string ttype_;
};

} // namespace pc
