#include "platform/host/telnet.h"

#include <libtelnet.h>

namespace pc {

namespace {

constexpr size_t TTYPE_KEPT = 66; // TTYPE, IS and a name of up to 64 characters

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

void Telnet::receive(const uint8_t *raw, size_t n, uint64_t now)
{
    skip_subnegotiations(raw, n, now);
    if (!pass_.empty())
        telnet_recv(t_, pass_.data(), pass_.size());
    pass_.clear();
}

void Telnet::skip_subnegotiations(const uint8_t *raw, size_t n, uint64_t now)
{
    enum { DATA, IAC_SEEN, OPTION, SB_OPTION, SB, SB_IAC };
    constexpr uint8_t IAC = 255, SB_CMD = 250, SE = 240, WILL = 251, WONT = 252, DONT = 254;
    // One that never ends is given up: what it held is gone, what comes now is data.
    if (sb_state_ >= SB_OPTION && now - sb_start_ >= SUBNEG_US)
        sb_state_ = DATA;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = raw[i];
        switch (sb_state_) {
        case DATA:
            if (b == IAC)
                sb_state_ = IAC_SEEN;
            else
                pass_.push_back(static_cast<char>(b));
            break;
        case IAC_SEEN:
            if (b == SB_CMD) {
                sb_state_ = SB_OPTION;
                sb_start_ = now;
                sb_text_.clear();
                break;
            }
            pass_.push_back(static_cast<char>(IAC));
            pass_.push_back(static_cast<char>(b));
            option_cmd_ = b;
            sb_state_ = b >= WILL && b <= DONT ? OPTION : DATA;
            break;
        case OPTION:
            // libtelnet reports no event for a WONT that answers our DO.
            if (option_cmd_ == WONT && b == TELNET_TELOPT_TTYPE)
                ttype_known_ = true;
            pass_.push_back(static_cast<char>(b));
            sb_state_ = DATA;
            break;
        case SB_OPTION: // the option's number, whatever its value (255 too)
            sb_text_.push_back(static_cast<char>(b));
            sb_state_ = SB;
            break;
        case SB:
            if (b == IAC)
                sb_state_ = SB_IAC;
            else
                keep_subnegotiation_byte(b);
            break;
        case SB_IAC:
            // Only IAC SE ends it; IAC IAC is a 255 in it; any other command
            // inside is the client's mistake and is skipped with the rest.
            sb_state_ = SB;
            if (b == SE) {
                sb_state_ = DATA;
                subnegotiation_done();
            } else if (b == IAC) {
                keep_subnegotiation_byte(b);
            }
            break;
        }
    }
}

void Telnet::keep_subnegotiation_byte(uint8_t b)
{
    if (sb_text_.size() < TTYPE_KEPT)
        sb_text_.push_back(static_cast<char>(b));
}

// Data needs only its IACs doubled (no compression is ever offered): done
// here, byte by byte, without a round through libtelnet's events.
void Telnet::send(const uint8_t *data, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        out_.push_back(static_cast<char>(data[i]));
        if (data[i] == TELNET_IAC)
            out_.push_back(static_cast<char>(TELNET_IAC));
    }
}

void Telnet::request_terminal_type() { telnet_negotiate(t_, TELNET_DO, TELNET_TELOPT_TTYPE); }

// TTYPE IS name: the first answer counts.
void Telnet::subnegotiation_done()
{
    if (ttype_known_ || sb_text_.size() < 2 || sb_text_[0] != TELNET_TELOPT_TTYPE ||
        sb_text_[1] != TELNET_TTYPE_IS)
        return;
    ttype_ = sb_text_.substr(2);
    ttype_known_ = true;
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
    case TELNET_EV_DATA: me->data_in(ev->data.buffer, ev->data.size); break;
    case TELNET_EV_SEND:
        // A flood of option commands is not answered without end.
        if (me->out_.size() < REPLY_LIMIT)
            me->out_.append(ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_WILL:
        if (ev->neg.telopt == TELNET_TELOPT_TTYPE)
            telnet_ttype_send(me->t_);
        break;
    default: // negotiation is answered by libtelnet; other commands are ignored
        break;
    }
}

} // namespace pc
