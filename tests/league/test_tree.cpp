// A league as a tree, synced in this process: a top hub, two regional hubs,
// four boards, the mailer played by the test (each .flo's files carried to
// the destination's inbound). What travels where, what each tier may say,
// a hub started again from nothing, and the tree's files after a crash at
// every call of a sync.
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

#include "platform/files/fault.h"
#include "tests/league/league_fixture.h"
#include "tests/support/file_faults.h"

namespace {

namespace fs = std::filesystem;
using leaguetest::entry;
using leaguetest::Folder;
using leaguetest::packet;
using leaguetest::put;

using leaguetest::sync_board;
using leaguetest::SyncRun;

// Checks how score entries spread between boards whose only link is the files in their folders.
// Scores enter as a board's hiscore.dat; a sync turns them into table entries and queues packets,
// a carry moves the packets to the destination's inbound, and the next sync there takes them in.
// Nothing moves by itself, so the order of syncs and carries in a test decides how far an entry
// has come. The tier cases skip the mailer and drop a packet straight into one inbound, and the
// serial test uses a single hub outside the tree.
const char kTop[] = "21:1/100";
const std::vector<std::string> kRegionals = {"21:1/200", "21:1/300"};
const std::map<std::string, std::vector<std::string>> kRegions = {
    {"21:1/200", {"21:1/201", "21:1/202"}}, {"21:1/300", {"21:1/301", "21:1/302"}}};

// The membership file of `address` in the tree above.
std::string treecfg(const std::string &address)
{
    // These lines are common to all tiers; the branches below add only the role. 21:1/201, for
    // example, ends with "tier board" and "hub 21:1/200".
    std::string t = "league Test League\naddress " + address + "\nboard Board " + address +
                    "\noutbound outb\ninbound in\nunsecure innon\n";
    if (address == kTop) {
        t += "tier top\nhub self\n";
        for (const auto &[hub, boards] : kRegions) {
            // The region line names the regional hub first and then its boards: "region 21:1/200
            // 21:1/201 21:1/202".
            t += "member " + hub + "\nregion " + hub;
            for (const std::string &b : boards)
                t += " " + b;
            t += "\n";
        }
    } else if (kRegions.count(address)) {
        t += "tier regional\nhub " + std::string(kTop) + "\n";
        for (const std::string &b : kRegions.at(address))
            t += "member " + b + "\n";
    } else {
        for (const auto &[hub, boards] : kRegions)
            if (std::find(boards.begin(), boards.end(), address) != boards.end())
                t += "tier board\nhub " + hub + "\n";
    }
    return t;
}

league::Address addr(const std::string &text)
{
    league::Address a;
    league::parseaddress(text, a);
    return a;
}

// The name is net and node as four hex digits each, without the zone: 21:1/200 gives
// "outb/000100c8.flo", because 200 is 0xc8.
std::string flo(const std::string &to)
{
    char name[32];
    std::snprintf(name, sizeof name, "outb/%04x%04x.flo", addr(to).net, addr(to).node);
    return name;
}

class Tree : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<std::string> all = {kTop};
        for (const auto &[hub, boards] : kRegions) {
            all.push_back(hub);
            all.insert(all.end(), boards.begin(), boards.end());
        }
        for (const std::string &a : all) {
            // Here `boards` is the fixture's map again; in the loop above the name stood for one
            // region's list.
            boards[a] = std::make_unique<Folder>(a);
            put(boards[a]->path("league.cfg"), treecfg(a));
        }
    }

    // Uses the map's at(), so a mistyped address throws instead of adding an empty entry to the
    // tree.
    Folder &at(const std::string &a) { return *boards.at(a); }

    // The mailer: every queued file goes to its destination's inbound.
    // The count of files carried.
    int carry()
    {
        int n = 0;
        // Tries each ordered pair of boards, since a .flo's name tells only the destination; the
        // sender is the board whose folder holds it.
        for (auto &[from, f] : boards)
            for (auto &[to, g] : boards) {
                const std::string path = f->path(flo(to));
                std::stringstream in(leaguetest::slurp(path));
                std::string line;
                while (std::getline(in, line)) {
                    // The first character of a .flo line is a prefix, not part of the path. The
                    // rest is used as it stands, without the sender's folder in front.
                    const std::string file = line.substr(1);
                    fs::copy_file(file, g->path("in/" + fs::path(file).filename().string()),
                                  fs::copy_options::overwrite_existing);
                    fs::remove(file);
                    n++;
                }
                // The list goes once its files are delivered; left behind, it would make the next
                // carry look for files already removed.
                fs::remove(path);
            }
        return n;
    }

    // One poll: every board syncs, then the mailer carries what they queued.
    int poll()
    {
        // All boards sync before anything is carried, so a packet queued in this poll is read in
        // the next one at the earliest. That is why an entry crosses one link a poll.
        for (auto &[a, f] : boards)
            EXPECT_EQ(sync_board(*f).code, 0) << a << "\n" << sync_board(*f).err;
        return carry();
    }

    // Matches the name alone, not the board or score, so a test that follows one entry needs a
    // player name used nowhere else.
    bool everyboardhas(const std::string &player)
    {
        for (auto &[a, f] : boards) {
            bool found = false;
            for (const league::Entry &e : f->state().table)
                found = found || e.name == player;
            if (!found)
                return false;
        }
        return true;
    }

    // Polls until every board's table holds `player`; the polls it took.
    int pollsuntil(const std::string &player, int most = 10)
    {
        // Polls before it looks, so the result is at least 1 even when the player is already
        // everywhere; -1 means `most` polls were not enough.
        for (int n = 1; n <= most; n++) {
            poll();
            if (everyboardhas(player))
                return n;
        }
        return -1;
    }

    std::map<std::string, std::unique_ptr<Folder>> boards;
};

TEST_F(Tree, AGameOnABoardReachesEveryBoard)
{
    put(at("21:1/301").path("hiscore.dat"), leaguetest::hiscore({{5000, "LEAF", "12/24/2026"}}));
    // The board's own sync, then up two links and down two: a poll a link.
    EXPECT_EQ(pollsuntil("LEAF"), 5);
    put(at("21:1/200").path("hiscore.dat"),
        leaguetest::hiscore({{6000, "REGIONAL", "12/24/2026"}}));
    put(at(kTop).path("hiscore.dat"), leaguetest::hiscore({{7000, "TOP", "12/24/2026"}}));
    EXPECT_GE(pollsuntil("REGIONAL"), 1);
    EXPECT_GE(pollsuntil("TOP"), 1);
    // One more poll, so that packets carried at the end of the last one are taken before the
    // tables are compared.
    poll();
    const std::vector<league::Entry> table = at(kTop).state().table;
    ASSERT_EQ(table.size(), 3u);
    for (auto &[a, f] : boards) {
        // Compares whole vectors, so the boards must agree on the order of entries as well as on
        // their content.
        EXPECT_EQ(f->state().table, table) << a;
        EXPECT_NE(f->text("LEAGUE.TXT").find("Board 21:1/301 (21:1/301)"), std::string::npos);
    }
    // Quiet now: nothing more to carry.
    EXPECT_EQ(poll(), 0);
}

TEST_F(Tree, ARegionalHubSendsUpOnlyItsRegion)
{
    put(at("21:1/201").path("hiscore.dat"), leaguetest::hiscore({{5000, "WEST", "12/24/2026"}}));
    put(at("21:1/301").path("hiscore.dat"), leaguetest::hiscore({{4000, "EAST", "12/24/2026"}}));
    // WEST has to reach 21:1/300 first: only a hub that holds another region's entry can show that
    // it keeps it out of what it sends up.
    ASSERT_GT(pollsuntil("WEST"), 0);
    ASSERT_TRUE(everyboardhas("EAST"));
    put(at("21:1/301").path("hiscore.dat"), leaguetest::hiscore({{4500, "EAST2", "12/24/2026"}}));
    // Stepped by hand instead of by poll(), which would carry the hub's packet away before it can
    // be read from the outbound.
    sync_board(at("21:1/301"));
    carry();
    sync_board(at("21:1/300"));
    league::Packet up;
    const std::string queued = at("21:1/300").text(flo(kTop));
    ASSERT_FALSE(queued.empty());
    // Cuts the prefix character and the closing newline from the .flo text, which works because a
    // single file is queued. An empty string from decodepacket means success.
    ASSERT_EQ(league::decodepacket(leaguetest::slurp(queued.substr(1, queued.size() - 2)), up), "");
    for (const league::Entry &e : up.entries)
        EXPECT_TRUE(e.board == "21:1/301" || e.board == "21:1/302" || e.board == "21:1/300")
            << e.board;
    // Without this an empty packet would pass the loop above unchecked.
    EXPECT_FALSE(up.entries.empty());
}

struct TierCase {
    const char *name;
    const char *board;                      // the board that takes the packet
    // A function, so the packet is built when the test runs and not while the table is
    // initialised.
    std::function<league::Packet()> packet; // what comes in
    const char *says;                       // "" when taken
};

// Found by GoogleTest when it prints a parameter, so that a failure shows the case's name.
void PrintTo(const TierCase &c, std::ostream *os) { *os << c.name; }

league::Entry boardentry(const std::string &board, const std::string &name, uint32_t score)
{
    return entry(board, name, score);
}

// An entry no game gives: a level above the highest.
league::Entry impossible(const std::string &board)
{
    league::Entry e = entry(board, "CHEAT", 4000);
    e.level = 200;
    // The id is worked out again after the level is changed, so that it fits the altered entry and
    // the level is what gets the packet refused.
    e.id = league::entryid(e);
    return e;
}

// Each refusal pairs a sender with an entry it may not send, or an entry no game can give with a
// sender otherwise entitled to send it. The last case shows that even the top, which may speak for
// every board, is held to what a game can give.
const TierCase kTierCases[] = {
    {"regional_for_its_region", kTop,
     [] {
         return packet("21:1/200", {boardentry("21:1/200", "R", 10), boardentry("21:1/201", "W", 9),
                                    boardentry("21:1/202", "W2", 8)});
     },
     ""},
    {"regional_for_a_board_outside_its_region", kTop,
     [] {
         // One entry is in the region and one is not; the table must stay empty, so the good entry
         // is not taken either.
         return packet("21:1/200",
                       {boardentry("21:1/200", "R", 10), boardentry("21:1/301", "FORGED", 9)});
     },
     "regional hub 21:1/200 sent an entry of board 21:1/301 (\"Board 21:1/301\"), which is not in "
     "its region"},
    {"regional_for_the_top", kTop,
     [] { return packet("21:1/200", {boardentry("21:1/100", "FORGED", 9)}); },
     "which is not in its region"},
    {"board_for_its_neighbour", "21:1/200",
     [] { return packet("21:1/201", {boardentry("21:1/202", "FORGED", 9)}); },
     "member 21:1/201 sent an entry of board 21:1/202"},
    {"board_of_another_region", "21:1/200",
     [] { return packet("21:1/301", {boardentry("21:1/301", "A", 9)}); },
     "from 21:1/301, which is neither a member of this regional hub nor its hub 21:1/100"},
    {"top_for_everyone", "21:1/200",
     [] {
         return packet(kTop, {boardentry("21:1/301", "E", 10), boardentry("21:1/201", "W", 9)});
     },
     ""},
    {"regional_to_a_board_for_everyone", "21:1/201",
     [] { return packet("21:1/200", {boardentry("21:1/302", "E", 10)}); }, ""},
    {"impossible_from_a_board", "21:1/200",
     [] { return packet("21:1/201", {impossible("21:1/201")}); },
     "a forgery: the entry of CHEAT on board 21:1/201 (\"Board 21:1/201\") is none a game can "
     "give: level 200 is above the game's highest, 10"},
    {"impossible_from_a_regional_hub", kTop,
     [] {
         league::Entry e = entry("21:1/202", "CHEAT", 4294967295u);
         // Level 10 is the highest allowed and 21:1/202 is in the sender's region, so only the
         // score is left to refuse.
         e.level = 10;
         e.rows = 100;
         e.id = league::entryid(e);
         return packet("21:1/200", {e});
     },
     "score 4294967295 is more than level 10 and 100 rows can give"},
    {"impossible_from_the_top", "21:1/300", [] { return packet(kTop, {impossible("21:1/201")}); },
     "is none a game can give"},
};

class Tiers : public Tree, public ::testing::WithParamInterface<TierCase> {};

TEST_P(Tiers, EachLinkSpeaksOnlyForItsOwn)
{
    const TierCase &c = GetParam();
    Folder &f = at(c.board);
    const league::Packet p = c.packet();
    put(f.path("in/p.stk"), league::encodepacket(p));
    SyncRun r = sync_board(f);
    // A refused packet is not a failed sync: the exit code stays 0 and the refusal shows in the
    // counts and the error text.
    ASSERT_EQ(r.code, 0) << r.err;
    if (*c.says == 0) {
        EXPECT_EQ(r.counts.taken, 1) << r.err;
        // The table starts empty, so its size is exactly the number of entries taken from the
        // packet.
        EXPECT_EQ(f.state().table.size(), p.entries.size());
    } else {
        EXPECT_EQ(r.counts.refused, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(f.state().table.empty());
        EXPECT_TRUE(fs::exists(f.path("in/p.stk.bad")));
    }
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Packets, Tiers, ::testing::ValuesIn(kTierCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The top hub loses league.dat and starts again: its new epoch makes every
// member send at once, and it holds the whole league again two polls later.
TEST_F(Tree, ATopHubStartedAgainFromNothingIsWholeWithinTwoPolls)
{
    int n = 0;
    for (const auto &[hub, region] : kRegions)
        for (const std::string &b : region)
            put(at(b).path("hiscore.dat"),
                leaguetest::hiscore(
                    {{static_cast<uint32_t>(3000 + 100 * ++n), "P", "12/24/2026"}}));
    ASSERT_GT(pollsuntil("P"), 0);
    // The wait above ends once each table holds any one of the four P entries; these polls let the
    // rest arrive and the traffic settle.
    for (int i = 0; i < 3; i++)
        poll();
    const std::vector<league::Entry> whole = at(kTop).state().table;
    ASSERT_EQ(whole.size(), 4u);
    const std::string epoch = at(kTop).state().epoch;
    fs::remove(at(kTop).path(league::tablename));
    // Only the top syncs here, so it starts over with nothing in its inbound and its table is
    // still empty below.
    ASSERT_EQ(sync_board(at(kTop)).code, 0);
    EXPECT_NE(at(kTop).state().epoch, epoch);
    EXPECT_TRUE(at(kTop).state().table.empty());
    // Poll 1: the top's packets reach the regional hubs, which send at once;
    // poll 2: theirs reach the top.
    carry();
    // The top syncs first in a poll, before the regional hubs have answered, so their packets are
    // read only in the second poll.
    poll();
    EXPECT_NE(at("21:1/200").text("league.log").find("started again from nothing"),
              std::string::npos);
    poll();
    EXPECT_EQ(sync_board(at(kTop)).code, 0);
    EXPECT_EQ(at(kTop).state().table, whole);
}

// A sync's serials follow its clock, never running ahead of it, whatever
// the number of members.
TEST(Serials, NeverRunAheadOfTheClock)
{
    Folder f("21:1/100");
    std::string cfg = "league Test League\naddress 21:1/100\nboard Hub\nhub self\noutbound "
                      "outb\ninbound in\n";
    // With 50 packets a sync, a serial raised by one for each member could pass a millisecond
    // clock whenever the sync took less than 50 ms.
    for (int m = 1; m <= 50; m++)
        cfg += "member 21:2/" + std::to_string(m) + "\n";
    put(f.path("league.cfg"), cfg);
    uint64_t last = 0;
    for (int round = 0; round < 5; round++) {
        // A new score each round, 1000 to 1004, gives the hub something to send to all 50 members
        // every time.
        put(f.path("hiscore.dat"),
            leaguetest::hiscore({{static_cast<uint32_t>(1000 + round), "P", "12/24/2026"}}));
        ASSERT_EQ(sync_board(f).counts.sent, 50);
        const uint64_t serial = f.state().serial;
        // Read after the sync, so a serial that follows the clock cannot be above it.
        const uint64_t now =
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
        EXPECT_GT(serial, last);
        EXPECT_LE(serial, now);
        last = serial;
    }
}

} // namespace
