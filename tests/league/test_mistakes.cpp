// What a sysop can get wrong and a hostile inbound can hold: each refused
// by sync with its words and a non-zero exit, and said by "league check"
// the same way; files in an inbound that are no packet; a sync stopped at
// every call of the file layer, and the next one finishing its work.
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "tests/league/league_fixture.h"
#include "tests/support/file_faults.h"

namespace {

namespace fs = std::filesystem;
using leaguetest::entry;
using leaguetest::Folder;
using leaguetest::packet;
using leaguetest::put;

// Runs sync and check on whole door folders that are wrong, hostile or interrupted, and compares
// exit code, words and files left. The helpers sync and check each capture one run into an
// Outcome. Configuration mistakes are tables of cases: league.cfg is written, the folder is
// arranged, and both commands must say the same, or check alone is held against a binkd.cfg. The
// inbound tests drop odd files beside good packets. The last test first counts the file layer's
// calls in a clean sync, then replays the sync with a fault at chosen calls and demands that one
// ordinary sync afterwards puts everything right.
struct Outcome {
    int code = -1;
    std::string out;
    league::SyncCounts counts;
};

// An empty dir means the folder of f; another one sends the sync elsewhere while the log still
// goes to f.
Outcome sync(const Folder &f, const std::string &dir = "")
{
    Outcome r;
    league::setlog(f.path("league.log"));
    ::testing::internal::CaptureStderr();
    r.code = league::sync(dir.empty() ? f.dir : dir, &r.counts);
    r.out = ::testing::internal::GetCapturedStderr();
    // The log is unset after the run, since Folder's destructor removes the folder it lies in.
    league::setlog("");
    return r;
}

// It reads standard output where the helper for sync reads standard error, because the two
// commands report on different streams.
Outcome check(const Folder &f)
{
    Outcome r;
    ::testing::internal::CaptureStdout();
    r.code = league::check(f.dir, f.path("binkd.cfg"));
    r.out = ::testing::internal::GetCapturedStdout();
    return r;
}

const char kMember[] = "league Test League\naddress 21:1/101\nboard Board 21:1/101\nhub 21:1/100\n"
                       "outbound outb\ninbound in\nunsecure innon\n";
// The member line names a folder in101 that Folder does not make, which is the mistake in
// missing_link_folder.
const char kHub[] = "league Test League\naddress 21:1/100\nboard Board 21:1/100\nhub self\n"
                    "outbound outb\ninbound in\nunsecure innon\nmember 21:1/101 in101\n";

// binkd.cfg of the member of kMember (its hub's node line last).
std::string binkdcfg(const Folder &f, const std::string &hubnode)
{
    return "domain fidonet " + f.path("outb") + " 21\naddress 21:1/101@fidonet\ninbound " +
           f.path("in") + "\ninbound-nonsecure " + f.path("innon") + "\n" + hubnode + "\n";
}

struct Mistake {
    const char *name;
    std::string cfg;                             // league.cfg
    std::function<void(const Folder &)> arrange; // folders removed, made
    const char *says;
};

void PrintTo(const Mistake &m, std::ostream *os) { *os << m.name; }

class SilentMistakes : public ::testing::TestWithParam<Mistake> {};

TEST_P(SilentMistakes, AreRefusedBySyncAndToldByCheckInTheSameWords)
{
    Folder f("21:1/101");
    // This overwrites the league.cfg that Folder wrote, so a case may even turn the folder into a
    // hub's.
    put(f.path("league.cfg"), GetParam().cfg);
    GetParam().arrange(f);
    put(f.path("binkd.cfg"), binkdcfg(f, "node 21:1/100@fidonet 127.0.0.1:1 pw"));
    // A waiting packet gives a sync that wrongly went on something to merge. Where arrange removed
    // the inbound, the stream does not open and put writes nothing, without an error.
    put(f.path("in/a.stk"),
        league::encodepacket(packet("21:1/100", {entry("21:1/101", "A", 100)}, 5)));
    const Outcome s = sync(f);
    EXPECT_EQ(s.code, 1);
    EXPECT_NE(s.out.find(GetParam().says), std::string::npos) << s.out;
    // No table on disk shows that the sync stopped before it merged the packet.
    EXPECT_FALSE(fs::exists(f.path(league::tablename)));
    const Outcome c = check(f);
    EXPECT_EQ(c.code, 1);
    EXPECT_NE(c.out.find(GetParam().says), std::string::npos) << c.out;
}

// Cases with nothing to arrange still need a callable, as calling an empty std::function throws.
auto nothing = [](const Folder &) {};

// In hub_link_folder_missing, 12 is the length of "hub 21:1/100", so exactly that text gives way
// to a line with a folder. The names become parts of test names and must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sync, SilentMistakes,
    ::testing::Values(
        Mistake{"missing_inbound", kMember, [](const Folder &f) { fs::remove_all(f.path("in")); },
                "inbound "},
        Mistake{"missing_outbound", kMember,
                [](const Folder &f) { fs::remove_all(f.path("outb")); },
                "/outb is no folder: nothing would ever be sent (binkd never looks where it is "
                "not)"},
        Mistake{"missing_link_folder", kHub, nothing, "the folder of member 21:1/101's link "},
        Mistake{"key_twice", std::string(kMember) + "inbound in\n", nothing,
                "line 8: key \"inbound\" given twice (first on line 6)"},
        Mistake{"hub_link_folder_missing",
                std::string(kMember).replace(std::string(kMember).find("hub 21:1/100"), 12,
                                             "hub 21:1/100 fromhub"),
                nothing, "the folder of the hub 21:1/100's link "}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SilentMistakes, AFolderThatDoesNotExistIsNoBoard)
{
    Folder f("21:1/101");
    // The fixture's folder only gives the log a place here; the sync itself gets a path that does
    // not exist.
    const Outcome r = sync(f, "/no/such/folder");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("/no/such/folder: no such folder"), std::string::npos) << r.out;
}

// The text comes from a function because its paths lie under the temporary folder, which is known
// only once the test runs.
struct Misfit {
    const char *name;
    std::function<std::string(const Folder &)> binkd; // binkd.cfg's text ("": no file)
    const char *says;                                 // "" when it fits
};

void PrintTo(const Misfit &m, std::ostream *os) { *os << m.name; }

class Check : public ::testing::TestWithParam<Misfit> {};

TEST_P(Check, SaysWhatDoesNotFit)
{
    Folder f("21:1/101");
    put(f.path("league.cfg"), kMember);
    // Empty text leaves the file out altogether, which is how no_binkd_cfg gets its missing file.
    if (!GetParam().binkd(f).empty())
        put(f.path("binkd.cfg"), GetParam().binkd(f));
    const Outcome r = check(f);
    // An empty says marks the case that fits, where the exit code must be 0 instead of 1.
    if (*GetParam().says == 0) {
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("fit: board board 21:1/101"), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.out.find(GetParam().says), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    BinkdCfg, Check,
    ::testing::Values(
        Misfit{"fits",
               [](const Folder &f) { return binkdcfg(f, "node 21:1/100@fidonet -nr host:1 pw"); },
               ""},
        Misfit{"no_node_line", [](const Folder &f) { return binkdcfg(f, ""); },
               "the hub 21:1/100 has no node line"},
        Misfit{"no_password",
               [](const Folder &f) { return binkdcfg(f, "node 21:1/100@fidonet host:1 -"); },
               "line 5: the hub 21:1/100 has no password"},
        Misfit{"ibox_not_named",
               [](const Folder &f) {
                   // The two dashes hold the places of the fields between the password and the
                   // folder. The hub line of league.cfg names no link folder, so the two files
                   // disagree.
                   return binkdcfg(f, "node 21:1/100@fidonet host:1 pw - - " + f.path("innon"));
               },
               "the hub 21:1/100's node line puts its files in"},
        Misfit{"inbound_not_binkds",
               [](const Folder &f) {
                   // The space in "inbound " keeps the search from hitting inbound-nonsecure. The
                   // replacement ends in a # that turns the old path into a comment.
                   std::string t = binkdcfg(f, "node 21:1/100 host:1 pw");
                   return t.replace(t.find("inbound "), 8, "inbound /var/spool/x\n#");
               },
               "is not binkd's inbound /var/spool/x: binkd never puts packets there"},
        Misfit{"outbound_of_another_zone",
               [](const Folder &f) {
                   // The first " 21" before a line end closes the domain line. With zone 2 there,
                   // zone 21's outbound is no longer the plain folder but the one with its hex
                   // suffix, .015.
                   std::string t = binkdcfg(f, "node 21:1/100 host:1 pw");
                   return t.replace(t.find(" 21\n"), 4, " 2\n");
               },
               "outb.015 of zone 21: binkd never looks there"},
        Misfit{"node_twice",
               [](const Folder &f) {
                   return binkdcfg(f, "node 21:1/100 host:1 pw\nnode 21:1/100 host:2 pw2");
               },
               "line 6: node 21:1/100 given twice (first on line 5)"},
        Misfit{"no_binkd_cfg", [](const Folder &) { return std::string(); },
               "binkd.cfg: no such file (the mailer's configuration)"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- What an inbound can hold ---------------------------------------------------------

// The hub's folder with a member's sound packet as `leaf` in its inbound.
void sound(const Folder &f, const std::string &leaf, const std::string &player, uint32_t score,
           uint64_t serial = 5)
{
    // The leaf has no bearing on the packet's contents, so a file refused here can only be refused
    // for its name.
    put(f.path("in/" + leaf),
        league::encodepacket(packet("21:1/101", {entry("21:1/101", player, score)}, serial)));
}

TEST(Inbound, NothingInItBlocksASyncAndEachIsTold)
{
    Folder f("21:1/100");
    // Opening a FIFO to read waits until someone writes to it, and nobody does, so a plain open
    // would hang the sync.
    ASSERT_EQ(::mkfifo(f.path("in/fifo.stk").c_str(), 0644), 0);
    put(f.path("elsewhere"), "x");
    fs::create_symlink(f.path("elsewhere"), f.path("in/link.stk"));
    fs::create_directory(f.path("in/folder.stk"));
    sound(f, ".hidden.stk", "HIDDEN", 50);
    sound(f, "UPPER.STK", "UPPER", 60);
    const Outcome r = sync(f);
    // Refused files do not make the sync fail; it exits 0 and counts them. Five things lie in the
    // inbound, one taken and four refused.
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.counts.taken, 1);
    EXPECT_EQ(r.counts.refused, 4);
    for (const char *says :
         {"in/fifo.stk: refused: Is a FIFO", "in/link.stk: refused: Is a symbolic link",
          "in/folder.stk: refused: Is a directory",
          "in/.hidden.stk: refused: a name that starts with a dot"})
        EXPECT_NE(r.out.find(says), std::string::npos) << says << "\n" << r.out;
    // HIDDEN's packet was as sound as UPPER's, so a single entry shows that the leading dot alone
    // kept it out.
    ASSERT_EQ(f.state().table.size(), 1u);
    EXPECT_EQ(f.state().table[0].name, "UPPER");
    EXPECT_FALSE(fs::exists(f.path("in/UPPER.STK")));
    EXPECT_TRUE(fs::exists(f.path("in/fifo.stk.bad")));
    EXPECT_TRUE(fs::exists(f.path("elsewhere"))); // a link's target is not touched
}

TEST(Inbound, ABadPacketNeverOverwritesAnother)
{
    Folder f("21:1/100");
    const std::string first = "not a packet, the first\n", second = "not a packet, the second\n";
    put(f.path("in/x.stk"), first);
    ASSERT_EQ(sync(f).counts.refused, 1);
    put(f.path("in/x.stk"), second);
    // A count of 1 also shows that the x.stk.bad of the first run is not picked up and refused
    // again.
    ASSERT_EQ(sync(f).counts.refused, 1);
    EXPECT_EQ(f.text("in/x.stk.bad"), first);
    EXPECT_EQ(f.text("in/x.stk.bad.1"), second);
}

// ---- A sync stopped at every call ---------------------------------------------------------

// Every packet file named in a .flo exists, and every file in the spool is
// named in a .flo: nothing waits for nobody, nothing is lost.
std::string spoolfault(const Folder &f)
{
    // Both sides are stored and compared as canonical paths, so a symbolic link in the temporary
    // folder's path cannot make the same file look like two.
    std::set<std::string> named;
    for (const auto &e : fs::recursive_directory_iterator(f.path("outb"))) {
        if (e.path().extension() != ".flo")
            continue;
        std::stringstream in(leaguetest::slurp(e.path().string()));
        std::string line;
        while (std::getline(in, line)) {
            // The substr drops the mark in front of the path, the ^ that sendfile writes. It
            // throws on an empty line, so each line needs at least that mark.
            if (!fs::exists(line.substr(1)))
                return e.path().string() + " names " + line + ", which is not there";
            named.insert(fs::canonical(line.substr(1)).string());
        }
    }
    // The spool folder need not exist, and the iterator would throw on a missing one.
    if (fs::exists(f.path("league.out")))
        for (const auto &e : fs::recursive_directory_iterator(f.path("league.out")))
            if (e.is_regular_file() && !named.count(fs::canonical(e.path()).string()))
                return e.path().string() + " waits in the spool, named by no .flo";
    return "";
}

std::string temporaries(const Folder &f)
{
    for (const auto &e : fs::recursive_directory_iterator(f.dir))
        if (e.path().extension() == ".tmp" ||
            e.path().string().find(".stale-") != std::string::npos)
            return e.path().string();
    return "";
}

// A hub with two members' packets in and a game of its own: killed at
// every call of the file layer, or that call failed with EIO, ENOSPC or
// EACCES, the next sync holds all three games, and nothing is left over.
TEST(Crashes, AtEveryCallOfASyncTheNextSyncLosesNothingAndLeavesNothing)
{
    // Each case needs this afresh, because a sync uses up the packets. The three players come by
    // three ways: HUBBY from the hub's own table, the others from one member's packet each.
    auto arrange = [](Folder &f) {
        put(f.path("hiscore.dat"), leaguetest::hiscore({{3000, "HUBBY", "12/24/2026"}}));
        put(f.path("in/a.stk"),
            league::encodepacket(packet("21:1/101", {entry("21:1/101", "ALICE", 5000)}, 5)));
        // Both packets have serial 5 but different senders, and both must count, so a serial is
        // only compared within one board.
        put(f.path("in/b.stk"),
            league::encodepacket(packet("21:1/102", {entry("21:1/102", "BOB", 4000)}, 5)));
    };
    // This wait is shared by the whole process. It is cut short so that a flag left by a killed
    // sync does not hold up each case for long, and set back at the end.
    league::busywaitms = 200;
    long calls = 0;
    {
        Folder f("21:1/100");
        arrange(f);
        // A run without faults tells how many calls there are to sweep.
        const test_support::FaultRun counted =
            test_support::count_calls([&] { return league::sync(f.dir) == 0 ? 0 : 1; });
        ASSERT_EQ(counted.exit_code, 0);
        calls = counted.calls;
        // A count near zero would leave the sweep with almost nothing to try, and the test would
        // pass without proving anything.
        ASSERT_GT(calls, 10);
        std::printf("a hub's sync with two packets in: %ld calls of the file layer\n", calls);
    }
    int cases = 0;
    for (const test_support::FaultCase &c : test_support::sweep_cases(calls)) {
        Folder f("21:1/100");
        arrange(f);
        files::FaultPlan plan;
        plan.fail_at = c.at;
        plan.error = c.error;
        // A case with error 0 stands for a crash at that call; any other value is the error the
        // call fails with.
        plan.crash = c.error == 0;
        league::setlog(f.path("league.log"));
        const test_support::FaultRun run = test_support::run_under_plan(
            [&] {
                (void)!std::freopen("/dev/null", "w", stderr); // the failures' words
                // The faulted run's own exit code is not judged, since a sync may well fail here;
                // only -2, a run that did not end, is wrong.
                return league::sync(f.dir);
            },
            plan);
        ASSERT_NE(run.exit_code, -2) << c.name() << ": the sync did not end";
        // This run has no fault plan, and everything below is checked after it, not after the
        // broken one.
        const Outcome next = sync(f);
        cases++;
        ASSERT_EQ(next.code, 0) << c.name() << "\n" << next.out;
        std::set<std::string> have;
        for (const league::Entry &e : f.state().table)
            have.insert(e.name);
        EXPECT_EQ(have, (std::set<std::string>{"ALICE", "BOB", "HUBBY"})) << c.name();
        EXPECT_FALSE(fs::exists(f.path("in/a.stk")) || fs::exists(f.path("in/b.stk"))) << c.name();
        EXPECT_EQ(spoolfault(f), "") << c.name();
        EXPECT_EQ(temporaries(f), "") << c.name();
        EXPECT_NE(f.text("LEAGUE.TXT").find("ALICE"), std::string::npos) << c.name();
        // One broken case is enough to report. Leaving by break still reaches the line that
        // restores the wait.
        if (HasFailure())
            break;
    }
    std::printf("%d cases: each call failed with EIO, ENOSPC, EACCES or crashed at\n", cases);
    league::busywaitms = 10000;
}

} // namespace
