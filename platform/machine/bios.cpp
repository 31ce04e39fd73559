#include "platform/machine/bios.h"

#include "platform/machine/machine_impl.h"
#include "platform/pc.h"
#include "platform/services/dos_console.h"

namespace pc {

namespace {

void bios_timer_isr(REGS *)
{
    Machine &m = machine();
    m.timer.bios_tick(m.sched.replaying() ? m.sched.held_time() : m.clock.now());
    REGS r{};
    int86(0x1C, &r, &r);
    outportb(0x20, 0x20);
}

// What the BIOS points the other IRQ vectors at: acknowledge and return.
void bios_irq_isr(REGS *) { outportb(0x20, 0x20); }

// Int 2Fh: only the release of the time slice is served; other functions
// come back unchanged, as with nothing installed on the multiplex. BX is
// how many ticks the program may sleep through; a handler on int 1Ch has
// not said so, and a tick-by-tick run does not listen.
void multiplex_isr(REGS *r)
{
    if (r->x.ax != MPX_RELEASE_SLICE)
        return;
    Machine &m = machine();
    const bool ticks_known = !m.cfg.tick_by_tick && m.cpu.vectors[0x1C] == iret_handler;
    if (m.keyboard.waiting() == 0)
        m.sched.release_time_slice(ticks_known ? r->x.bx : 0);
    r->h.al = 0;
}

void video_isr(REGS *r) { machine().video.interrupt(r); }

void keyboard_isr(REGS *r) { machine().keyboard.interrupt(r); }

void dos_isr(REGS *r)
{
    Machine &m = machine();
    dos_interrupt(m.console_device, m.keyboard, r);
}

} // namespace

void install_board_vectors(Cpu &cpu)
{
    cpu.vectors[0x08] = bios_timer_isr;
    cpu.vectors[INT_MULTIPLEX] = multiplex_isr;
    for (int v = 0x09; v <= 0x0F; ++v)
        cpu.vectors[v] = bios_irq_isr;
}

void bios_install()
{
    Machine &m = machine();
    m.video.reset();
    m.keyboard.reset();
    m.pushed_keys.reset();
    m.console_device.reset();
    setvect(INT_VIDEO, video_isr);
    setvect(INT_KEYBOARD, keyboard_isr);
    setvect(INT_DOS, dos_isr);
    setvect(INT_BREAK, dos_break_interrupt);
}

} // namespace pc
