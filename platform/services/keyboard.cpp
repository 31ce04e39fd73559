// The keyboard BIOS on interrupt 16h; its state lives in the machine.
#include "platform/services/keyboard.h"

#include "platform/core/parts.h"
#include "platform/host/keydecode.h"
#include "platform/machine/machine_impl.h"
#include "platform/machine/terminal.h"

namespace pc {

namespace {

constexpr uint8_t KBD_SHIFT_FLAGS = 0x02;
constexpr uint8_t KBD_EXT_READ = 0x10; // enhanced-keyboard forms of 00h and 01h
constexpr uint8_t KBD_EXT_PEEK = 0x11;

KeyboardState &kbd() { return machine().keyboard; }

void set_zero_flag(REGS *r, bool zero)
{
    if (zero)
        r->x.flags |= FLAG_ZERO;
    else
        r->x.flags &= static_cast<uint16_t>(~FLAG_ZERO);
}

} // namespace

void keyboard_reset()
{
    kbd().queue.clear();
    kbd().break_pending = false;
    kbd().pushed_keys.reset();
}

void keyboard_push_word(uint16_t key)
{
    if (key == CTRL_BREAK_WORD) // what the BIOS stores for Ctrl-Break; DOS takes it as the break
        keyboard_raise_break();
    else
        kbd().queue.push(key);
    note_activity();
}

void keyboard_push_host(const std::string &bytes)
{
    uint64_t now = now_us();
    for (unsigned char b : bytes)
        kbd().pushed_keys.feed(b, now);
    kbd().pushed_keys.flush();
}

void keyboard_raise_break()
{
    kbd().break_pending = true;
    note_activity();
}

void keyboard_check_break()
{
    if (!kbd().break_pending)
        return;
    kbd().break_pending = false;
    REGS r{};
    int86(INT_BREAK, &r, &r);
}

int keyboard_waiting() { return kbd().queue.size(); }

void keyboard_interrupt(REGS *r)
{
    switch (r->h.ah) {
    case KBD_READ:
    case KBD_EXT_READ:
        for (;;) {
            keyboard_check_break();
            if (!kbd().queue.empty())
                break;
            delivery_point();
        }
        r->x.ax = kbd().queue.pop();
        break;
    case KBD_PEEK:
    case KBD_EXT_PEEK:
        keyboard_check_break();
        set_zero_flag(r, kbd().queue.empty());
        if (!kbd().queue.empty())
            r->x.ax = kbd().queue.front();
        break;
    case KBD_SHIFT_FLAGS: r->h.al = 0; break;
    default: break;
    }
}

} // namespace pc
