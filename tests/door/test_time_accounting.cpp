// Time accounting on the virtual clock: minutes left across midnight, the
// end of the visit at the minute boundary, the event cut, credit, the
// used/left line, the clock texts and the long waits.
#include <gtest/gtest.h>

#include <string>

#include "tests/door/test_status_fixture.h"

using namespace console_test;

namespace {

// Reads a 16-bit word stored low byte first. The cast to int16_t restores the sign, so the bytes
// FB FF come back as -5 and not 65531. Two blanks read as 0x2020, which the tests use as the mark
// of an untouched word.
int image_word(int offset)
{
    return static_cast<int16_t>(image_store[offset] | (image_store[offset + 1] << 8));
}

// DOS time comes from the tick count and lags the machine clock by up to one
// tick: waits that must cross a second get a tick's margin.
void wait_past(int seconds)
{
    ck_wait(seconds);
    // A tick lasts about 55 ms, so 120 ms covers two of them. The extra time adds up when steps
    // follow each other, but a few such margins still stay within the same second.
    delay(120);
}

// Replaces the body of the scenario for that start time and runs it. A bad exit code is recorded
// with EXPECT, not ASSERT, so the result still reaches the caller and its value checks run too.
scenario::Result run_at(const char *when, std::function<int()> body)
{
    scenario::Scenario s = at_time(when);
    s.body = std::move(body);
    scenario::Result r = scenario::run(s);
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    return r;
}

// "2024-03-05 23:58:10" as a test name: "2024_03_05_23_58_10".
std::string clock_name(const char *when)
{
    std::string name = when;
    // GoogleTest takes only letters, digits and underscores in parameter names, so whatever is not
    // a digit is replaced.
    for (char &c : name)
        if (c < '0' || c > '9')
            c = '_';
    return name;
}

size_t count_of(const std::string &hay, const std::string &needle)
{
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping matches would count
    // separately.
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

// ---- The next minute ---------------------------------------------------------------

// minute_quiet_ticks() names the tick on which DOS's minute changes: after
// one tick fewer it has not, after that many it has (midnight too).
class NextMinute : public ::testing::TestWithParam<const char *> {};

TEST_P(NextMinute, ComesOnTheTickNamed)
{
    scenario::Result r = run_at(GetParam(), [] {
        // The first round starts where the parameter puts the clock. The next two start on the
        // tick where the previous minute changed, so they also check the count for a whole minute.
        for (int round = 0; round < 3; ++round) {
            // The count is relative to the current tick, so it is taken right before the reference
            // time and the start tick. It has to be at least 1, since n - 1 is unsigned and would
            // wrap at 0.
            const uint32_t n = minute_quiet_ticks();
            dostime_t t0, before, after;
            dos_gettime(&t0);
            const uint32_t start = ticks_since_start();
            // Waiting in 1 ms steps, much shorter than a tick, stops the loop on the wanted tick
            // without jumping over it.
            while (ticks_since_start() - start < n - 1)
                delay(1);
            dos_gettime(&before);
            while (ticks_since_start() - start < n)
                delay(1);
            dos_gettime(&after);
            scenario::report("same" + std::to_string(round), before.minute == t0.minute);
            // Compared for inequality, not for a larger value, because the minute goes from 59
            // back to 0 at the hour and at midnight.
            scenario::report("turned" + std::to_string(round), after.minute != t0.minute);
            // Second 0 shows that the minute has only just begun on this tick.
            scenario::report("second" + std::to_string(round), after.second);
        }
        return 0;
    });
    EXPECT_EQ(scenario::mismatches(r, {{"same0", 1},
                                       {"turned0", 1},
                                       {"second0", 0},
                                       {"same1", 1},
                                       {"turned1", 1},
                                       {"second1", 0},
                                       {"same2", 1},
                                       {"turned2", 1},
                                       {"second2", 0}}),
              "");
}

// The starts are the first second of a minute, its last second, a minute whose end is midnight,
// and a point in mid-minute.
INSTANTIATE_TEST_SUITE_P(Clock, NextMinute,
                         ::testing::Values("2026-12-22 10:00:00", "2026-12-22 10:00:59",
                                           "2026-12-22 23:59:01", "2026-12-22 07:13:37"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return clock_name(info.param);
                         });

// ---- Minutes left ---------------------------------------------------------------

struct LeftCase {
    const char *start;
    // wait_s is in seconds, the other two in minutes; want_left may be negative.
    int wait_s, min_left, want_left;
    const char *clock_after;
};

class MinutesLeft : public ::testing::TestWithParam<LeftCase> {};

// Minutes used are the difference of the clock's minute values, wrapped at 1440. From 23:58 to
// 00:05 that is 5 - 1438 + 1440 = 7, so 10 becomes 3. One second from 10:00:59 already costs a
// minute, while 59 seconds from 10:00:00 cost none.
TEST_P(MinutesLeft, CountsWholeMinutesOfTheClock)
{
    const LeftCase c = GetParam();
    scenario::Result r = run_at(c.start, [c] {
        visit_defaults();
        min_left = c.min_left;
        wait_past(c.wait_s);
        scenario::report("left", mins_left_system());
        // Reported after the balance, so this is the clock text as it stands once the minutes have
        // been worked out.
        scenario::report("clock", system_time_HHMMSS);
        return 0;
    });
    EXPECT_EQ(scenario::mismatches(r, {{"left", c.want_left}, {"clock", c.clock_after}}), "");
}

INSTANTIATE_TEST_SUITE_P(Clock, MinutesLeft,
                         ::testing::Values(LeftCase{"2024-03-05 23:58:10", 7 * 60, 10, 3,
                                                    "00:05:10"}, // across midnight
                                           LeftCase{"2024-03-05 10:00:59", 1, 10, 9,
                                                    "10:01:00"}, // the seconds do not count
                                           LeftCase{"2024-03-05 10:00:00", 59, 10, 10, "10:00:59"},
                                           LeftCase{"2024-03-05 10:00:00", 25 * 60, 20, -5,
                                                    "10:25:00"}), // overrun goes negative
                         [](const auto &info) {
                             return "start_" + clock_name(info.param.start) + "_wait_" +
                                    std::to_string(info.param.wait_s) + "s";
                         });

// ---- End of the visit ---------------------------------------------------------------

TEST(TimeExpiry, BalanceZeroStaysMinusOneEndsTheVisit)
{
    // With 10 minutes from 10:00 the balance is 0 all through 10:10 and turns to -1 at 10:11:00.
    // Expiry therefore needs a balance below zero; zero still leaves the caller the running
    // minute.
    scenario::Result r = run_at("2024-03-05 10:00:59", [] {
        visit_defaults();
        min_left = 10;
        struct Step {
            int wait_s;
            const char *key;
        };
        // The waits add up: 541 s lead from 10:00:59 to 10:10:00, 59 s more to 10:10:59 and 1 s
        // more to 10:11:00. The keys give minutes and seconds after ten o'clock.
        for (Step st : {Step{541, "t1000"}, Step{59, "t1059"}, Step{1, "t1100"}}) {
            wait_past(st.wait_s);
            std::string k = st.key;
            scenario::report(k + "_balance", check_time_left());
            scenario::report(k + "_expired", time_expired);
            scenario::report(k + "_dump", DUMP_USER);
            scenario::report(k + "_image", image_word(IMAGE_MIN_LEFT));
        }
        return 0;
    });
    struct Want {
        const char *key;
        int balance, expired;
    };
    for (Want w : {Want{"t1000", 0, 0}, Want{"t1059", 0, 0}, Want{"t1100", -1, 1}}) {
        std::string k = w.key;
        EXPECT_EQ(scenario::reported_long(r, k + "_balance"), w.balance) << k;
        EXPECT_EQ(scenario::reported_long(r, k + "_expired"), w.expired) << k;
        // DUMP_USER has to change together with time_expired, so both are held against the same
        // wanted value.
        EXPECT_EQ(scenario::reported_long(r, k + "_dump"), w.expired) << k;
        EXPECT_EQ(scenario::reported_long(r, k + "_image"), w.balance)
            << k; // no credit: left == balance
    }
}

// want_balance includes the credit, want_image does not.
struct StoreCase {
    const char *name;
    Kind kind;
    int credit;
    int want_balance, want_image; // image word at 109 after the check
};

class TimeLeftStore : public ::testing::TestWithParam<StoreCase> {};

// 35 minutes pass with 30 allowed, which leaves -5. A credit of 5 lifts the balance to 0 and the
// visit goes on, yet the image word still gets -5; a credit of 6 gives a balance of 1.
TEST_P(TimeLeftStore, OnlyTheNewerLayoutKeepsMinutesLeft)
{
    const StoreCase c = GetParam();
    scenario::Result r = run_at("2024-03-05 10:00:00", [c] {
        visit_defaults();
        set_kind(c.kind);
        // Blanks are put in before the check, so a layout that does not store the minutes is
        // recognised by the word still being 0x2020.
        std::memset(image_store + IMAGE_MIN_LEFT, 0x20, 2);
        min_left = 30;
        time_credit = c.credit;
        wait_past(35 * 60);
        scenario::report("balance", check_time_left());
        scenario::report("expired", time_expired);
        scenario::report("image", image_word(IMAGE_MIN_LEFT));
        return 0;
    });
    EXPECT_EQ(scenario::mismatches(r, {{"balance", c.want_balance},
                                       {"expired", c.want_balance < 0 ? 1 : 0},
                                       {"image", c.want_image}}),
              "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, TimeLeftStore,
                         ::testing::Values(StoreCase{"newer_layout", Kind::PcbNew, 0, -5, -5},
                                           StoreCase{"newer_layout_credit_keeps_caller",
                                                     Kind::PcbNew, 5, 0, -5},
                                           StoreCase{"older_layout", Kind::PcbOld, 0, -5, 0x2020},
                                           StoreCase{"line_format", Kind::Gap, 6, 1, 0x2020}),
                         [](const auto &info) { return std::string(info.param.name); });

// The input routine ends the visit itself once the minute has passed.
TEST(TimeExpiry, WaitKeypressReturnsAtTheMinuteBoundary)
{
    // One minute allowed from 10:00 leaves 0 during 10:01 and -1 from 10:02:00, so the wait has to
    // end by itself after 61 seconds.
    scenario::Result r = run_at("2024-03-05 10:00:59", [] {
        visit_defaults();
        min_left = 1;
        start_visit();
        int k = wait_keypress();
        scenario::report("key", k);
        scenario::report("now", static_cast<long>(get_time()));
        scenario::report("expired", time_expired);
        return 0;
    });
    // The return value 1 comes together with the expired flag.
    EXPECT_EQ(scenario::mismatches(r, {{"key", 1}, {"expired", 1}, {"now", 10 * 3600 + 2 * 60}}),
              ""); // 10:02:00, not a second later
}

// ---- Events and credit -------------------------------------------------------------------

const std::string WARNING = "Warning, Time adjusted due to upcoming event!";

// active and slide go into the event flags, and event is the time of day as HH:MM. warnings is how
// often the warning must appear, 0 or 1 here.
struct EventCase {
    const char *name;
    Kind kind;
    int active, slide;
    const char *event; // start is 10:00:30
    int want_min_left;
    int warnings;
};

class EventCut : public ::testing::TestWithParam<EventCase> {};

// The limit becomes the smaller of the 60 minutes and the time to the event. From 10:00 to 10:45
// is 45, so it is cut; 11:30 is 90 minutes away and leaves it alone. 00:10 belongs to the next
// day, 10 - 600 + 1440 = 850 minutes ahead, and an event at 10:00 leaves 0.
TEST_P(EventCut, StartUpCutsForAFixedEventOnly)
{
    const EventCase c = GetParam();
    scenario::Scenario s = at_time("2024-03-05 10:00:30");
    s.body = [c] {
        visit_defaults();
        set_kind(c.kind);
        min_left = 60;
        time_credit = 7;
        event_active = c.active;
        event_slide = c.slide;
        set_text(event_time, c.event);
        start_visit();
        time_startup();
        scenario::report("min_left", min_left);
        scenario::report("credit", time_credit);
        // Start-up moves the credit of 7 to the old credit and clears the current one, whether or
        // not an event cuts the time.
        scenario::report("credit_old", time_credit_old);
        finish_visit();
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(
        scenario::mismatches(r, {{"min_left", c.want_min_left}, {"credit", 0}, {"credit_old", 7}}),
        "");
    // The caller's stream keeps the raw colour sequence, so the line break and the colour are
    // matched along with the text. The screen is searched for the text alone.
    EXPECT_EQ(count_of(r.caller, "\r\n\x1b[1;31;40m" + WARNING), static_cast<size_t>(c.warnings));
    EXPECT_EQ(count_of(r.screen, WARNING), static_cast<size_t>(c.warnings));
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventCut,
    ::testing::Values(EventCase{"fixed_event_cuts", Kind::PcbNew, 1, 0, "10:45", 45, 1},
                      EventCase{"sliding_event_never_cuts", Kind::PcbNew, 1, 1, "10:45", 60, 0},
                      EventCase{"no_event_pending", Kind::PcbNew, 0, 0, "10:45", 60, 0},
                      EventCase{"event_after_the_limit", Kind::PcbNew, 1, 0, "11:30", 60, 0},
                      EventCase{"event_after_midnight", Kind::PcbNew, 1, 0, "00:10", 60, 0},
                      EventCase{"event_now_cuts_everything", Kind::PcbNew, 1, 0, "10:00", 0, 1},
                      EventCase{"older_layout_has_no_event", Kind::PcbOld, 1, 0, "10:45", 60, 0},
                      EventCase{"line_format_has_no_event", Kind::Gap, 1, 0, "10:45", 60, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// want_credit is the credit actually granted, which can be less than minutes. offset selects the
// image word to look at, so a case can also check a word that must stay untouched.
struct CreditCase {
    const char *name;
    Kind kind;
    int active, minutes;
    int want_credit, warnings;
    int offset, want_word; // image word expected at offset
};

class Credit : public ::testing::TestWithParam<CreditCase> {};

// The event at 10:25 is 25 minutes ahead and 20 are already allowed, so at most 5 more fit. A
// request for 10 is cut to 5 with a warning; a request for 4 ends at 24 and passes whole.
TEST_P(Credit, AdjustTimeAllowed)
{
    const CreditCase c = GetParam();
    scenario::Scenario s = at_time("2024-03-05 10:00:30");
    s.body = [c] {
        visit_defaults();
        set_kind(c.kind);
        // Both credit words start as blanks, so a write to the one that belongs to the other
        // layout would show.
        std::memset(image_store + IMAGE_CREDIT, 0x20, 2);
        std::memset(image_store + IMAGE_CREDIT_OLD, 0x20, 2);
        min_left = 20;
        event_active = c.active;
        set_text(event_time, "10:25");
        start_visit();
        adjust_time_allowed(c.minutes);
        scenario::report("credit", time_credit);
        scenario::report("word", image_word(c.offset));
        finish_visit();
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(scenario::mismatches(r, {{"credit", c.want_credit}, {"word", c.want_word}}), "");
    EXPECT_EQ(count_of(r.caller, WARNING), static_cast<size_t>(c.warnings));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Credit,
    ::testing::Values(
        CreditCase{"event_cuts_the_credit", Kind::PcbNew, 1, 10, 5, 1, IMAGE_CREDIT, 5},
        CreditCase{"no_event_full_credit", Kind::PcbNew, 0, 10, 10, 0, IMAGE_CREDIT, 10},
        CreditCase{"credit_within_event", Kind::PcbNew, 1, 4, 4, 0, IMAGE_CREDIT, 4},
        CreditCase{"negative_credit", Kind::PcbNew, 0, -5, -5, 0, IMAGE_CREDIT, -5},
        CreditCase{"older_layout_offset_119", Kind::PcbOld, 0, 10, 10, 0, IMAGE_CREDIT_OLD, 10},
        CreditCase{"older_layout_leaves_78", Kind::PcbOld, 0, 10, 10, 0, IMAGE_CREDIT, 0x2020},
        CreditCase{"callinfo_changes_nothing", Kind::Callinfo, 1, 10, 0, 0, 0, 0x4F43}), // "CO"
    [](const auto &info) { return std::string(info.param.name); });

// ---- Used/left line ----------------------------------------------------------------------

struct DisplayCase {
    // min_left is the allowance before the 12-minute wait, and want is the complete text sent to
    // the caller.
    int graphics, min_left;
    std::string want;
};

class DisplayTime : public ::testing::TestWithParam<DisplayCase> {};

// Used is the 12 minutes waited plus the 3 from before, 15 in all. Left takes off only the 12: 52
// gives 40, and 5 gives -7, shown with its sign.
TEST_P(DisplayTime, SendsUsedAndLeft)
{
    const DisplayCase c = GetParam();
    scenario::Scenario s = at_time("2024-03-05 10:00:30");
    s.body = [c] {
        visit_defaults();
        min_left = c.min_left;
        prev_used = 3;
        wait_past(12 * 60); // before the port: no idle bells meanwhile
        start_visit();
        graphics = c.graphics;
        display_time();
        scenario::report("time_on", time_on);
        finish_visit();
        return 0;
    };
    scenario::Result r = scenario::run(s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    // Compared as a whole, so any other output to the caller during the visit fails the test.
    EXPECT_EQ(r.caller, c.want);
    // 600 equals the start, 10:00, in minutes of the day (10 * 60); it is not the time used.
    EXPECT_EQ(scenario::reported_long(r, "time_on"), 600);
    // In graphics mode the wanted text holds colour sequences, which do not appear as characters
    // on the screen, so only the piece up to the first comma is looked for.
    EXPECT_NE(r.screen.find(c.graphics ? "(15 used," : c.want), std::string::npos) << r.screen;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DisplayTime,
    ::testing::Values(
        DisplayCase{0, 52, "(15 used, 40 left) "}, DisplayCase{0, 5, "(15 used, -7 left) "},
        DisplayCase{1, 52,
                    "\x1b[1;33;40m(\x1b[1;32;40m15 used, \x1b[1;31;40m40 left\x1b[1;33;40m) "}),
    [](const auto &info) {
        const DisplayCase &c = info.param;
        return std::string(c.graphics ? "graphics" : "plain") + "_min_left_" +
               std::to_string(c.min_left);
    });

// ---- Clock texts and waits ------------------------------------------------------------------

struct ClockCase {
    const char *start;
    // Seconds since midnight, so 23:59:59 is 86399.
    long seconds;
    const char *time, *date;
};

class ClockTexts : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockTexts, FromTheMachineClock)
{
    const ClockCase c = GetParam();
    scenario::Result r = run_at(c.start, [] {
        settle_clock();
        // Eight characters, as in 23:59:59 or 03/05/24, and the terminating NUL.
        char t[9], d[9];
        time_text(t);
        date_text(d);
        scenario::report("seconds", static_cast<long>(get_time()));
        scenario::report("time", t);
        scenario::report("date", d);
        return 0;
    });
    EXPECT_EQ(scenario::mismatches(r, {{"seconds", c.seconds}, {"time", c.time}, {"date", c.date}}),
              "");
}

INSTANTIATE_TEST_SUITE_P(
    Dates, ClockTexts,
    ::testing::Values(
        ClockCase{"2024-03-05 23:59:59", 23 * 3600 + 59 * 60 + 59, "23:59:59", "03/05/24"},
        ClockCase{"1991-12-31 00:00:00", 0, "00:00:00", "12/31/91"},
        ClockCase{"2000-01-01 09:05:03", 9 * 3600 + 5 * 60 + 3, "09:05:03", "01/01/00"},
        ClockCase{"2099-12-31 12:30:00", 12 * 3600 + 30 * 60, "12:30:00", "12/31/99"}),
    [](const auto &info) { return clock_name(info.param.start); });

class CkWait : public ::testing::TestWithParam<std::pair<int, long>> {};

TEST_P(CkWait, WaitsTheWholeTime)
{
    const auto [seconds, want_ms] = GetParam();
    // The init-capture makes an ordinary variable of the structured binding, which a lambda could
    // not capture directly before C++20.
    scenario::Result r = run_at("2024-03-05 10:00:00", [seconds = seconds] {
        uint64_t t0 = pc::clock_now_us();
        ck_wait(seconds);
        // The clock counts microseconds; the division drops the part below a millisecond.
        scenario::report("ms", static_cast<long>((pc::clock_now_us() - t0) / 1000));
        return 0;
    });
    long ms = scenario::reported_long(r, "ms");
    EXPECT_GE(ms, want_ms);
    // The 60 ms allow for a little more than one tick. For 0 and for a negative count this means
    // returning almost at once.
    EXPECT_LT(ms, want_ms + 60);
}

// 65 s is the most a 16-bit millisecond count holds; beyond it the wait is
// still whole.
INSTANTIATE_TEST_SUITE_P(Seconds, CkWait,
                         ::testing::Values(std::pair{2, 2000L}, std::pair{65, 65000L},
                                           std::pair{66, 66000L}, std::pair{200, 200000L},
                                           std::pair{0, 0L}, std::pair{-3, 0L}),
                         [](const auto &info) {
                             int s = info.param.first;
                             // A minus sign is not allowed in a test name, so -3 becomes minus_3s.
                             return (s < 0 ? "minus_" + std::to_string(-s) : std::to_string(s)) +
                                    "s";
                         });

// ---- Minute arithmetic ---------------------------------------------------------------------

TEST(MinuteValues, TimeTextsAndWrap)
{
    struct Case {
        const char *text;
        int minutes;
    };
    // Seconds are ignored, a leading blank counts as a missing digit and a lone hour is taken as
    // full hours (12 * 60 = 720). Text without digits and an empty text give 0, the same value as
    // midnight.
    for (Case c : {Case{"10:05", 605}, Case{"00:00", 0}, Case{"23:59:59", 1439}, Case{"ab:cd", 0},
                   Case{" 9:30", 570}, Case{"", 0}, Case{"12", 720}}) {
        EXPECT_EQ(hhmm_minutes(c.text), c.minutes) << c.text;
    }
    // A negative difference is brought back into the day by adding 1440, so -1 becomes 1439 and
    // -1439 becomes 1.
    EXPECT_EQ(minutes_wrap(-1), 1439);
    EXPECT_EQ(minutes_wrap(0), 0);
    EXPECT_EQ(minutes_wrap(-1439), 1);
}

TEST(MinuteValues, EventMinutesAndLimitFromLogon)
{
    scenario::Result r = run_at("2024-03-05 00:10:20", [] {
        visit_defaults();
        struct Ev {
            const char *key, *at;
        };
        // Seen from 00:10, an event in the same minute is 0 minutes away. One a minute ago counts
        // as tomorrow's, 1439 minutes ahead.
        for (Ev e : {Ev{"now", "00:10"}, Ev{"ago", "00:09"}, Ev{"ahead", "01:00"}}) {
            set_text(event_time, e.at);
            scenario::report(std::string("mbe_") + e.key, mins_before_event());
        }
        time_limit = 60;
        // The logon lies before midnight: 23:50 to 00:10 is 20 minutes, which leaves 40 of the 60.
        set_text(time_logged, "23:50");
        limit_from_logon();
        scenario::report("min_left", min_left);
        min_left = 60;
        set_text(event_time, "00:40");
        // The event is 30 minutes away and 60 are left, so the result is the 30 minutes that still
        // fit. With 20 left the event does not matter and the result is 0.
        scenario::report("check_event", check_event());
        min_left = 20;
        scenario::report("check_event_fits", check_event());
        return 0;
    });
    EXPECT_EQ(scenario::mismatches(r, {{"mbe_now", 0},
                                       {"mbe_ago", 1439},
                                       {"mbe_ahead", 50},
                                       {"min_left", 40},
                                       {"check_event", 30},
                                       {"check_event_fits", 0}}),
              "");
}

// The clock's text and the start's minute value are kept between passes;
// a text written by someone else is taken again at once.
TEST(MinuteValues, KeptValuesFollowTextsWrittenElsewhere)
{
    scenario::Result r = run_at("2024-03-05 10:20:30", [] {
        visit_defaults();
        set_text(start_time_HHMMSS, "10:00:00");
        scenario::report("first", minutes_since_start());
        scenario::report("again", minutes_since_start());
        // A value kept from the earlier start would still give 20; read anew, 10:15 to 10:20 gives
        // 5.
        set_text(start_time_HHMMSS, "10:15:00");
        scenario::report("new_start", minutes_since_start());
        // If this text were believed, the result would be 0 - 615 + 1440 = 825 minutes. The
        // expected 5 and the restored 10:20:30 show that the clock is read again.
        set_text(system_time_HHMMSS, "00:00:00");
        scenario::report("clock_overwritten", minutes_since_start());
        scenario::report("clock", system_time_HHMMSS);
        return 0;
    });
    EXPECT_EQ(scenario::reported_long(r, "first"), 20);
    EXPECT_EQ(scenario::reported_long(r, "again"), 20);
    EXPECT_EQ(scenario::reported_long(r, "new_start"), 5);
    EXPECT_EQ(scenario::reported_long(r, "clock_overwritten"), 5);
    EXPECT_EQ(scenario::reported(r, "clock"), "10:20:30");
}

} // namespace
