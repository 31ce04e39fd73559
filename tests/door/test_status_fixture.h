// Shared set-up for the console and time tests: a visit record as each
// drop-file kind leaves it, the port installed, and screen helpers. The
// set-up runs inside a scenario body (a fresh child per case).
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "door/console/console.h"
#include "door/io/io.h"
#include "door/io/timeacct.h"
#include "door/link/link.h"
#include "door/serial/local.h"
#include "door/serial/serial.h"
#include "door/visit/visit.h"
#include "game/stkr.h"
#include "platform/machine.h"
#include "tests/support/scenario.h"

namespace console_test {

enum class Kind { PcbNew, PcbOld, Callinfo, Generic, Gap };

inline const char *kind_name(Kind k)
{
    switch (k) {
    case Kind::PcbNew: return "PcbNew";
    case Kind::PcbOld: return "PcbOld";
    case Kind::Callinfo: return "Callinfo";
    case Kind::Generic: return "Generic";
    case Kind::Gap: return "Gap";
    }
    return "?";
}

// Raw text a line-format image holds; the console must leave it alone.
constexpr const char *LINE_TEXT = "COM1:\r\n2400\r\n8\r\n";

inline unsigned char image_store[LINE_IMAGE_SIZE];

template <size_t N> void set_text(char (&dst)[N], const char *src)
{
    const size_t n = std::min(std::strlen(src), N - 1);
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

// DOS time is counted in timer ticks and lags the configured start by up
// to one tick; a short wait puts it on the configured second.
inline void settle_clock() { delay(120); }

// A PCBOARD.SYS visit (newer layout), flags off, mark blank, on node 12.
inline void visit_defaults()
{
    settle_clock();
    std::memset(image_store, ' ', PCBSYS_IMAGE_SIZE);
    std::memcpy(image_store, "-1 0 0 0 ", 9); // display on, the rest off, no mark
    image_store[114] = ':';
    dropfile_image = image_store;
    pcbsysbuf = image_store;
    dropfile_image_size = PCBSYS_IMAGE_SIZE;
    PCB = 1;
    PCB12 = 0;
    WILDCAT = GAP = GENERIC = 0;
    line_dropfile = 0;
    display = 1;
    graphics = 1;
    set_text(node, "12");
    set_text(baud_rate, "9600");
    set_text(bps_open, "38400");
    set_text(fullname, "JOHN SMITH");
    set_text(firstname, "JOHN");
    set_text(time_logged, "09:55");
    set_text(progname, "Stakora " STKR_VERSION);
    user.city[0] = 0;
    date_text(todays_date_MMDDYY);
    time_text(system_time_HHMMSS);
    time_text(start_time_HHMMSS);
}

inline void set_kind(Kind k)
{
    switch (k) {
    case Kind::PcbNew: break;
    case Kind::PcbOld:
        PCB12 = 1;
        image_store[114] = ' ';
        set_text(node, "  ");
        break;
    case Kind::Callinfo:
    case Kind::Generic:
    case Kind::Gap:
        PCB = 0;
        line_dropfile = 1;
        std::memset(image_store, 0, sizeof image_store);
        std::strcpy(reinterpret_cast<char *>(image_store), LINE_TEXT);
        dropfile_image_size = static_cast<unsigned>(std::strlen(LINE_TEXT));
        if (k == Kind::Callinfo)
            WILDCAT = 1;
        if (k == Kind::Generic)
            GENERIC = 1;
        if (k == Kind::Gap)
            GAP = 1;
        break;
    }
}

// The port (COM1, with the in-process caller) or a local visit, then the
// status rows as open_door leaves them.
inline void start_visit(bool remote = true)
{
    set_attr(7);
    if (remote) {
        local = 0;
        open_port(1);
    } else {
        local = 1;
        set_text(baud_rate, "Local");
        open_port(0);
    }
    clear_status();
    refresh_status();
}

// Lets queued output reach the caller before the body ends.
inline void finish_visit()
{
    int was = DUMP_USER;
    DUMP_USER = 0;
    restore_port();
    DUMP_USER = was;
}

inline std::string row_text(int row1) { return pc::screen_row_text(row1 - 1); }
inline uint8_t attr_at(int row1, int col1)
{
    return pc::screen_cells()[(row1 - 1) * pc::SCREEN_COLS + (col1 - 1)].attr;
}
inline std::string image_bytes(int offset, int n)
{
    return std::string(reinterpret_cast<const char *>(image_store) + offset, n);
}

inline std::string pad(std::string s, size_t n)
{
    if (s.size() < n)
        s.append(n - s.size(), ' ');
    return s;
}

inline scenario::Scenario at_time(const char *when)
{
    scenario::Scenario s;
    s.cfg.start_time = when;
    return s;
}

} // namespace console_test
