// The console side of the machine as the inspection and the tests reach it,
// and the choice of console backend.
#include "platform/machine/terminal.h"

#include "platform/host/console_curses.h"
#include "platform/host/console_none.h"
#include "platform/machine/machine_impl.h"

namespace pc {

namespace {

// What the inspection shows once the machine is gone: its last screen.
TextScreen last_screen;

const TextScreen &shown_screen()
{
    Machine *m = machine_or_null();
    return m ? m->video.screen : last_screen;
}

} // namespace

const Cell *video_cells() { return shown_screen().cells(); }
int video_cursor_row() { return shown_screen().row(); }
int video_cursor_col() { return shown_screen().col(); }
unsigned video_bells() { return shown_screen().bells(); }

void video_keep_last_screen()
{
    if (Machine *m = machine_or_null())
        last_screen = m->video.screen;
}

void keyboard_push_word(uint16_t key) { machine().keyboard.push_word(key); }

void keyboard_push_host(const std::string &bytes)
{
    KeyDecoder &keys = machine().pushed_keys;
    uint64_t now = now_us();
    for (unsigned char b : bytes)
        keys.feed(b, now);
    keys.flush();
}

uint8_t console_device_attribute() { return machine().console_device.attribute(); }

std::unique_ptr<ConsoleBackend> make_console(ConsoleKind kind, std::string &error)
{
    if (kind == ConsoleKind::Curses)
        return open_curses_console(error);
    return make_silent_console();
}

} // namespace pc
