#include "platform/telnet.h"

#include <libtelnet.h>

namespace pc {

namespace {

// What we do ourselves (us) and what we let the client do (him).
const telnet_telopt_t OPTIONS[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

} // namespace

Telnet::Telnet(std::string &in, std::string &out)
    : t_(telnet_init(OPTIONS, &Telnet::on_event, 0, this)), in_(in), out_(out)
{
}

Telnet::~Telnet()
{
    if (t_)
        telnet_free(t_);
}

void Telnet::offer()
{
    telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(t_, TELNET_DO, TELNET_TELOPT_BINARY);
}

void Telnet::receive(const uint8_t *raw, size_t n)
{
    if (!ttype_known_)
        watch_refusal(raw, n);
    telnet_recv(t_, reinterpret_cast<const char *>(raw), n);
}

void Telnet::send(const uint8_t *data, size_t n)
{
    telnet_send(t_, reinterpret_cast<const char *>(data), n);
}

void Telnet::request_terminal_type()
{
    telnet_negotiate(t_, TELNET_DO, TELNET_TELOPT_TTYPE);
}

// libtelnet reports no event for a WONT that answers our DO, so a refusal
// of the terminal type is spotted on the wire: IAC WONT TTYPE (IAC IAC is a
// data byte).
void Telnet::watch_refusal(const uint8_t *raw, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = raw[i];
        if (iac_state_ == 0)
            iac_state_ = b == TELNET_IAC;
        else if (iac_state_ == 1)
            iac_state_ = b == TELNET_WONT ? 2 : 0;
        else {
            ttype_known_ = ttype_known_ || b == TELNET_TELOPT_TTYPE;
            iac_state_ = 0;
        }
    }
}

// A client's Enter comes as CR NUL or CR LF (some send that even in binary
// mode): the door wants CR alone.
void Telnet::data_in(const char *p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        char c = p[i];
        if (after_cr_ && (c == '\0' || c == '\n')) {
            after_cr_ = false;
            continue;
        }
        after_cr_ = c == '\r';
        in_.push_back(c);
    }
}

void Telnet::on_event(telnet_t *, telnet_event_t *ev, void *self)
{
    auto *me = static_cast<Telnet *>(self);
    switch (ev->type) {
    case TELNET_EV_DATA:
        me->data_in(ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_SEND:
        me->out_.append(ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_WILL:
        if (ev->neg.telopt == TELNET_TELOPT_TTYPE)
            telnet_ttype_send(me->t_);
        break;
    case TELNET_EV_TTYPE:
        if (ev->ttype.cmd == TELNET_TTYPE_IS && !me->ttype_known_) {
            me->ttype_ = ev->ttype.name ? ev->ttype.name : "";
            me->ttype_known_ = true;
        }
        break;
    default: // negotiation is answered by libtelnet; other commands are ignored
        break;
    }
}

} // namespace pc
