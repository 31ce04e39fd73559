// A caller who means harm, and a host that signals without end, against the
// built game on real lines: a flood leaves memory flat and the keys after it
// working, telnet frames type nothing, and a hang-up ends with exit code 1
// however many signals follow it.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "tests/visits/floods.h"
#include "tests/visits/visit_lines.h"

namespace {

using namespace std::string_literals;

const std::string kGame = STAKORA_BIN;

// What one Tab at the options screen sends: the marker leaves the level's
// row for the height's, and from there for the stats' row.
const std::string kFirstTab = "\x1b[12;42H\b \b\x1b[13;41H\x1b[1;33;40m>";
const std::string kSecondTab = "\x1b[13;42H\b \b\x1b[14;41H\x1b[1;33;40m>";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// The peak a node may reach; the sanitizers' own memory is larger than that,
// so there only the growth over the flood counts.
constexpr long kPeakLimitKb = 16 * 1024;
constexpr long kGrowthLimitKb = 4 * 1024;

struct FloodCase {
    const char *line;
    visit::FloodKind kind;
};

void PrintTo(const FloodCase &c, std::ostream *os) { *os << c.line << "_" << c.kind.name; }

std::vector<FloodCase> flood_cases()
{
    std::vector<FloodCase> cases;
    for (const char *line : {"listen", "fd", "stdio"})
        for (const visit::FloodKind &kind : visit::flood_kinds())
            cases.push_back({line, kind});
    return cases;
}

class Flood : public ::testing::TestWithParam<FloodCase> {};

// A second of flood at loopback speed; then, where the options screen is
// still up, a Tab now and then until the marker moves (a key sent while the
// door's XOFF is out is dropped, as the door says it will be, so one Tab
// may be lost in the flood's tail).
TEST_P(Flood, MemoryStaysFlatAndKeysWorkAfterIt)
{
    const FloodCase &c = GetParam();
    visit::Visit v(kGame, c.line, visit::Caller(), c.kind.args);
    ASSERT_TRUE(v.greeted()) << v.door->stderr_text();
    const long before = visit::rss_kb(v.door->pid());
    ASSERT_GT(before, 0);
    const size_t sent = v.caller.flood(c.kind.pattern, 1000, 1u << 20);
    EXPECT_GE(sent, 1u << 20) << "the door took less than a megabyte in 30 s";
    const size_t seen = v.caller.received().size();
    bool moved = !c.kind.stays_at_options;
    for (int i = 0; i < 100 && !moved; ++i) {
        v.caller.send("\t");
        moved = v.caller.wait_for(kFirstTab, 100, seen);
    }
    EXPECT_TRUE(moved) << "no Tab worked within 10 s of the flood";
    const long peak = visit::peak_rss_kb(v.door->pid());
    EXPECT_LT(peak - before, kGrowthLimitKb) << "before " << before << " kB, peak " << peak;
    if (!kSanitized) {
        EXPECT_LT(peak, kPeakLimitKb) << "before " << before << " kB";
    }
}

INSTANTIATE_TEST_SUITE_P(LinesAndKinds, Flood, ::testing::ValuesIn(flood_cases()),
                         [](const auto &info) {
                             return std::string(info.param.line) + "_" + info.param.kind.name;
                         });

const char kIac = '\xff', kSb = '\xfa', kSe = '\xf0';

std::string frame(char option, const std::string &inside)
{
    return std::string{kIac, kSb, option} + inside + std::string{kIac, kSe};
}

// Enter, Esc and N each only inside a frame of option 255, and a 600-byte
// terminal-type frame with Tabs and Enter in its tail: the screen does not
// change; the Tab after them moves the marker once, and the next once more.
TEST(TelnetFrames, TypeNothingAndTheKeysAfterThemFlow)
{
    visit::Visit v(kGame, "listen", visit::Caller(), {});
    ASSERT_TRUE(v.greeted()) << v.door->stderr_text();
    const std::string tail = "\0"s + std::string(584, 'x') + std::string(8, '\t') + "\r\x1b";
    ASSERT_EQ(frame('\x18', tail).size(), 600u);
    v.caller.send(frame('\xff', "\r") + frame('\xff', "\x1b") + frame('\xff', "N") +
                  frame('\xff', "\xff\xff\r") + frame('\x18', tail));
    size_t seen = v.caller.received().size();
    v.caller.send("\t");
    ASSERT_TRUE(v.caller.wait_for(kFirstTab, 20000, seen))
        << ::testing::PrintToString(v.caller.received().substr(seen));
    EXPECT_EQ(v.caller.received().substr(seen), kFirstTab);
    seen = v.caller.received().size();
    v.caller.send("\t");
    ASSERT_TRUE(v.caller.wait_for(kSecondTab, 20000, seen));
    EXPECT_EQ(v.caller.received().substr(seen), kSecondTab);
}

uint64_t now_us()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// Signals every 0.2 ms until the process has exited (or 10 s pass).
void storm_until_exit(pid_t pid)
{
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(pidfd, 0);
    const int signals[] = {SIGHUP, SIGTERM, SIGINT, SIGPIPE};
    const uint64_t until = now_us() + 10000000;
    for (unsigned i = 0; now_us() < until; ++i) {
        pollfd p{pidfd, POLLIN, 0};
        const timespec gap{0, 200000};
        if (ppoll(&p, 1, &gap, nullptr) > 0)
            break;
        kill(pid, signals[i % 4]);
    }
    close(pidfd);
}

// The caller hangs up at the options screen, and the host signals without
// pause until the door is gone: every run ends with the door's own code.
TEST(HangupThenSignalStorm, EveryRunExitsWithCodeOne)
{
    const char *lines[] = {"listen", "connect", "fd", "stdio"};
    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE("run " + std::to_string(run) + " on " + lines[run % 4]);
        visit::Visit v(kGame, lines[run % 4], visit::Caller(), {});
        ASSERT_TRUE(v.greeted()) << v.door->stderr_text();
        v.caller.close();
        storm_until_exit(v.door->pid());
        EXPECT_EQ(v.door->wait_exit(), 1) << v.door->stderr_text();
    }
}

} // namespace
