// The keyboard BIOS: the key queue and interrupt 16h, and the local break.
#pragma once

#include <cstdint>

#include "platform/core/screen.h"
#include "platform/pc.h"

namespace pc {

// Ctrl-Break's key word: pushed, it raises the break instead of waiting.
constexpr uint16_t CTRL_BREAK_WORD = 0x0000;

// The BIOS key queue: 16 slots with one always free, so 15 keys wait at most;
// a key typed into a full queue is lost, as on the PC.
class KeyQueue {
public:
    static constexpr int SLOTS = 16;
    void clear() { head_ = tail_ = 0; }
    bool empty() const { return head_ == tail_; }
    int size() const { return (tail_ - head_ + SLOTS) % SLOTS; }
    bool push(uint16_t key)
    {
        int next = (tail_ + 1) % SLOTS;
        if (next == head_)
            return false;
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

// The keyboard side of the machine: the key queue, the pending local break,
// and the BIOS working on them. Consoles push their keys into it.
class KeyboardState final : public KeySink {
public:
    // Empty queue, no break pending.
    void reset();
    // Interrupt 16h.
    void interrupt(REGS *r);
    // Into the queue (15 wait at most; more are lost); CTRL_BREAK_WORD is
    // the local break instead.
    void push_word(uint16_t key) override;
    // The local break key was pressed: interrupt 23h is raised at the next
    // keyboard or DOS call, where DOS would notice it.
    void raise_break() override;
    // Raises interrupt 23h when a break is pending. Called by the keyboard
    // and DOS services on entry.
    void check_break();
    // Key words waiting in the queue.
    int waiting() const { return queue_.size(); }

private:
    KeyQueue queue_;
    bool break_pending_ = false;
};

} // namespace pc
