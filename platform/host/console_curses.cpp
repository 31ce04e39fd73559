// The curses console.
//
// Drawing is lazy: a change marks the screen dirty, and the cells that
// differ from what the terminal shows are sent at most every DRAW_INTERVAL
// and shortly after the program stops changing the screen (the deadline
// wakes an idle machine for it). Keys are read without blocking from the
// terminal and go through the key decoder; Ctrl-C is the local break.
//
// The terminal is given back (endwin, the saved modes) by shutdown(), which
// the machine calls on every way out, and by the destructor; a fatal signal
// that never gets there finds the modes and the bytes that leave the screen
// with the terminal rescue. The console
// leaves signal handling to the machine: the handlers ncurses installs are
// put back as they were. Its own is SIGWINCH's, a wake signal of the
// machine, so that a resize is drawn at once even while the program sleeps.
#include "platform/host/console_curses.h"

#define NCURSES_NOMACROS 1 // keep refresh(), move() and friends plain functions
#include <curses.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <langinfo.h>

#include "platform/core/screen.h"
#include "platform/host/cp437.h"
#include "platform/host/keydecode.h"
#include "platform/host/terminal_rescue.h"

namespace pc {

namespace {

constexpr uint64_t DRAW_INTERVAL_US = 15000; // at most about 66 frames a second
constexpr uint64_t DRAW_SETTLE_US = 2000;    // a burst of changes drawn once
constexpr uint64_t SIZE_CHECK_US = 500000;
constexpr int CELLS = SCREEN_ROWS * SCREEN_COLS;

// PC colour number (bit 0 blue, bit 1 green, bit 2 red) to the curses one.
constexpr short CURSES_COLOUR[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

const int HANDLED_BY_NCURSES[] = {SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGWINCH};

// A resize of the sysop's terminal: the size is read again at once, also
// by a machine asleep. Only while the console draws (not while a child
// program has the terminal).
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_watching_size = 0;

extern "C" void on_resize_signal(int) { g_resized = 1; }

bool resize_news() { return g_resized && g_watching_size; }

// ncursesw draws wide characters only under a UTF-8 character type.
void ensure_utf8_ctype()
{
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

class CursesConsole : public ConsoleBackend {
public:
    CursesConsole()
        : keys_(
              [this](uint16_t key) {
                  if (key_sink_)
                      key_sink_->push_word(key);
              },
              [this] {
                  if (key_sink_)
                      key_sink_->raise_break();
              })
    {
    }
    ~CursesConsole() override { shutdown(); }

    bool open(std::string &error)
    {
        if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
            error = "the curses console needs a terminal on standard input and output "
                    "(start with --console=none)";
            return false;
        }
        if (tcgetattr(STDIN_FILENO, &saved_modes_) != 0) {
            error = std::string("cannot read the terminal modes: ") + std::strerror(errno);
            return false;
        }
        ensure_utf8_ctype();
        struct sigaction old[std::size(HANDLED_BY_NCURSES)];
        for (size_t i = 0; i < std::size(HANDLED_BY_NCURSES); ++i)
            sigaction(HANDLED_BY_NCURSES[i], nullptr, &old[i]);
        screen_ = newterm(nullptr, stdout, stdin);
        for (size_t i = 0; i < std::size(HANDLED_BY_NCURSES); ++i)
            sigaction(HANDLED_BY_NCURSES[i], &old[i], nullptr);
        if (screen_)
            watch_size();
        if (!screen_) {
            const char *term = std::getenv("TERM");
            error = std::string("cannot use the terminal \"") + (term ? term : "") +
                    "\" for the curses console (start with --console=none)";
            return false;
        }
        active_ = true;
        rescue_slot_ = rescue_terminal(STDIN_FILENO, saved_modes_, STDOUT_FILENO, leave_sequence());
        raw();
        noecho();
        nonl();
        keypad(stdscr, FALSE);
        intrflush(stdscr, FALSE);
        leaveok(stdscr, FALSE);
        curs_set(1);
        set_up_colours();
        read_size();
        full_redraw_ = true;
        return true;
    }

    void attach(const ScreenView &screen, KeySink &keys) override
    {
        view_ = &screen;
        key_sink_ = &keys;
        bells_seen_ = screen.bells();
        dirty_ = true;
        dirty_since_ = 0;
    }

    void refresh() override
    {
        if (dirty_)
            return;
        dirty_ = true;
        dirty_since_ = now_us();
    }

    void add_pollfds(std::vector<pollfd> &fds) override
    {
        if (active_ && !suspended_ && keys_open_)
            fds.push_back({STDIN_FILENO, POLLIN, 0});
    }

    void poll_result(const pollfd *fds, size_t count) override
    {
        for (size_t i = 0; i < count; ++i)
            if (fds[i].fd == STDIN_FILENO)
                key_events_ = fds[i].revents;
    }

    void service(uint64_t now) override
    {
        if (!active_ || suspended_)
            return;
        read_keys(now);
        keys_.expire(now);
        if (g_resized || now >= next_size_check_) {
            g_resized = 0;
            next_size_check_ = now + SIZE_CHECK_US;
            check_size();
        }
        if (dirty_ && now >= draw_due()) {
            draw();
            last_draw_ = now;
        }
    }

    uint64_t next_deadline() override
    {
        if (!active_ || suspended_)
            return UINT64_MAX;
        uint64_t d = keys_.deadline();
        if (dirty_)
            d = std::min(d, draw_due());
        return d;
    }

    void suspend() override
    {
        if (!active_ || suspended_)
            return;
        endwin();
        suspended_ = true;
        g_watching_size = 0;
    }

    void resume() override
    {
        if (!active_ || !suspended_)
            return;
        suspended_ = false;
        g_watching_size = 1;
        keys_.reset();
        clearok(curscr, TRUE);
        full_redraw_ = true;
        read_size();
        draw();
    }

    void shutdown() override
    {
        if (!active_)
            return;
        active_ = false;
        g_watching_size = 0;
        sigaction(SIGWINCH, &old_winch_, nullptr);
        forget_terminal(rescue_slot_);
        rescue_slot_ = -1;
        if (!suspended_)
            endwin();
        tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes_);
        delscreen(screen_);
        screen_ = nullptr;
    }

private:
    void watch_size()
    {
        struct sigaction sa {};
        sa.sa_handler = on_resize_signal;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGWINCH, &sa, &old_winch_);
        g_resized = 0;
        g_watching_size = 1;
        add_wake_signal(SIGWINCH, resize_news);
    }

    struct sigaction old_winch_ {};
    // What endwin would send to leave the screen: attributes off, the cursor
    // shown, the alternate screen left.
    static std::string leave_sequence()
    {
        std::string out;
        for (const char *cap : {"sgr0", "cnorm", "rmcup"}) {
            const char *s = tigetstr(const_cast<char *>(cap));
            if (s && s != reinterpret_cast<const char *>(-1))
                out += s;
        }
        return out;
    }

    uint64_t draw_due() const
    {
        return std::max(dirty_since_ + DRAW_SETTLE_US, last_draw_ + DRAW_INTERVAL_US);
    }

    void set_up_colours()
    {
        if (!has_colors() || start_color() != OK)
            return;
        if (COLORS >= 16 && COLOR_PAIRS > 128) {
            bright_colours_ = true;
            for (int bg = 0; bg < 8; ++bg)
                for (int fg = 0; fg < 16; ++fg)
                    init_pair(static_cast<short>(1 + bg * 16 + fg),
                              static_cast<short>(CURSES_COLOUR[fg & 7] + (fg & 8)),
                              CURSES_COLOUR[bg]);
        } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
            for (int bg = 0; bg < 8; ++bg)
                for (int fg = 0; fg < 8; ++fg) {
                    short pair = eight_colour_pair(fg, bg);
                    if (pair != 0)
                        init_pair(pair, CURSES_COLOUR[fg], CURSES_COLOUR[bg]);
                }
        } else {
            return;
        }
        colours_ = true;
    }

    // 64 pairs with pair 0 (the terminal's white on black) standing for
    // light grey on black, whose place black on black takes.
    static short eight_colour_pair(int fg, int bg)
    {
        int n = bg * 8 + fg;
        if (n == 7)
            return 0;
        if (n == 0)
            return 7;
        return static_cast<short>(n);
    }

    void cell_style(uint8_t attr, attr_t &attrs, short &pair) const
    {
        int fg = attr & 0x0F, bg = attr >> 4 & 0x07;
        attrs = A_NORMAL;
        pair = 0;
        if (attr & 0x80)
            attrs |= A_BLINK;
        if (colours_ && bright_colours_) {
            pair = static_cast<short>(1 + bg * 16 + fg);
            return;
        }
        if (fg & 8)
            attrs |= A_BOLD;
        if (colours_)
            pair = eight_colour_pair(fg & 7, bg);
        else if (bg != 0)
            attrs |= A_REVERSE;
    }

    void draw()
    {
        if (!view_)
            return;
        const Cell *cells = view_->cells();
        for (int i = 0; i < CELLS; ++i) {
            if (!full_redraw_ && cells[i].ch == shown_[i].ch && cells[i].attr == shown_[i].attr)
                continue;
            shown_[i] = cells[i];
            int row = i / SCREEN_COLS, col = i % SCREEN_COLS;
            if (row >= rows_ || col >= cols_)
                continue;
            wchar_t wch[2] = {static_cast<wchar_t>(cp437_to_unicode(cells[i].ch)), 0};
            attr_t attrs;
            short pair;
            cell_style(cells[i].attr, attrs, pair);
            cchar_t cc;
            setcchar(&cc, wch, attrs, pair, nullptr);
            mvadd_wch(row, col, &cc);
        }
        full_redraw_ = false;
        dirty_ = false;
        if (view_->bells() != bells_seen_) {
            bells_seen_ = view_->bells();
            beep();
        }
        move(std::min(view_->row(), rows_ - 1), std::min(view_->col(), cols_ - 1));
        wrefresh(stdscr);
    }

    void read_keys(uint64_t now)
    {
        // Read only what poll() found: the terminal may block.
        const short events = key_events_;
        key_events_ = 0;
        if (!keys_open_ || !events)
            return;
        if (events & POLLIN) {
            unsigned char buf[256];
            ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                for (ssize_t i = 0; i < n; ++i)
                    keys_.feed(buf[i], now);
                return;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                return;
        }
        keys_open_ = false; // the terminal is gone: stop watching it
    }

    void read_size()
    {
        winsize ws{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            rows_ = ws.ws_row;
            cols_ = ws.ws_col;
        } else {
            rows_ = LINES;
            cols_ = COLS;
        }
    }

    void check_size()
    {
        int rows = rows_, cols = cols_;
        read_size();
        if (rows == rows_ && cols == cols_)
            return;
        resize_term(rows_, cols_);
        clearok(curscr, TRUE);
        full_redraw_ = true;
        refresh();
    }

    SCREEN *screen_ = nullptr;
    termios saved_modes_{};
    int rescue_slot_ = -1;
    bool active_ = false, suspended_ = false, keys_open_ = true;
    short key_events_ = 0; // what poll() last found on the terminal
    bool colours_ = false, bright_colours_ = false;
    Cell shown_[CELLS] = {};
    bool full_redraw_ = true, dirty_ = false;
    uint64_t dirty_since_ = 0, last_draw_ = 0, next_size_check_ = 0;
    unsigned bells_seen_ = 0;
    int rows_ = 0, cols_ = 0;
    const ScreenView *view_ = nullptr; // what is drawn, once attached
    KeySink *key_sink_ = nullptr;      // where decoded keys go, once attached
    KeyDecoder keys_;
};

} // namespace

std::unique_ptr<ConsoleBackend> open_curses_console(std::string &error)
{
    auto console = std::make_unique<CursesConsole>();
    if (!console->open(error))
        return nullptr;
    return console;
}

} // namespace pc
