// One game: dealing, falling, keys, landing, the game clock.
#include <cstdio>

#include "ankit/ankit.h"
#include "door/link/door.h"
#include "game/stkr.h"

const int tdeltab[maxlvl + 1] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
int32_t t;
int32_t tdel;
char kb;
int32_t time_now;
int32_t sec_since;
int cur_min;
int played;

int32_t gettmr()
{
    double ticks = static_cast<double>(ticks_since_start());
    return static_cast<int32_t>(ticks * 18.0 / 18.2);
}

// Days from 1980-01-01 to the given date (proleptic Gregorian).
static int32_t daynumber(int y, int m, int d)
{
    y -= m <= 2;
    int32_t era = y / 400;
    int32_t yoe = y - era * 400;
    int32_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 723120; // 723120: the day number of 1980-01-01
}

int32_t clocksecs()
{
    dosdate_t d1, d2;
    dostime_t tm;
    dos_getdate(&d1);
    dos_gettime(&tm);
    dos_getdate(&d2);
    if (d2.day != d1.day) { // midnight passed between the two readings
        dos_gettime(&tm);
        d1 = d2;
    }
    // Unsigned, so that the count wraps (from 2048 on) instead of overflowing;
    // the game only takes differences of it.
    uint32_t secs = static_cast<uint32_t>(daynumber(d1.year, d1.month, d1.day)) * 86400u +
                    static_cast<uint32_t>(tm.hour * 3600 + tm.minute * 60 + tm.second);
    return static_cast<int32_t>(secs);
}

void display_remaining(int m)
{
    if (m >= cur_min)
        return;
    cur_min = m;
    forecolor(15);
    cup(19, 5);
    std::snprintf(tempbuf, TEMPBUF_SIZE, "Time Remaining:  %d ", m);
    s_putstd(tempbuf);
}

// Waits until the caller's modem has taken everything drawn. A dropped
// caller may leave output that never drains, so the wait ends with
// DUMP_USER.
static void waitsent()
{
    while (tqueue_len() != 0 && !DUMP_USER)
        delivery_point();
}

// Cursor keys, from the console or the caller (13 with the scan code set):
// Left and Right move, Up turns, Down drops; other extended keys do nothing.
static void docursor(int scan)
{
    switch (scan) {
    case scan_left: checkmv(mvleft); break;
    case scan_right: checkmv(mvright); break;
    case scan_up: checkrot(); break;
    case scan_down: dropblk(); break;
    default: break;
    }
}

static void dokey(char k)
{
    if (k == 13 && scan_code != 0) {
        docursor(scan_code);
        return;
    }
    switch (k) {
    case 27:
        endgame = 1;
        dropblk();
        break;
    case ' ':
    case '0': dropblk(); break;
    case '4':
    case 'J':
    case 'S': checkmv(mvleft); break;
    case '5':
    case 'K':
    case 'D': checkrot(); break;
    case '6':
    case 'L':
    case 'F': checkmv(mvright); break;
    case 'R': refresh(); break;
    default: break;
    }
}

static char upcase(int k)
{
    char c = static_cast<char>(k);
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    return c;
}

// The fall steps of one piece; returns when it rests or the game ends.
static void fall()
{
    while (endgame == 0 && check(mvdown) == 0) {
        t = gettmr();
        check_time_left();
        endgame |= DUMP_USER;
        while (gettmr() <= t + tdel && !dropped && !endgame) {
            kb = upcase(inkey());
            dokey(kb);
            check_time_left();
            endgame |= DUMP_USER;
            if (!local && check_cd() == 0)
                endgame = 1;
        }
        if (!dropped)
            mvblk(mvdown);
    }
}

void play()
{
    played = 1;
    check_time_left();
    endgame = DUMP_USER;
    waitsent();
    if (hgt != 0 && endgame == 0)
        fillfield();
    rclr = 0;
    score = 0;
    bns = shnext == 0 ? bnsnext : 0;
    tdel = tdeltab[lvl];
    nextblk = static_cast<unsigned char>(rnd() % nblocks);

    while (endgame == 0) {
        dropped = 0;
        if (shnext)
            dispnext(' ');
        mkblk();
        if (shnext)
            dispnext(chartab[nchars - 1]);
        drawblk(ch);
        if (check(mvdown) != 0)
            endgame = 1; // the new piece cannot fall: game over
        fall();
        if (shstats)
            dispstats(blk);
        if (endgame)
            break;

        time_now = clocksecs();
        sec_since = static_cast<int32_t>(static_cast<uint32_t>(time_now) -
                                         static_cast<uint32_t>(time_start));
        if (sec_since > duration)
            endgame = 1;
        else
            display_remaining((duration - sec_since) / 60);

        plantblk();
        checkrows();
        dispinfo();

        t = gettmr();
        waitsent();
        while (gettmr() < t + tdel)
            delivery_point();
    }
}
