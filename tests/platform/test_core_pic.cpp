// The 8259: masking, fixed priority, in-service blocking, end of interrupt,
// edge-triggered requests; and on a whole machine, a serial interrupt that
// waits while the timer's is in service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/parts.h"
#include "platform/devices/pic.h"
#include "platform/machine/idle.h"
#include "platform/pc.h"
#include "tests/support/inline_machine.h"

namespace {

struct PicCase {
    const char *name;
    uint8_t mask;
    std::vector<int> raised;
    std::vector<int> in_service; // acknowledged first, no EOI
    int expect;                  // what the CPU would be given, -1 none
};

TEST(Pic, PriorityMaskAndInService)
{
    const PicCase cases[] = {
        {"nothing raised", 0x00, {}, {}, -1},
        {"lowest number wins", 0x00, {4, 3, 0}, {}, 0},
        {"masked line waits", 0x01, {0, 4}, {}, 4},
        {"all masked", 0xFF, {0, 3, 4}, {}, -1},
        {"serial waits while the timer is in service", 0x00, {0, 4}, {0}, -1},
        {"higher one nests over a lower in service", 0x00, {4, 0}, {4}, 0},
        {"same level in service blocks it", 0x00, {3, 3}, {3}, -1},
        {"below the in-service level blocks", 0x00, {3, 4}, {3}, -1},
    };
    for (const PicCase &c : cases) {
        pc::Pic pic;
        pic.port_write(0x21, c.mask);
        for (int irq : c.in_service) {
            pic.set_line(irq, true);
            ASSERT_EQ(pic.acknowledge(), irq) << c.name;
            pic.set_line(irq, false);
        }
        for (int irq : c.raised) {
            pic.set_line(irq, false);
            pic.set_line(irq, true);
        }
        EXPECT_EQ(pic.pending(), c.expect) << c.name;
    }
}

TEST(Pic, EndOfInterruptClearsHighestOrNamedLevel)
{
    pc::Pic pic;
    pic.port_write(0x21, 0x00);
    for (int irq : {4, 0}) { // 4 taken first, then 0 nests over it
        pic.set_line(irq, true);
        ASSERT_EQ(pic.acknowledge(), irq);
    }
    EXPECT_EQ(pic.isr(), 0x11);
    pic.port_write(0x20, 0x20); // non-specific: the highest level, IRQ 0
    EXPECT_EQ(pic.isr(), 0x10);
    pic.port_write(0x20, 0x64); // specific EOI for 4
    EXPECT_EQ(pic.isr(), 0x00);
    pic.port_write(0x20, 0x20); // nothing in service: harmless
    EXPECT_EQ(pic.isr(), 0x00);
}

TEST(Pic, RequestsAreEdgesAndWithdrawnWhenTheLineFalls)
{
    pc::Pic pic;
    pic.port_write(0x21, 0x00);
    pic.set_line(4, true);
    ASSERT_EQ(pic.acknowledge(), 4);
    pic.port_write(0x20, 0x20);
    EXPECT_EQ(pic.pending(), -1) << "a line held high is no new request";
    pic.set_line(4, false);
    pic.set_line(4, true);
    EXPECT_EQ(pic.pending(), 4) << "a fresh edge is";
    pic.set_line(4, false);
    EXPECT_EQ(pic.pending(), -1) << "dropped before it was taken";
}

TEST(Pic, RegistersThroughPorts)
{
    pc::Pic pic;
    EXPECT_EQ(pic.port_read(0x21), 0xB8) << "serial IRQs masked as the BIOS leaves them";
    pic.port_write(0x21, 0xEF);
    EXPECT_EQ(pic.port_read(0x21), 0xEF);
    pic.set_line(4, true);
    EXPECT_EQ(pic.port_read(0x20), 0x10) << "IRR is read by default";
    ASSERT_EQ(pic.acknowledge(), 4);
    pic.port_write(0x20, 0x0B); // OCW3: read ISR
    EXPECT_EQ(pic.port_read(0x20), 0x10);
    pic.port_write(0x20, 0x0A); // OCW3: read IRR
    EXPECT_EQ(pic.port_read(0x20), 0x00);
}

// ---- on a machine -----------------------------------------------------------

std::vector<std::string> g_events;
isr_t g_prev_timer;

void serial_isr(REGS *)
{
    g_events.push_back("serial");
    pc::set_irq_line(4, false);
    outportb(0x20, 0x20);
}

// A timer hook that raises the serial line and opens interrupts before it
// chains to the BIOS, which sends the timer's end of interrupt.
void timer_hook(REGS *r)
{
    g_events.push_back("timer in");
    pc::set_irq_line(4, true);
    enable();
    for (unsigned i = 0; i < pc::Scheduler::kIdleStreak / 2;
         ++i) // fewer than would idle the machine
        delivery_point();
    g_events.push_back("timer chains");
    g_prev_timer(r);
    disable();
    g_events.push_back("timer out");
}

TEST(PicOnMachine, SerialInterruptWaitsForTheTimersEndOfInterrupt)
{
    g_events.clear();
    const int code = scenario::run_inline(scenario::inline_config(), [] {
        g_prev_timer = getvect(INT_TIMER);
        setvect(INT_TIMER, timer_hook);
        setvect(0x0C, serial_isr);
        outportb(0x21, static_cast<uint8_t>(inportb(0x21) & ~0x10));
        const uint32_t t0 = ticks_since_start();
        while (ticks_since_start() == t0)
            delivery_point();
        setvect(INT_TIMER, g_prev_timer);
        return 0;
    });
    ASSERT_EQ(code, 0);
    const std::vector<std::string> want = {"timer in", "timer chains", "timer out", "serial"};
    ASSERT_GE(g_events.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(g_events.begin(), g_events.begin() + 4), want);
}

} // namespace
