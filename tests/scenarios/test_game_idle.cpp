// A caller who sits still: the node sleeps through the timer ticks it has
// nothing to do on and wakes for what someone could see. Each visit runs
// twice on the virtual clock, sleeping as built and tick by tick, and both
// must give the caller the same bytes at the same machine times, the sysop
// the same screen, and the same exit at the same moment.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/scenarios/game_nodes.h"

namespace {

using namespace node;
using scenario::caller_sends;
using scenario::Result;

struct IdleCase {
    const char *name;
    int minutes;            // minutes the drop file leaves the caller
    const char *start_time; // the virtual clock's start
    std::vector<pc::ScriptStep> script;
    int exit_code;
    const char *last_words; // what the caller reads last
};

std::string join(const std::vector<uint64_t> &v)
{
    std::ostringstream out;
    for (uint64_t t : v)
        out << t << ' ';
    return out.str();
}

scenario::Scenario visit(const IdleCase &c, bool tick_by_tick)
{
    std::string dir = make({.minutes = c.minutes});
    scenario::Scenario s = game(dir, {}, c.script);
    s.cfg.start_time = c.start_time;
    s.cfg.tick_by_tick = tick_by_tick;
    s.cfg.at_exit = [](int) {
        scenario::report("end_us", std::to_string(pc::clock_now_us()));
        scenario::report("times", join(pc::caller_received_times()));
        scenario::report("sleeps", static_cast<long>(pc::idle_sleeps()));
        scenario::report("replayed", static_cast<long>(pc::replayed_ticks()));
    };
    return s;
}

// Where two lists of times first differ, for the message.
std::string first_difference(const std::string &a, const std::string &b)
{
    std::istringstream x(a), y(b);
    uint64_t ta = 0, tb = 0;
    for (size_t i = 0;; i++) {
        const bool more_a = static_cast<bool>(x >> ta), more_b = static_cast<bool>(y >> tb);
        if (!more_a || !more_b)
            return more_a == more_b ? "none" : "lengths differ at byte " + std::to_string(i);
        if (ta != tb)
            return "byte " + std::to_string(i) + ": " + std::to_string(ta) + " us against " +
                   std::to_string(tb) + " us";
    }
}

class IdleVisit : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleVisit, SleepingThroughTicksChangesNothingAnyoneSees)
{
    const IdleCase &c = GetParam();
    scenario::Running sleeping = scenario::start(visit(c, false));
    scenario::Running ticking = scenario::start(visit(c, true));
    Result slept = scenario::finish(sleeping), ticked = scenario::finish(ticking);

    ASSERT_EQ(ticked.exit_code, c.exit_code) << ticked.stderr_text;
    EXPECT_EQ(slept.exit_code, ticked.exit_code) << slept.stderr_text;
    EXPECT_NE(ticked.caller.find(c.last_words), std::string::npos) << ticked.screen;
    EXPECT_TRUE(slept.caller == ticked.caller) << "the caller's bytes differ";
    const std::string at_slept = scenario::reported(slept, "times");
    const std::string at_ticked = scenario::reported(ticked, "times");
    EXPECT_TRUE(at_slept == at_ticked) << first_difference(at_slept, at_ticked);
    EXPECT_EQ(slept.screen, ticked.screen);
    EXPECT_EQ(slept.cells.size(), ticked.cells.size());
    for (size_t i = 0; i < slept.cells.size() && i < ticked.cells.size(); i++)
        if (slept.cells[i].attr != ticked.cells[i].attr) {
            ADD_FAILURE() << "attribute differs at cell " << i;
            break;
        }
    EXPECT_EQ(scenario::reported(slept, "end_us"), scenario::reported(ticked, "end_us"));

    // And it did sleep through them: a few wake-ups a minute, not 1092.
    const long sleeps = scenario::reported_long(slept, "sleeps");
    const long ticks = scenario::reported_long(ticked, "sleeps");
    EXPECT_LT(sleeps * 20, ticks) << sleeps << " sleeps against " << ticks << " tick by tick";
    EXPECT_GT(scenario::reported_long(slept, "replayed"), ticks / 2);
    EXPECT_EQ(scenario::reported_long(ticked, "replayed"), 0);
}

pc::ScriptStep hangup_after(uint32_t ms) { return scenario::hangup(options_ready, ms); }

INSTANTIATE_TEST_SUITE_P(
    Cases, IdleVisit,
    ::testing::Values(
        // Bells at supervision minutes 2, 3 and 4, the time-out at 5.
        IdleCase{"KeyboardTimeout",
                 60,
                 "2026-12-22 10:00:00",
                 {},
                 2,
                 "Automatic disconnect, Keyboard Timeout!"},
        // A key in the fourth minute starts the count again.
        IdleCase{"KeyInTheFourthMinute",
                 60,
                 "2026-12-22 10:00:07",
                 {caller_sends("\t", options_ready, 200000)},
                 2,
                 "Automatic disconnect, Keyboard Timeout!"},
        // Two minutes left: the time runs out as the clock's minute turns.
        IdleCase{"TimeExpires", 2, "2026-12-22 10:00:20", {}, 4, "time Expired!"},
        // Across midnight, where the BIOS count starts again.
        IdleCase{"TimeExpiresAcrossMidnight", 1, "2026-12-22 23:59:30", {}, 4, "time Expired!"},
        // The carrier goes in the second minute: ten samples later, the end.
        IdleCase{"CarrierLost", 60, "2026-12-22 10:00:00", {hangup_after(90000)}, 1, ""},
        // A lone Esc (the rest of a sequence never comes) leaves the options;
        // then the caller idles at "Try Again".
        IdleCase{"LoneEscThenTimeoutAtTryAgain",
                 60,
                 "2026-12-22 10:00:00",
                 {caller_sends("\x1b", options_ready, 1000)},
                 2,
                 "Automatic disconnect, Keyboard Timeout!"}),
    [](const ::testing::TestParamInfo<IdleCase> &info) { return std::string(info.param.name); });

} // namespace
