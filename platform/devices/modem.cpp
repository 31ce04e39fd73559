#include "platform/devices/modem.h"

namespace pc {

namespace {

constexpr size_t COMMAND_LIMIT = 40;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

void Modem::transmit(uint8_t byte)
{
    if (device_ || line_.connected())
        line_.send(byte);
    else
        command_byte(byte);
}

bool Modem::has_input() { return reply_pos_ < replies_.size() || line_.has_input(); }

uint8_t Modem::take()
{
    if (reply_pos_ < replies_.size()) {
        uint8_t b = static_cast<uint8_t>(replies_[reply_pos_++]);
        if (reply_pos_ == replies_.size()) {
            replies_.clear();
            reply_pos_ = 0;
        }
        return b;
    }
    return line_.take();
}

ModemLines Modem::lines()
{
    if (device_) {
        ModemLines l = device_->device_lines();
        l.cts = l.cts && line_.writable();
        return l;
    }
    ModemLines l;
    l.dcd = line_.connected();
    l.cts = !l.dcd || line_.writable();
    l.dsr = true;
    return l;
}

void Modem::set_outputs(bool dtr, bool rts)
{
    bool dropped = dtr_ && !dtr;
    dtr_ = dtr;
    rts_ = rts;
    if (device_)
        device_->set_device_outputs(dtr, rts);
    else if (dropped && line_.connected())
        line_.hang_up();
}

void Modem::set_format(unsigned divisor, uint8_t lcr)
{
    if (device_)
        device_->set_format(divisor, lcr);
}

void Modem::line_started()
{
    if (device_)
        device_->set_device_outputs(dtr_, rts_);
}

// "AT" starts a command (either case), CR ends it, BS takes back a
// character; anything before "AT" is ignored, as a modem does.
void Modem::command_byte(uint8_t byte)
{
    char c = upper(static_cast<char>(byte));
    switch (cmd_state_) {
    case 0:
        if (c == 'A')
            cmd_state_ = 1;
        break;
    case 1:
        cmd_state_ = c == 'T' ? 2 : (c == 'A' ? 1 : 0);
        cmd_.clear();
        break;
    default:
        if (c == '\r') {
            run_command();
            cmd_state_ = 0;
        } else if (c == '\b') {
            if (!cmd_.empty())
                cmd_.pop_back();
        } else if (c != ' ' && cmd_.size() < COMMAND_LIMIT) {
            cmd_.push_back(c);
        }
        break;
    }
}

// Every command is taken. H sets the hook (H1 off hook, H or H0 on hook);
// D (dial) and A (answer) find no carrier to make; extended (&D2) and
// register (S0=1) commands are passed over.
void Modem::run_command()
{
    size_t i = 0;
    auto number = [&] {
        int n = 0;
        while (i < cmd_.size() && cmd_[i] >= '0' && cmd_[i] <= '9')
            n = n * 10 + (cmd_[i++] - '0');
        return n;
    };
    while (i < cmd_.size()) {
        char c = cmd_[i++];
        if (c == '&' || c == '\\' || c == '%') {
            if (i < cmd_.size())
                ++i;
            number();
        } else if (c == 'S') {
            number();
            if (i < cmd_.size() && (cmd_[i] == '=' || cmd_[i] == '?'))
                ++i;
            number();
        } else if (c == 'H') {
            off_hook_ = number() == 1;
        } else if (c == 'D' || c == 'A') {
            reply("NO CARRIER\r\n");
            return;
        } else {
            number();
        }
    }
    reply("OK\r\n");
}

} // namespace pc
