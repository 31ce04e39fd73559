// The console side of the machine: its handlers on 10h, 16h, 21h and 23h,
// and the choice of console backend.
#include "platform/machine/terminal.h"

#include "platform/host/console_curses.h"
#include "platform/host/console_none.h"
#include "platform/services/dos_console.h"
#include "platform/services/keyboard.h"
#include "platform/services/video.h"

namespace pc {

void bios_install()
{
    video_reset();
    keyboard_reset();
    dos_console_reset();
    setvect(INT_VIDEO, video_interrupt);
    setvect(INT_KEYBOARD, keyboard_interrupt);
    setvect(INT_DOS, dos_interrupt);
    setvect(INT_BREAK, dos_break_interrupt);
}

std::unique_ptr<ConsoleBackend> make_console(ConsoleKind kind, std::string &error)
{
    if (kind == ConsoleKind::Curses)
        return open_curses_console(error);
    return make_silent_console();
}

} // namespace pc
