// The keyboard BIOS on interrupt 16h.
#include "platform/services/keyboard.h"

#include "platform/core/parts.h"

namespace pc {

namespace {

// Queues key words and answers interrupt 16h from them. A break travels beside the queue as a
// flag, so it gets through even when the queue is full. A read loops over delivery_point() until a
// key has come in.
constexpr uint8_t KBD_SHIFT_FLAGS = 0x02;
constexpr uint8_t KBD_EXT_READ = 0x10; // enhanced-keyboard forms of 00h and 01h
constexpr uint8_t KBD_EXT_PEEK = 0x11;

void set_zero_flag(REGS *r, bool zero)
{
    if (zero)
        r->x.flags |= FLAG_ZERO;
    else
        r->x.flags &= static_cast<uint16_t>(~FLAG_ZERO);
}

} // namespace

void KeyboardState::reset()
{
    queue_.clear();
    break_pending_ = false;
}

void KeyboardState::push_word(uint16_t key)
{
    if (key == CTRL_BREAK_WORD) // what the BIOS stores for Ctrl-Break; DOS takes it as the break
        raise_break();
    else
        queue_.push(key);
    note_activity();
}

void KeyboardState::raise_break()
{
    break_pending_ = true;
    note_activity();
}

void KeyboardState::check_break()
{
    if (!break_pending_)
        return;
    // Cleared before the call, so that a handler which uses the keyboard itself does not raise the
    // same break again.
    break_pending_ = false;
    REGS r{};
    int86(INT_BREAK, &r, &r);
}

void KeyboardState::interrupt(REGS *r)
{
    switch (r->h.ah) {
    case KBD_READ:
    case KBD_EXT_READ:
        // The break is checked on every round, so one that arrives during the wait needs no key to
        // be noticed.
        for (;;) {
            check_break();
            if (!queue_.empty())
                break;
            delivery_point();
        }
        r->x.ax = queue_.pop();
        break;
    case KBD_PEEK:
    case KBD_EXT_PEEK:
        check_break();
        // Zero set means no key, and AX then keeps its value; a waiting key is copied and stays
        // queued.
        set_zero_flag(r, queue_.empty());
        if (!queue_.empty())
            r->x.ax = queue_.front();
        break;
    case KBD_SHIFT_FLAGS: r->h.al = 0; break;
    default: break;
    }
}

} // namespace pc
