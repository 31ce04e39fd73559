// "stakora league sync" on a door folder: what it takes, what it refuses and
// says so on standard error and in the log, what it hands to the mailer.
#include <functional>

#include <gtest/gtest.h>

#include "tests/league/league_fixture.h"

namespace {

namespace fs = std::filesystem;
using leaguetest::Champ;
using leaguetest::entry;
using leaguetest::Folder;
using leaguetest::packet;
using leaguetest::put;

using leaguetest::sync_board;
using leaguetest::SyncRun;

// A text as a quoted value of the log has it.
std::string in_log(const std::string &text)
{
    // For example, the league "Other League" is sought in the log as \"Other League\", each quote
    // with a backslash before it.
    std::string q;
    for (char c : text) {
        if (c == '"' || c == '\\')
            q += '\\';
        q += c;
    }
    return q;
}

// The packet files listed in a .flo, decoded.
std::vector<league::Packet> queued(const Folder &f, const std::string &flo)
{
    std::vector<league::Packet> out;
    std::stringstream in(f.text("outb/" + flo));
    std::string line;
    while (std::getline(in, line)) {
        // The caret is the mailer's mark for a file to be deleted once it is sent; the rest of the
        // line is the path.
        EXPECT_EQ(line[0], '^') << line;
        league::Packet p;
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. A packet that
        // fails to decode is therefore still added, and the callers' checks run on it.
        EXPECT_EQ(league::decodepacket(leaguetest::slurp(line.substr(1)), p), "") << line;
        out.push_back(p);
    }
    return out;
}

TEST(Sync, AMemberSendsItsChampionsToTheHubOnceUntilTheyChange)
{
    Folder f("21:1/101");
    put(f.path("hiscore.dat"),
        leaguetest::hiscore({{5000, "ALICE", "12/24/2026"}, {4000, "BOB", "12/25/2026"}}));
    SyncRun r = sync_board(f);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The file is named after the hub's net and node in hex, four digits each: net 1 is 0001 and
    // node 100 is 0064.
    std::vector<league::Packet> sent = queued(f, "00010064.flo");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].entries.size(), 2u);
    EXPECT_EQ(sent[0].entries[0].name, "ALICE");
    EXPECT_EQ(sent[0].entries[0].board, "21:1/101");
    EXPECT_EQ(sent[0].entries[0].boardname, "Board 21:1/101");
    EXPECT_NE(f.text("LEAGUE.TXT").find("ALICE"), std::string::npos);
    EXPECT_NE(f.text("LEAGUE.ANS").find("Board 21:1/101"), std::string::npos);

    EXPECT_EQ(sync_board(f).counts.sent, 0); // nothing new
    // CAROL comes in and BOB drops out, so the board's list differs from the one already sent and
    // a new packet is due.
    put(f.path("hiscore.dat"),
        leaguetest::hiscore({{6000, "CAROL", "12/25/2026"}, {5000, "ALICE", "12/24/2026"}}));
    ASSERT_EQ(sync_board(f).counts.sent, 1);
    // The mailer has not sent the first yet: the newer takes its place.
    std::vector<league::Packet> now = queued(f, "00010064.flo");
    ASSERT_EQ(now.size(), 1u);
    // A receiver drops a packet whose serial is not newer than the last one taken, so a
    // replacement has to carry a higher one.
    EXPECT_GT(now[0].serial, sent[0].serial);
    EXPECT_EQ(now[0].entries[0].name, "CAROL");
    size_t waiting = 0;
    // The folder's name holds the hub's whole address in hex: zone 21 is 0015, net 1 is 0001, node
    // 100 is 0064, and the point is 0000.
    for (const auto &e : fs::directory_iterator(f.path("league.out/001500010064.0000")))
        waiting += e.is_regular_file();
    EXPECT_EQ(waiting, 1u); // the first one's file gone with its line
}

TEST(Sync, TheHubTakesAMembersPacketAndSendsTheTableToEveryMember)
{
    Folder f("21:1/100");
    put(f.path("hiscore.dat"), leaguetest::hiscore({{3000, "HUBBY", "12/20/2026"}}));
    // The hub's own 3000 and the member's 5000 have to meet in one table, so the same run must
    // read the inbound folder before it writes its packets.
    put(f.path("in/a.stk"),
        league::encodepacket(packet("21:1/101", {entry("21:1/101", "ALICE", 5000)})));
    SyncRun r = sync_board(f);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.counts.taken, 1);
    // A taken packet is removed from the inbound folder, so the next run does not meet it again.
    EXPECT_FALSE(fs::exists(f.path("in/a.stk")));
    // 0065 and 0066 are nodes 101 and 102 in hex. Board 101 gets the merged table as well, its own
    // entry included.
    for (const char *flo : {"00010065.flo", "00010066.flo"}) {
        std::vector<league::Packet> sent = queued(f, flo);
        ASSERT_EQ(sent.size(), 1u) << flo;
        ASSERT_EQ(sent[0].entries.size(), 2u);
        EXPECT_EQ(sent[0].entries[0].name, "ALICE");
        EXPECT_EQ(sent[0].entries[1].name, "HUBBY");
    }
    EXPECT_NE(f.text("league.log").find("taken from 21:1/101"), std::string::npos);
}

TEST(Sync, AMemberBelievesTheHubForOtherBoards)
{
    Folder f("21:1/102");
    // The sender is the hub, so an entry of 21:1/101 is accepted here; the same mixture coming
    // from a plain member is refused in the cases below.
    put(f.path("in/a.stk"),
        league::encodepacket(packet(
            "21:1/100", {entry("21:1/101", "ALICE", 5000), entry("21:1/100", "HUBBY", 3000)})));
    ASSERT_EQ(sync_board(f).code, 0);
    ASSERT_EQ(f.state().table.size(), 2u);
    EXPECT_NE(f.text("LEAGUE.TXT").find("Board 21:1/101"), std::string::npos);
}

struct Refusal {
    const char *name;
    const char *board; // the folder's board
    std::function<std::string()> bytes;
    // Part of the reason, looked for as it stands on standard error and with its quotes escaped in
    // the log.
    const char *says;
};

void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

const Refusal kRefusals[] = {
    {"another_league", "21:1/100",
     [] {
         return league::encodepacket(
             packet("21:1/101", {entry("21:1/101", "A", 1)}, 100, "Other League"));
     },
     "for the league \"Other League\", not \"Test League\""},
    {"not_a_member", "21:1/100",
     [] { return league::encodepacket(packet("21:1/199", {entry("21:1/199", "A", 1)})); },
     "from 21:1/199, which is not a member of the league"},
    {"a_member_for_another_board", "21:1/100",
     [] {
         // The first entry is the sender's own and in order. The second alone must sink the whole
         // packet, so A may not reach the table either.
         return league::encodepacket(
             packet("21:1/101", {entry("21:1/101", "A", 1), entry("21:1/102", "FORGED", 999999)}));
     },
     "member 21:1/101 sent an entry of board 21:1/102"},
    {"a_member_under_another_name", "21:1/100",
     [] {
         league::Packet p = packet("21:1/101", {entry("21:1/101", "A", 1)});
         p.entries[0].boardname = "Hub Central";
         // The id is made to fit the new name, so the packet decodes and the refusal comes from
         // the check on who may send what.
         p.entries[0].id = league::entryid(p.entries[0]);
         return league::encodepacket(p);
     },
     "only the hub sends other boards' entries"},
    {"a_member_under_the_hubs_name", "21:1/100",
     [] {
         league::Packet p = packet("21:1/101", {entry("21:1/101", "A", 1)});
         // The packet and its entry change name together. Otherwise the mismatch between them
         // would be the fault, and not the use of the hub's name.
         p.boardname = p.entries[0].boardname = "Board 21:1/100";
         p.entries[0].id = league::entryid(p.entries[0]);
         return league::encodepacket(p);
     },
     "calls itself \"Board 21:1/100\", the hub's name"},
    {"a_member_under_a_known_boards_name", "21:1/100",
     [] {
         league::Packet p = packet("21:1/101", {entry("21:1/101", "A", 1)});
         // This relies on the first sync in the test body, which puts an entry of 21:1/102 in the
         // hub's table.
         p.boardname = p.entries[0].boardname = "Board 21:1/102"; // the table's KEPT entry
         p.entries[0].id = league::entryid(p.entries[0]);
         return league::encodepacket(p);
     },
     "the name of 21:1/102"},
    {"from_this_board_itself", "21:1/100",
     [] { return league::encodepacket(packet("21:1/100", {entry("21:1/100", "A", 1)})); },
     "from this board's own address"},
    {"a_member_from_another_member", "21:1/102",
     [] { return league::encodepacket(packet("21:1/101", {entry("21:1/101", "A", 1)})); },
     "which is not the league's hub 21:1/100"},
    {"damaged", "21:1/100",
     [] {
         std::string b = league::encodepacket(packet("21:1/101", {entry("21:1/101", "A", 1)}));
         // Flips the lowest bit of the next to last checksum digit, a 4 to a 5 for instance. The
         // last byte is the newline and the body stays intact.
         b[b.size() - 3] ^= 1;
         return b;
     },
     "bad checksum"},
};

class Refused : public ::testing::TestWithParam<Refusal> {};

// Runs three syncs: one to fill the table from a good packet, one with the bad packet beside that
// state, and one to see that the bad packet is not read again.
TEST_P(Refused, ChangesNothingAndSaysWhy)
{
    Folder f(GetParam().board);
    // The seed must come from someone the folder's board accepts: member 102 when it is the hub,
    // the hub otherwise. Its serial of 5 lies below the 100 of the bad packets, so none of those
    // can be passed over as merely old.
    put(f.path("in/x.stk"),
        league::encodepacket(
            packet(GetParam().board == std::string("21:1/100") ? "21:1/102" : "21:1/100",
                   {entry("21:1/102", "KEPT", 77)}, 5)));
    ASSERT_EQ(sync_board(f).code, 0);
    // Taken after the first sync, so that only what the bad packet brings about can show up as a
    // difference.
    const std::string table = f.text(league::tablename), bulletin = f.text("LEAGUE.TXT");
    // The hub queues for its members and a member queues for the hub; joining both files lets one
    // comparison serve either kind of folder.
    const std::string flos = f.text("outb/00010064.flo") + f.text("outb/00010065.flo");

    put(f.path("in/bad.stk"), GetParam().bytes());
    SyncRun r = sync_board(f);
    // A refused packet does not make the run fail; the exit code stays 0 and the refusal shows in
    // the count and the messages.
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.counts.refused, 1);
    EXPECT_NE(r.err.find("in/bad.stk: refused: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    EXPECT_NE(f.text("league.log").find(in_log(GetParam().says)), std::string::npos)
        << f.text("league.log");
    EXPECT_NE(f.text("league.log").find(" event=error message=\"league: "), std::string::npos);
    EXPECT_EQ(f.text(league::tablename), table);
    EXPECT_EQ(f.text("LEAGUE.TXT"), bulletin);
    EXPECT_EQ(f.text("outb/00010064.flo") + f.text("outb/00010065.flo"), flos);
    EXPECT_TRUE(fs::exists(f.path("in/bad.stk.bad"))); // kept for the sysop, not read again
    EXPECT_EQ(sync_board(f).counts.refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Packets, Refused, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Sync, ADuplicateOrOlderPacketChangesNothing)
{
    Folder f("21:1/100");
    // Makes packets of one board that differ only in serial and score.
    auto from101 = [](uint64_t serial, uint32_t score) {
        return league::encodepacket(packet("21:1/101", {entry("21:1/101", "A", score)}, serial));
    };
    put(f.path("in/1.stk"), from101(50, 500));
    ASSERT_EQ(sync_board(f).counts.taken, 1);
    const std::string table = f.text(league::tablename);
    put(f.path("in/2.stk"), from101(50, 500)); // again
    // Its 999 would rank above the stored 500, so an unchanged table shows that the serial decides
    // and not the score.
    put(f.path("in/3.stk"), from101(40, 999)); // an older state, late
    SyncRun r = sync_board(f);
    EXPECT_EQ(r.counts.stale, 2);
    EXPECT_EQ(r.counts.taken, 0);
    // With the table unchanged there is nothing new for the members, so no packet is queued.
    EXPECT_EQ(r.counts.sent, 0);
    EXPECT_EQ(f.text(league::tablename), table);
    EXPECT_NE(f.text("league.log").find("duplicate or stale, nothing changed"), std::string::npos);
}

TEST(Sync, APacketInTheNonSecureInboundIsNeverRead)
{
    Folder f("21:1/100");
    // Sender, entry and league are all in order; only the folder it lies in keeps the packet out.
    put(f.path("innon/x.stk"),
        league::encodepacket(packet("21:1/101", {entry("21:1/101", "SNEAKY", 99999)})));
    SyncRun r = sync_board(f);
    ASSERT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("innon/x.stk: a league packet in the non-secure inbound"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(f.state().table.empty());
    EXPECT_TRUE(fs::exists(f.path("innon/x.stk"))); // the mailer's folder, left as it is
}

TEST(Sync, WithoutAMembershipFileNothingHappens)
{
    Folder f("21:1/101");
    // The fixture's folder comes with a membership file; removing it turns the board into one
    // without a league.
    fs::remove(f.path("league.cfg"));
    // Not a packet at all, so reading it would lead to a refusal. An empty standard error and the
    // file still under its own name show that it was left alone.
    put(f.path("in/a.stk"), "whatever");
    SyncRun r = sync_board(f);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(f.path("in/a.stk")));
    EXPECT_FALSE(fs::exists(f.path(league::tablename)));
    EXPECT_FALSE(fs::exists(f.path("LEAGUE.TXT")));
}

TEST(Sync, ALeagueLockHeldElsewhereLeavesEverything)
{
    Folder f("21:1/100");
    put(f.path("in/a.stk"),
        league::encodepacket(packet("21:1/101", {entry("21:1/101", "ALICE", 5000)})));
    league::StateLock other(f.path(league::tablename), 0);
    // If the lock were not held here, the sync would go ahead and the test would prove nothing.
    ASSERT_TRUE(other.held());
    const int was = league::lockwaitms;
    // A short wait keeps the test quick. The setting is a global shared with the other tests, so
    // it is put back straight after the run, before any check.
    league::lockwaitms = 50;
    SyncRun r = sync_board(f);
    league::lockwaitms = was;
    // Unlike a refused packet, a lock that stays taken ends the run with code 1; the packet is
    // still there for a later run.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("the league's lock stays taken; nothing done"), std::string::npos);
    EXPECT_TRUE(fs::exists(f.path("in/a.stk")));
}

TEST(Sync, AnEntryOfHiscoreDatThatCannotTravelStaysHome)
{
    Folder f("21:1/101");
    // BOB's date has the ten characters of a real one but is no MM/DD/YYYY. Only his entry stays
    // behind, and ALICE's is still sent.
    put(f.path("hiscore.dat"),
        leaguetest::hiscore({{5000, "ALICE", "12/24/2026"}, {4000, "BOB", "garbage!!!"}}));
    ASSERT_EQ(sync_board(f).code, 0);
    std::vector<league::Packet> sent = queued(f, "00010064.flo");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].entries.size(), 1u);
    // The log counts entries from one, so BOB, second in the file, is entry 2.
    EXPECT_NE(f.text("league.log").find("entry 2 left out of the league"), std::string::npos);
}

} // namespace

namespace {

// The hub reads north's packets in the folder of north's link alone (binkd's
// ibox): only there, and nobody else's there.
TEST(Sync, APacketFromALinkWithItsOwnFolderCountsOnlyThere)
{
    Folder f("21:1/100");
    fs::create_directories(f.path("in101"));
    std::string cfg = f.text("league.cfg");
    // 15 is the length of "member 21:1/101". The added word names the folder that belongs to this
    // member's link; 21:1/102 gets none and keeps to the common inbound.
    cfg.replace(cfg.find("member 21:1/101"), 15, "member 21:1/101 in101");
    put(f.path("league.cfg"), cfg);
    auto from = [](const char *board, uint32_t score) {
        return league::encodepacket(packet(board, {entry(board, "P", score)}, 100));
    };
    // Both packets are sound in themselves and lie in the wrong place: 101's in the common folder,
    // 102's in the folder of 101's link.
    put(f.path("in/a.stk"), from("21:1/101", 500));
    put(f.path("in101/b.stk"), from("21:1/102", 600));
    SyncRun r = sync_board(f);
    EXPECT_EQ(r.counts.refused, 2);
    EXPECT_NE(r.err.find("in/a.stk: refused: from 21:1/101, whose packets come only in its "
                         "link's folder " +
                         f.path("in101")),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("in101/b.stk: refused: from 21:1/102, but it came in the inbound folder "
                         "of 21:1/101's link"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(f.state().table.empty());
    // These carry the same serial, 100, as the two refused before. They are taken only because a
    // refusal does not count as having seen that serial; otherwise both would be stale.
    put(f.path("in101/c.stk"), from("21:1/101", 700));
    put(f.path("in/d.stk"), from("21:1/102", 800));
    r = sync_board(f);
    EXPECT_EQ(r.counts.taken, 2) << r.err;
    EXPECT_EQ(f.state().table.size(), 2u);
}

} // namespace
