// The league's files beside the game's: hiscore.dat read under the game's
// lock, the mailer's outbound under its busy flag, the membership file.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "platform/files/crc32.h"
#include "tests/league/league_fixture.h"

namespace {

namespace fs = std::filesystem;
using leaguetest::Folder;
using leaguetest::put;

// Each test builds a Folder, a temporary door folder with a working league.cfg, lays files in it
// by hand, and then calls one league function in process and looks at what it returned and what
// lies on disk. The helper here turns the folder's league.cfg into the Membership that the reading
// and sending calls take. The Champions tests read scores from hiscore.dat and its journal, the
// Outbound tests send through the mailer's .flo and .bsy files, and the Membership tests read
// right and wrong configurations. Nothing carries over between tests, since each Folder has its
// own path and removes itself.
league::Membership membership(const Folder &f)
{
    league::Membership m;
    std::string error;
    EXPECT_EQ(league::readmembership(f.dir, f.path("league.cfg"), m, error), 1) << error;
    return m;
}

TEST(Champions, AreTheEntriesInUseOfHiscoreDat)
{
    Folder f("21:1/101");
    // The file holds three records, as hiscore() appends an empty one; the size of 2 below shows
    // that the empty record is not taken for a champion.
    put(f.path("hiscore.dat"),
        leaguetest::hiscore({{5000, "ALICE", "12/24/2026"}, {4000, "BOB", "12/25/2026"}}));
    std::vector<league::Entry> got;
    std::string error;
    ASSERT_TRUE(league::readchampions(f.dir, membership(f), got, error)) << error;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].name, "BOB");
    EXPECT_EQ(got[1].score, 4000u);
    // Rows 12 and level 3 are what hiscore() writes into every record, so they show that these two
    // fields are not swapped.
    EXPECT_EQ(got[1].rows, 12u);
    EXPECT_EQ(got[1].level, 3u);
    EXPECT_EQ(got[1].board, "21:1/101");
    EXPECT_EQ(got[1].id, league::entryid(got[1]));
    fs::remove(f.path("hiscore.dat"));
    // A missing table is no error. The vector still holds two entries from the call before, so
    // this also shows that readchampions clears it.
    ASSERT_TRUE(league::readchampions(f.dir, membership(f), got, error));
    EXPECT_TRUE(got.empty());
}

// A journal entry file as a node writes it at a game's end.
std::string journal_entry(unsigned score, const char *name, const char *date, bool damaged = false)
{
    // The layout is an 8-byte marker, one record and a 4-byte checksum. The substr drops the empty
    // record that hiscore() appends.
    std::string bytes =
        "STKRJNL1" + leaguetest::hiscore({{score, name, date}}).substr(0, hiscrec_size);
    // The checksum covers the marker as well as the record, so it is taken after both are joined.
    uint32_t c = files::crc32_of(bytes.data(), bytes.size());
    // One flipped bit keeps the length, marker and record right, so that only the checksum can
    // give the damage away.
    if (damaged)
        c ^= 1;
    // The low byte goes first whatever the host's byte order: 0x11223344 is written as 44 33 22
    // 11.
    for (int i = 0; i < 4; i++)
        bytes += static_cast<char>(c >> (8 * i));
    return bytes;
}

// Entries no node has merged yet count too; one merged but not yet removed
// from the journal counts once, and a damaged or unfinished file not at all.
TEST(Champions, TheJournalsEntriesJoinTheTables)
{
    Folder f("21:1/101");
    put(f.path("hiscore.dat"), leaguetest::hiscore({{5000, "ALICE", "12/24/2026"}}));
    fs::create_directories(f.path("hiscore.jnl"));
    put(f.path("hiscore.jnl/1-bob.ent"), journal_entry(4000, "BOB", "12/25/2026"));
    // Score, name and date equal those of the table's record, which makes this the entry already
    // merged but not yet removed.
    put(f.path("hiscore.jnl/2-alice.ent"), journal_entry(5000, "ALICE", "12/24/2026"));
    put(f.path("hiscore.jnl/3-carol.ent"), journal_entry(3000, "CAROL", "12/25/2026", true));
    // The cut leaves the marker whole, so the start of the file alone does not show that it is
    // unfinished.
    put(f.path("hiscore.jnl/4-dave.ent"), journal_entry(2000, "DAVE", "12/25/2026").substr(0, 30));
    std::vector<league::Entry> got;
    std::string error;
    ASSERT_TRUE(league::readchampions(f.dir, membership(f), got, error)) << error;
    std::string names;
    for (const league::Entry &e : got)
        names += e.name + " ";
    EXPECT_EQ(names, "ALICE BOB ");
    // ALICE now stands only in the journal, so her entry there, a duplicate until here, has to
    // count.
    fs::remove(f.path("hiscore.dat"));
    ASSERT_TRUE(league::readchampions(f.dir, membership(f), got, error)) << error;
    ASSERT_EQ(got.size(), 2u) << "without a table the journal's entries still count";
}

TEST(Champions, WaitForASaveUnderWay)
{
    Folder f("21:1/101");
    put(f.path("hiscore.dat"), leaguetest::hiscore({{5000, "ALICE", "12/24/2026"}}));
    // A node saving: the write lock on the table's bytes, as the game takes it.
    int fd = ::open(f.path("hiscore.dat").c_str(), O_RDWR);
    // The braces zero l_pid as well, which the kernel demands for this kind of lock; with another
    // value fcntl fails with EINVAL.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 600;
    // An F_OFD lock belongs to the open file, not to the process, so it also shuts out
    // readchampions, which opens the table in this same process. A plain F_SETLK lock would not
    // conflict here.
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    std::vector<league::Entry> got;
    std::string error;
    EXPECT_FALSE(league::readchampions(f.dir, membership(f), got, error, 50));
    EXPECT_NE(error.find("stays locked"), std::string::npos) << error;
    ::close(fd);
    // Closing the only descriptor released the lock, so the same call with the same short wait now
    // succeeds.
    EXPECT_TRUE(league::readchampions(f.dir, membership(f), got, error, 50)) << error;
    EXPECT_EQ(got.size(), 1u);
}

struct BsoCase {
    const char *to;
    const char *flo; // under the outbound's parent
};

class BsoNames : public ::testing::TestWithParam<BsoCase> {};

// Net and node are written as four hex digits each: 5020 is 139c and 999 is 03e7, which gives
// 139c03e7. The board's own zone 21 uses the plain outbound, zone 2 a folder with the suffix .002,
// and a point a .pnt folder named after its node.
TEST_P(BsoNames, FollowTheBinkleyStyleOutbound)
{
    Folder f("21:1/101");
    league::Address to;
    ASSERT_TRUE(league::parseaddress(GetParam().to, to));
    const std::string flo = league::flopath(membership(f), to);
    EXPECT_EQ(flo, f.dir + "/" + GetParam().flo);
    // The flag shares the .flo's folder and stem, for a point too; the 4 is the length of ".flo".
    EXPECT_EQ(league::bsypath(membership(f), to), flo.substr(0, flo.size() - 4) + ".bsy");
}

INSTANTIATE_TEST_SUITE_P(Outbound, BsoNames,
                         ::testing::Values(BsoCase{"21:1/100", "outb/00010064.flo"},
                                           BsoCase{"21:5020/999", "outb/139c03e7.flo"},
                                           BsoCase{"2:5020/999", "outb.002/139c03e7.flo"},
                                           BsoCase{"21:1/100.3", "outb/00010064.pnt/00000003.flo"}),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

// One packet waits for a destination: a newer one takes the place of the
// one not sent yet, the .flo's other lines stay, and what a killed sync
// left in the destination's spool folder goes.
TEST(Outbound, ANewPacketReplacesTheOneNotSentYet)
{
    Folder f("21:1/101");
    const league::Membership m = membership(f);
    // This line belongs to other mail for the same hub and has to survive both sends unchanged.
    put(f.path("outb/00010064.flo"), "^/var/spool/mail/0000abcd.pkt\n");
    ASSERT_EQ(league::sendfile(m, m.hub, "a.stk", "one"), "");
    // It is resolved only after the first send, because canonical throws on a path that does not
    // exist and Folder makes no league.out. In the name, 0015, 0001 and 0064 are zone 21, net 1
    // and node 100 in hex.
    const std::string spool = fs::canonical(f.path("league.out")).string() + "/001500010064.0000";
    put(spool + "/killed.stk", "left by a killed sync");
    put(spool + "/c.stk.tmp-99-0", "a killed sync's temporary");
    ASSERT_EQ(league::sendfile(m, m.hub, "b.stk", "two"), "");
    EXPECT_EQ(f.text("outb/00010064.flo"), "^/var/spool/mail/0000abcd.pkt\n^" + spool + "/b.stk\n");
    EXPECT_EQ(leaguetest::slurp(spool + "/b.stk"), "two");
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(spool))
        left.push_back(e.path().filename().string());
    // Comparing the whole listing shows that a.stk is gone too, not just its line in the .flo.
    EXPECT_EQ(left, std::vector<std::string>{"b.stk"});
    EXPECT_FALSE(fs::exists(f.path("outb/00010064.bsy")));
}

std::string host()
{
    // The zeroed buffer and the size less one keep the name terminated even when it is cut short.
    char name[256] = "";
    ::gethostname(name, sizeof name - 1);
    return name;
}

// A flag names its writer: one left by a process that is gone and older
// than the mailer's bound, or by a sync of this host that is gone, is taken
// over; a live writer's, or a young one of another, stays.
TEST(Outbound, AStaleFlagOfAGoneWriterIsTakenOver)
{
    struct Case {
        const char *name;
        std::string text;
        int age; // seconds
        bool taken;
    };
    // The child ends at once and is reaped by waitpid. Unreaped it would remain as a zombie, and
    // its number would still look like a live process.
    pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    // The first line of a flag is the writer's process number, the second may name a league sync
    // and its host. A number from another host proves nothing here, so that flag must wait for its
    // age; 3600 and 10 seconds lie on either side of the bound.
    const Case cases[] = {
        {"gone writer, old", std::to_string(gone) + "\n", 3600, true},
        {"no writer named, old", "", 3600, true},
        {"gone writer, young", std::to_string(gone) + "\n", 10, false},
        {"gone sync of this host, young",
         std::to_string(gone) + "\nstakora league sync " + host() + "\n", 0, true},
        {"gone sync of another host, young",
         std::to_string(gone) + "\nstakora league sync elsewhere\n", 0, false},
        {"live writer, old", std::to_string(::getpid()) + "\n", 3600, false},
    };
    for (const Case &c : cases) {
        Folder f("21:1/101");
        const league::Membership m = membership(f);
        const std::string bsy = f.path("outb/00010064.bsy");
        put(bsy, c.text);
        const auto when = fs::file_time_type::clock::now() - std::chrono::seconds(c.age);
        // The age is set through the file's modification time, after put, since writing would
        // renew it.
        fs::last_write_time(bsy, when);
        const std::string why = league::sendfile(m, m.hub, "a.stk", "one", 50);
        // An empty string means sent, so it must be empty exactly in the cases where the flag may
        // be taken.
        EXPECT_EQ(why.empty(), c.taken) << c.name << ": " << why;
        EXPECT_EQ(fs::exists(f.path("outb/00010064.flo")), c.taken) << c.name;
        EXPECT_EQ(fs::exists(bsy), !c.taken) << c.name; // ours removed, theirs kept
    }
}

TEST(Outbound, WhileTheMailerHoldsTheBusyFlagNothingIsLeft)
{
    Folder f("21:1/101");
    const league::Membership m = membership(f);
    // The text names no process and the file is brand new, so neither a gone writer nor age allows
    // a takeover.
    put(f.path("outb/00010064.bsy"), "binkd");
    const std::string why = league::sendfile(m, m.hub, "a.stk", "one", 50);
    EXPECT_NE(why.find("00010064.bsy stays"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(f.path("outb/00010064.flo")));
    EXPECT_FALSE(fs::exists(f.path("league.out/a.stk")));
    EXPECT_EQ(f.text("outb/00010064.bsy"), "binkd"); // the mailer's, not ours to take
}

struct CfgCase {
    const char *name;
    const char *text;
    const char *says;
};

// GoogleTest finds this by the argument's type; without it a failure would show the struct's raw
// bytes.
void PrintTo(const CfgCase &c, std::ostream *os) { *os << c.name; }

class WrongMembership : public ::testing::TestWithParam<CfgCase> {};

TEST_P(WrongMembership, IsNamed)
{
    Folder f("21:1/101");
    put(f.path("league.cfg"), GetParam().text);
    league::Membership m;
    std::string error;
    // The result has three values: 1 for a file that was read, 0 for no file and -1 for a wrong
    // one.
    EXPECT_EQ(league::readmembership(f.dir, f.path("league.cfg"), m, error), -1);
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

#define BASE "league L\nboard B\noutbound o\ninbound i\n"
INSTANTIATE_TEST_SUITE_P(
    Files, WrongMembership,
    ::testing::Values(
        CfgCase{"no_address", BASE "hub 21:1/100\n", "no address line"},
        CfgCase{"bad_address", BASE "address 21/1:100\nhub 21:1/100\n", "line 5: \"21/1:100\""},
        CfgCase{"no_hub", BASE "address 21:1/101\n", "no hub line"},
        CfgCase{"hub_without_members", BASE "address 21:1/100\nhub self\n", "no member lines"},
        CfgCase{"members_on_a_board",
                BASE "address 21:1/101\ntier board\nhub 21:1/100\nmember 21:1/102\n",
                "member lines on a board that is not a hub"},
        CfgCase{"top_tier_with_a_hub",
                BASE "address 21:1/101\ntier top\nhub 21:1/100\nmember 21:1/102\n",
                "tier top, but the hub line names 21:1/100"},
        CfgCase{"regional_without_members", BASE "address 21:1/101\ntier regional\nhub 21:1/100\n",
                "tier regional, but there are no member lines"},
        CfgCase{"key_twice", BASE "address 21:1/101\nhub 21:1/100\ninbound j\n",
                "line 7: key \"inbound\" given twice (first on line 4)"},
        CfgCase{"member_twice",
                BASE "address 21:1/100\nhub self\nmember 21:1/101\nmember 21:1/101\n",
                "member 21:1/101 given twice"},
        CfgCase{"region_of_no_member",
                BASE "address 21:1/100\nhub self\nmember 21:1/101\nregion 21:1/102 21:1/103\n",
                "region of 21:1/102, which has no member line"},
        CfgCase{"board_in_two_regions",
                BASE "address 21:1/100\nhub self\nmember 21:1/101\nmember 21:1/102\nregion "
                     "21:1/101 21:1/103\nregion 21:1/102 21:1/103\n",
                "board 21:1/103 of the region of 21:1/102 is already"},
        CfgCase{"unknown_key", BASE "address 21:1/101\nhub 21:1/100\npassword x\n",
                "unknown key \"password\""},
        CfgCase{"address_with_a_folder", BASE "address 21:1/101 in\nhub 21:1/100\n",
                "address takes no folder"},
        CfgCase{"long_board_name", "league L\nboard 0123456789012345678901234567890123456789\n",
                "1 to 39 characters"}),
    [](const auto &info) { return std::string(info.param.name); });
#undef BASE

TEST(Membership, ReadsAHubAndItsMembers)
{
    Folder f("21:1/100");
    // The odd spacing, the comment line and the @fidonet domain are deliberate input: the checks
    // below expect a trimmed name and plain addresses.
    put(f.path("league.cfg"),
        "# the hub\nleague  Test League \naddress 21:1/100@fidonet\n"
        "board Hub BBS\nhub self\nmember 21:1/101 /var/spool/in101\nmember 21:1/100\n"
        "member 21:2/7.1\noutbound /var/spool/outb\ninbound in\n");
    league::Membership m;
    std::string error;
    ASSERT_EQ(league::readmembership(f.dir, f.path("league.cfg"), m, error), 1) << error;
    EXPECT_EQ(m.league, "Test League");
    EXPECT_TRUE(m.ishub);
    ASSERT_EQ(m.members.size(), 2u); // its own line dropped
    EXPECT_EQ(league::addresstext(m.members[1].address), "21:2/7.1");
    EXPECT_EQ(m.members[0].inbox, "/var/spool/in101");
    EXPECT_EQ(m.members[1].inbox, "");
    EXPECT_EQ(m.outbound, "/var/spool/outb");
    // A relative folder is taken from the door folder, while the absolute outbound above stays as
    // written.
    EXPECT_EQ(m.inbound, f.dir + "/in");
    // No line sets the bulletin, so this is its default.
    EXPECT_EQ(m.bulletin, f.dir + "/LEAGUE.TXT");
    EXPECT_EQ(league::readmembership(f.dir, f.path("nothing.cfg"), m, error), 0);
}

} // namespace
