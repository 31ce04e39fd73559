// The sysop's log of a real visit: lines stamped with the host's own time in
// its zone, key=value fields, and the time used on the host's clock even
// when the door's clock runs ahead after a hang-up.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <regex>
#include <sstream>

#include "tests/visits/door_run.h"

namespace {

using visit::CallerEnd;
using visit::Door;

const std::string kGame = STAKORA_BIN;

int64_t realtime_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One line of the log, taken apart.
struct LogLine {
    std::string text;
    std::string offset; // "+05:30"
    int64_t utc_ms = 0; // the stamp as a point in time
    std::map<std::string, std::string> fields;
};

// "2026-12-25T18:02:39.283+05:30 stakora[PID] key=value key="quoted value"".
bool parse_line(const std::string &text, pid_t pid, LogLine &out)
{
    static const std::regex head(
        R"(^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{3})([+-])(\d\d):(\d\d) stakora\[(\d+)\] )");
    std::smatch m;
    if (!std::regex_search(text, m, head) || std::stol(m[11]) != pid)
        return false;
    tm t{};
    t.tm_year = std::stoi(m[1]) - 1900;
    t.tm_mon = std::stoi(m[2]) - 1;
    t.tm_mday = std::stoi(m[3]);
    t.tm_hour = std::stoi(m[4]);
    t.tm_min = std::stoi(m[5]);
    t.tm_sec = std::stoi(m[6]);
    const int64_t offset_s =
        (m[8] == "-" ? -1 : 1) * (std::stoi(m[9]) * 3600 + std::stoi(m[10]) * 60);
    out.text = text;
    out.offset = m[8].str() + m[9].str() + ":" + m[10].str();
    out.utc_ms = (int64_t(timegm(&t)) - offset_s) * 1000 + std::stoi(m[7]);
    static const std::regex field(R"(([a-z_]+)=("(?:[^"\\]|\\.)*"|[^ "]+)( |$))");
    std::string rest = m.suffix();
    for (std::sregex_iterator it(rest.begin(), rest.end(), field), end; it != end; ++it) {
        if (it->position() != 0 && rest[it->position() - 1] != ' ')
            return false;
        std::string value = (*it)[2];
        if (value[0] == '"') {
            std::string plain;
            for (size_t i = 1; i + 1 < value.size(); i++)
                plain += value[i] == '\\' ? value[++i] : value[i];
            value = plain;
        }
        out.fields[(*it)[1]] = value;
    }
    return !out.fields.empty();
}

std::vector<LogLine> read_log(const std::string &path, pid_t pid)
{
    std::istringstream in(visit::file_text(path));
    std::vector<LogLine> lines;
    for (std::string text; std::getline(in, text);) {
        LogLine l;
        EXPECT_TRUE(parse_line(text, pid, l)) << text;
        lines.push_back(l);
    }
    return lines;
}

struct Zone {
    const char *name;
    const char *tz;     // the door's TZ
    const char *offset; // what its stamps must say
};

void PrintTo(const Zone &z, std::ostream *os) { *os << z.name; }

class VisitLog : public ::testing::TestWithParam<Zone> {};

// A caller who gets the options screen and hangs up: after the hang-up the
// door's own clock runs ahead over its closing pauses, but the end line is
// stamped when the door really ended and counts the seconds really used.
TEST_P(VisitLog, StampsAndTimeUsedFollowTheHostClock)
{
    const Zone &z = GetParam();
    const std::string dir = visit::make_node();
    const std::string log = dir + "/door.log";
    int port = 0;
    int listener = visit::listen_loopback(port);
    ASSERT_GE(listener, 0);

    const char *old_tz = std::getenv("TZ");
    const std::string saved_tz = old_tz ? old_tz : "";
    setenv("TZ", z.tz, 1);
    const int64_t started = realtime_ms();
    Door door(kGame, dir,
              {"--com1=connect:127.0.0.1:" + std::to_string(port), "--log=" + log, "--"});
    door.start();
    old_tz ? setenv("TZ", saved_tz.c_str(), 1) : unsetenv("TZ");

    CallerEnd caller(visit::accept_one(listener));
    close(listener);
    caller.watch(door);
    ASSERT_TRUE(caller.wait_for("Brought to you by")) << door.stderr_text();
    caller.close();
    EXPECT_EQ(door.wait_exit(), 1) << door.stderr_text();
    const int64_t ended = realtime_ms();

    const std::vector<LogLine> lines = read_log(log, door.pid());
    ASSERT_EQ(lines.size(), 2u) << visit::file_text(log);
    const LogLine &start = lines[0], &end = lines[1];
    for (const LogLine &l : lines) {
        SCOPED_TRACE(l.text);
        EXPECT_EQ(l.offset, z.offset);
        EXPECT_EQ(l.fields.at("node"), "1");
        EXPECT_EQ(l.fields.at("caller"), "TELNET CALLER");
        EXPECT_EQ(l.fields.at("line"), "remote");
        // Within the test's own view of the visit (stamps have milliseconds).
        EXPECT_GE(l.utc_ms, started - 5);
        EXPECT_LE(l.utc_ms, ended + 5);
    }
    EXPECT_EQ(start.fields.at("event"), "start");
    EXPECT_EQ(start.fields.at("minutes_left"), "60");
    EXPECT_EQ(end.fields.at("event"), "end");
    EXPECT_EQ(end.fields.at("exit"), "1");
    EXPECT_EQ(end.fields.at("cause"), "carrier lost");
    EXPECT_EQ(end.fields.at("games"), "0"); // no best game to tell
    EXPECT_EQ(end.fields.count("best_score"), 0u);
    const long used = std::stol(end.fields.at("used"));
    const long real_s = static_cast<long>((ended - started) / 1000);
    EXPECT_LE(used, real_s + 1) << "the door's clock counted time that did not pass";
    EXPECT_GE(used, real_s - 1);
}

INSTANTIATE_TEST_SUITE_P(Zones, VisitLog,
                         ::testing::Values(Zone{"east_of_utc", "STK-5:30", "+05:30"},
                                           Zone{"west_of_utc", "STK3", "-03:00"},
                                           Zone{"utc", "UTC0", "+00:00"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
