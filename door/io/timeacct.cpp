// Time accounting: the caller's minutes against the clock, credit granted
// during the visit, the cut for an upcoming event, and the used/left line.
#include "door/io/timeacct.h"

#include <cstdio>
#include <cstring>

#include "door/io/io.h"
#include "door/visit/visit.h"
#include "platform/pc.h"

// ---- Clock texts ---------------------------------------------------------------

// Two digits of v (0..99) at p.
static void two_digits(char *p, int v)
{
    p[0] = static_cast<char>('0' + v / 10 % 10);
    p[1] = static_cast<char>('0' + v % 10);
}

static void format_time(char *buffer, const dostime_t &t)
{
    two_digits(buffer, t.hour);
    buffer[2] = ':';
    two_digits(buffer + 3, t.minute);
    buffer[5] = ':';
    two_digits(buffer + 6, t.second);
    buffer[8] = 0;
}

void time_text(char *buffer)
{
    dostime_t t;
    dos_gettime(&t);
    format_time(buffer, t);
}

void date_text(char *buffer)
{
    dosdate_t d;
    dos_getdate(&d);
    // Two-digit year: 1991 gives 91, 2024 gives 24, 2105 gives 05.
    std::snprintf(buffer, 9, "%02d/%02d/%02d", d.month % 100, d.day % 100, d.year % 100);
}

uint32_t get_time()
{
    dostime_t t;
    dos_gettime(&t);
    return static_cast<uint32_t>(t.hour) * 3600u + static_cast<uint32_t>(t.minute) * 60u + t.second;
}

// DOS's time of day is the BIOS tick count times 65536 / PIT_HZ seconds,
// and the count starts again at midnight.
uint32_t minute_quiet_ticks()
{
    constexpr uint64_t TICKS_PER_DAY = 0x1800B0;
    constexpr uint64_t TICKS_PER_MINUTE_NUM = static_cast<uint64_t>(PIT_HZ) * 60u;
    const uint64_t t = bios_ticks();
    const uint64_t minute = t * 65536u / TICKS_PER_MINUTE_NUM;
    uint64_t next = ((minute + 1) * TICKS_PER_MINUTE_NUM + 65535u) / 65536u;
    if (next > TICKS_PER_DAY)
        next = TICKS_PER_DAY;
    return next > t ? static_cast<uint32_t>(next - t) : 1;
}

// The input loops refresh the clock on every pass, many times a second:
// system_time_HHMMSS is formatted again only when the second has changed
// (or someone else wrote it), and its minute value is kept beside it.
static struct {
    uint8_t hour, minute, second;
    char text[9];
    int minutes;
    bool valid;
} clock_memo;

// Refreshes system_time_HHMMSS; its minute value.
static int refresh_clock()
{
    dostime_t t;
    dos_gettime(&t);
    if (clock_memo.valid && t.hour == clock_memo.hour && t.minute == clock_memo.minute &&
        t.second == clock_memo.second && std::memcmp(system_time_HHMMSS, clock_memo.text, 9) == 0)
        return clock_memo.minutes;
    format_time(system_time_HHMMSS, t);
    std::memcpy(clock_memo.text, system_time_HHMMSS, 9);
    clock_memo.hour = t.hour;
    clock_memo.minute = t.minute;
    clock_memo.second = t.second;
    clock_memo.minutes = t.hour * 60 + t.minute;
    clock_memo.valid = true;
    return clock_memo.minutes;
}

// ---- Minute arithmetic -----------------------------------------------------------

// The number in text[0..n-1]: leading blanks skipped, digits up to the first
// other character; 0 when there is none.
static int field_number(const char *text, int n)
{
    int i = 0;
    while (i < n && text[i] == ' ')
        ++i;
    int v = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        v = v * 10 + (text[i] - '0');
    return v;
}

int hhmm_minutes(const char *text)
{
    int len = 0;
    while (len < 5 && text[len])
        ++len;
    int hours = field_number(text, len < 2 ? len : 2);
    int minutes = len > 3 ? field_number(text + 3, len - 3) : 0;
    return hours * 60 + minutes;
}

// start_time_HHMMSS is set once a visit; its minute value is taken again
// only when its text differs from the one last parsed.
static int start_minutes()
{
    static char parsed[5];
    static int value = -1;
    if (value < 0 || std::memcmp(parsed, start_time_HHMMSS, sizeof parsed) != 0) {
        std::memcpy(parsed, start_time_HHMMSS, sizeof parsed);
        value = hhmm_minutes(start_time_HHMMSS);
    }
    return value;
}

int minutes_wrap(int diff) { return diff < 0 ? diff + MINUTES_PER_DAY : diff; }

void put_image_word(int value, int offset)
{
    if (!dropfile_image || offset < 0 || static_cast<unsigned>(offset) + 2 > dropfile_image_size)
        return;
    dropfile_image[offset] = static_cast<unsigned char>(value & 0xFF);
    dropfile_image[offset + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

// ---- Minutes left ----------------------------------------------------------------

int minutes_since_start() { return minutes_wrap(refresh_clock() - start_minutes()); }

int mins_left_system() { return min_left - minutes_since_start(); }

int check_time_left()
{
    int left = mins_left_system();
    if (line_dropfile == 0 && PCB12 == 0)
        put_image_word(left, IMAGE_MIN_LEFT);
    int balance = left + time_credit;
    if (balance < 0) {
        time_expired = 1;
        DUMP_USER = 1;
    }
    return balance;
}

// ---- Events ----------------------------------------------------------------------

int event_minutes() { return hhmm_minutes(event_time); }

int mins_before_event() { return minutes_wrap(event_minutes() - hhmm_minutes(system_time_HHMMSS)); }

int check_event()
{
    int mbe = mins_before_event();
    return min_left > mbe ? min_left - mbe : 0;
}

void event_warning()
{
    newline();
    color(12);
    s_puts("Warning, Time adjusted due to upcoming event!");
}

static bool event_cuts() { return event_active == 1 && event_slide != 1; }

void time_startup()
{
    if (event_cuts() && PCB12 == 0 && line_dropfile == 0) {
        int cut = check_event();
        if (cut != 0) {
            min_left -= cut;
            event_warning();
        }
    }
    time_credit_old = time_credit;
    time_credit = 0;
}

void limit_from_logon()
{
    int elapsed = minutes_wrap(refresh_clock() - hhmm_minutes(time_logged));
    min_left = time_limit - elapsed;
}

void adjust_time_allowed(int minutes)
{
    if (PCB != 1)
        return;
    time_credit += minutes;
    int total = mins_left_system() + time_credit;
    if (event_cuts()) {
        int mbe = mins_before_event();
        if (total > mbe) {
            time_credit -= total - mbe;
            event_warning();
        }
    }
    put_image_word(time_credit, PCB12 == 1 ? IMAGE_CREDIT_OLD : IMAGE_CREDIT);
}

// ---- Display and waits -----------------------------------------------------------

void display_time()
{
    int left = mins_left_system() + time_credit;
    const int now = refresh_clock();
    time_on = start_minutes();
    int used = minutes_wrap(now - time_on) + prev_used;
    char text[96];
    if (graphics == 1)
        std::snprintf(text, sizeof text,
                      "\x1b[1;33;40m(\x1b[1;32;40m%d used, \x1b[1;31;40m%d left\x1b[1;33;40m) ",
                      used, left);
    else
        std::snprintf(text, sizeof text, "(%d used, %d left) ", used, left);
    s_putstd(text);
}

void ck_wait(int seconds)
{
    // The millisecond delay takes at most 65535: longer waits go in pieces.
    constexpr int PIECE_SECONDS = 60;
    while (seconds > 0) {
        int s = seconds > PIECE_SECONDS ? PIECE_SECONDS : seconds;
        delay(static_cast<unsigned>(s) * 1000u);
        seconds -= s;
    }
}
