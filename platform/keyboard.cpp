// The BIOS key queue: 16 slots with one always free, so 15 keys wait at most;
// a key typed into a full queue is lost, as on the PC.
#include "platform/keyboard.h"

#include "platform/host.h"
#include "platform/keydecode.h"
#include "platform/terminal.h"

namespace pc {

namespace {

constexpr uint8_t KBD_SHIFT_FLAGS = 0x02;
constexpr uint8_t KBD_EXT_READ = 0x10; // enhanced-keyboard forms of 00h and 01h
constexpr uint8_t KBD_EXT_PEEK = 0x11;

class KeyQueue {
public:
    static constexpr int SLOTS = 16;
    void clear() { head_ = tail_ = 0; }
    bool empty() const { return head_ == tail_; }
    int size() const { return (tail_ - head_ + SLOTS) % SLOTS; }
    bool push(uint16_t key)
    {
        int next = (tail_ + 1) % SLOTS;
        if (next == head_) return false;
        slots_[tail_] = key;
        tail_ = next;
        return true;
    }
    uint16_t front() const { return slots_[head_]; }
    uint16_t pop()
    {
        uint16_t key = slots_[head_];
        head_ = (head_ + 1) % SLOTS;
        return key;
    }

private:
    uint16_t slots_[SLOTS] = {};
    int head_ = 0, tail_ = 0;
};

KeyQueue queue;
bool break_pending = false;

// Host bytes pushed by tests and scripts: each push is complete in itself,
// so an Esc left waiting at its end is a lone Esc.
KeyDecoder pushed_keys([](uint16_t key) { keyboard_push_word(key); },
                       [] { keyboard_raise_break(); });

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
    queue.clear();
    break_pending = false;
    pushed_keys.reset();
}

void keyboard_push_word(uint16_t key)
{
    if (key == CTRL_BREAK_WORD) // what the BIOS stores for Ctrl-Break; DOS takes it as the break
        keyboard_raise_break();
    else
        queue.push(key);
    note_activity();
}

void keyboard_push_host(const std::string &bytes)
{
    uint64_t now = now_us();
    for (unsigned char b : bytes) pushed_keys.feed(b, now);
    pushed_keys.flush();
}

void keyboard_raise_break()
{
    break_pending = true;
    note_activity();
}

void keyboard_check_break()
{
    if (!break_pending) return;
    break_pending = false;
    REGS r{};
    int86(INT_BREAK, &r, &r);
}

int keyboard_waiting() { return queue.size(); }

void keyboard_interrupt(REGS *r)
{
    switch (r->h.ah) {
    case KBD_READ:
    case KBD_EXT_READ:
        for (;;) {
            keyboard_check_break();
            if (!queue.empty()) break;
            delivery_point();
        }
        r->x.ax = queue.pop();
        break;
    case KBD_PEEK:
    case KBD_EXT_PEEK:
        keyboard_check_break();
        set_zero_flag(r, queue.empty());
        if (!queue.empty()) r->x.ax = queue.front();
        break;
    case KBD_SHIFT_FLAGS:
        r->h.al = 0;
        break;
    default:
        break;
    }
}

} // namespace pc
