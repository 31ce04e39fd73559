// DOS on interrupt 21h, the console side of it.
#include "platform/services/dos_console.h"

#include "platform/services/ansi.h"
#include "platform/services/keyboard.h"

namespace pc {

namespace {

constexpr uint8_t DOS_PRINT_STRING = 0x09;
constexpr uint8_t DOS_TERMINATE = 0x4C;

// Sets cflag and bit 0 of flags together, so a caller may test either; the other flag bits keep
// their values.
void set_carry(REGS *r, bool carry)
{
    r->x.cflag = carry ? 1 : 0;
    if (carry)
        r->x.flags |= 1;
    else
        r->x.flags &= static_cast<uint16_t>(~1u);
}

void write_handle(AnsiDriver &console, REGS *r)
{
    const auto *p = static_cast<const uint8_t *>(r->ptr);
    unsigned n = r->x.cx;
    // Both handles feed one console, whose parser state outlives the call, so an escape sequence
    // may be split between writes. With CX = 5 all five bytes go out, AX is 5 and carry is clear.
    if (r->x.bx == 1 || r->x.bx == 2) {
        for (unsigned i = 0; i < n; ++i)
            console.put(p[i]);
        r->x.ax = static_cast<uint16_t>(n);
        set_carry(r, false);
        return;
    }
    int written = dos_write(r->x.bx, p, n);
    // A short write counts as success, so the caller has to compare AX with CX.
    if (written < 0) {
        r->x.ax = static_cast<uint16_t>(dos_error());
        set_carry(r, true);
    } else {
        r->x.ax = static_cast<uint16_t>(written);
        set_carry(r, false);
    }
}

} // namespace

void dos_interrupt(AnsiDriver &console, KeyboardState &keyboard, REGS *r)
{
    // Comes before the function is chosen, so a pending break is raised ahead of any output or
    // exit this call asks for.
    keyboard.check_break();
    switch (r->h.ah) {
    case DOS_CHAR_OUT:
        console.put(r->h.dl);
        r->h.al = r->h.dl;
        break;
    case DOS_PRINT_STRING:
        // A null pointer prints nothing, and the closing '$' is not sent.
        for (const auto *p = static_cast<const uint8_t *>(r->ptr); p && *p != '$'; ++p)
            console.put(*p);
        r->h.al = '$';
        break;
    case DOS_SET_VECTOR: setvect(r->h.al, ptr_to_isr(r->ptr)); break;
    case DOS_GET_VECTOR: r->ptr = isr_to_ptr(getvect(r->h.al)); break;
    case DOS_GET_DATE: {
        dosdate_t d{};
        dos_getdate(&d);
        r->x.cx = d.year;
        r->h.dh = d.month;
        r->h.dl = d.day;
        r->h.al = d.dayofweek;
        break;
    }
    case DOS_GET_TIME: {
        dostime_t t{};
        dos_gettime(&t);
        r->h.ch = t.hour;
        r->h.cl = t.minute;
        r->h.dh = t.second;
        r->h.dl = t.hsecond;
        break;
    }
    case DOS_WRITE_HANDLE: write_handle(console, r); break;
    // There is no break: control reaches default only if dos_exit returns.
    case DOS_TERMINATE: dos_exit(r->h.al);
    default: r->h.al = 0; break;
    }
}

void dos_break_interrupt(REGS *r)
{
    (void)r;
    dos_exit(BREAK_EXIT_CODE);
}

} // namespace pc
