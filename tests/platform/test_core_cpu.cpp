// Software interrupts through the vector table with chained hooks, and
// hardware interrupts taken only at delivery points with the flag set.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/parts.h"
#include "platform/pc.h"
#include "tests/support/inline_machine.h"

namespace {

// Runs small programs on an inline machine and records what their interrupt handlers did in these
// globals, since a handler gets nothing but the registers. Each test resets the globals it uses,
// runs the program to its end and checks the results afterwards. The software hooks call the
// handler saved below them, so a vector must be read before it is replaced.
std::string g_trace;
isr_t g_below_first, g_below_second;

void base_handler(REGS *r)
{
    g_trace += "base(" + std::to_string(r->h.al) + ")";
    r->h.al = static_cast<uint8_t>(r->h.al + 1);
}
void first_hook(REGS *r)
{
    g_trace += "first ";
    g_below_first(r);
}
void second_hook(REGS *r)
{
    g_trace += "second ";
    // Returning without calling the saved handler ends the chain, so base_handler never sees
    // function 1.
    if (r->h.ah == 1) { // takes function 1 itself
        r->h.al = 99;
        return;
    }
    g_below_second(r);
}

TEST(Cpu, SoftwareInterruptsChainThroughTheTable)
{
    g_trace.clear();
    int al_chained = 0, al_taken = 0;
    bool untouched_returns = false;
    scenario::run_inline(scenario::inline_config(), [&] {
        // Saving after setting would make a hook call itself without end.
        setvect(0x60, base_handler);
        g_below_first = getvect(0x60);
        setvect(0x60, first_hook);
        g_below_second = getvect(0x60);
        setvect(0x60, second_hook);
        REGS in{}, out{};
        in.h.al = 5;
        int86(0x60, &in, &out);
        al_chained = out.h.al;
        in.h.ah = 1;
        int86(0x60, &in, &in);
        al_taken = in.h.al;
        REGS r{};
        r.x.ax = 0x1234;
        int86(0x61, &r, &r); // nobody set it: returns at once
        untouched_returns = r.x.ax == 0x1234;
        setvect(0x60, g_below_second); // unhooking restores the chain
        g_trace += "| ";
        in.h.ah = 0;
        // AL still holds 99 from the call before, hence base(99) in the trace.
        int86(0x60, &in, &in);
        return 0;
    });
    EXPECT_EQ(al_chained, 6);
    EXPECT_EQ(al_taken, 99);
    EXPECT_TRUE(untouched_returns);
    EXPECT_EQ(g_trace, "second first base(5)second | first base(99)");
}

int g_irq_runs;
bool g_flag_inside;

void irq5_isr(REGS *)
{
    ++g_irq_runs;
    g_flag_inside = interrupts_enabled();
    // The request line is dropped before the end-of-interrupt command, so the same request is not
    // still raised when the controller is ready again.
    pc::set_irq_line(5, false);
    outportb(0x20, 0x20);
}

TEST(Cpu, HardwareInterruptWaitsForTheFlag)
{
    g_irq_runs = 0;
    g_flag_inside = true;
    int while_disabled = -1, after_enable = -1;
    bool flag_after = false;
    scenario::run_inline(scenario::inline_config(), [&] {
        setvect(0x0D, irq5_isr);
        // Clears bit 5 of the mask to let IRQ 5 through; it arrives at vector 0x0D, 8 + 5.
        outportb(0x21, static_cast<uint8_t>(inportb(0x21) & ~0x20));
        disable();
        pc::set_irq_line(5, true);
        for (int i = 0; i < 10; ++i)
            delivery_point();
        while_disabled = g_irq_runs;
        enable();
        // Read with no delivery point in between, so enable() itself must have delivered the
        // pending interrupt.
        after_enable = g_irq_runs;
        flag_after = interrupts_enabled();
        return 0;
    });
    EXPECT_EQ(while_disabled, 0);
    EXPECT_EQ(after_enable, 1);
    EXPECT_FALSE(g_flag_inside) << "the CPU clears the flag on entry";
    EXPECT_TRUE(flag_after) << "and the return restores it";
}

TEST(Cpu, UnmappedPortsReadFF)
{
    int value = 0;
    scenario::run_inline(scenario::inline_config(), [&] {
        outportb(0x300, 0x12);
        value = inportb(0x300);
        return 0;
    });
    EXPECT_EQ(value, 0xFF);
}

} // namespace
