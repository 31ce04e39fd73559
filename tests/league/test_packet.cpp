// League packets: what encode writes decode takes back whole; every damage
// or breach of the format is named, and nothing of such a packet is taken.
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "tests/league/league_fixture.h"

namespace {

using leaguetest::entry;
using leaguetest::packet;

// Both entries belong to the sending board itself. The edits in the cases below search for these
// very texts and numbers (ALICE, 9000), so a change here has to be matched there.
league::Packet two_entries()
{
    return packet("21:1/101", {entry("21:1/101", "ALICE", 9000), entry("21:1/101", "BOB", 800)});
}

// The body of a packet with its checksum line recomputed after `edit`.
std::string resealed(std::string bytes, const std::function<void(std::string &)> &edit)
{
    // Cuts from the last "crc " to the end and leaves the body for `edit`. Bytes without such a
    // line would make erase throw, as rfind then gives npos.
    bytes.erase(bytes.rfind("crc "));
    edit(bytes);
    // Four characters of label, eight hex digits, a newline and the closing null come to 14 bytes,
    // so 24 hold the line.
    char crc[24];
    std::snprintf(crc, sizeof crc, "crc %08x\n", league::crc32(bytes));
    return bytes + crc;
}

void replace(std::string &s, const std::string &from, const std::string &to)
{
    // Changes the first occurrence only. When `from` is not there, find gives npos and replace
    // throws std::out_of_range, so a case whose pattern no longer fits the format fails instead of
    // testing an unedited packet.
    s.replace(s.find(from), from.size(), to);
}

TEST(Packet, DecodesWhatEncodeWrote)
{
    const league::Packet p = two_entries();
    const std::string bytes = league::encodepacket(p);
    league::Packet back;
    // An empty reason means the packet was taken; the comparisons below mean something only then,
    // hence ASSERT.
    ASSERT_EQ(league::decodepacket(bytes, back), "");
    EXPECT_EQ(back.league, p.league);
    EXPECT_EQ(back.from, p.from);
    EXPECT_EQ(back.boardname, p.boardname);
    EXPECT_EQ(back.serial, p.serial);
    EXPECT_EQ(back.epoch, p.epoch);
    EXPECT_EQ(back.entries, p.entries);
    // rfind limited to position 0 can match only at the very start, which makes this a test of how
    // the packet begins.
    EXPECT_EQ(bytes.rfind("STKLEAGUE 2\nleague Test League\nfrom 21:1/101\n", 0), 0u) << bytes;
    EXPECT_NE(bytes.find("\nserial 100\nepoch 0123456789abcdef\nentries 2\n"), std::string::npos);
}

// What boards of the first version send: no epoch line.
TEST(Packet, AVersionOnePacketIsStillRead)
{
    league::Packet p = two_entries();
    // The epoch that packet() filled in stays in p. Encode goes by the version and leaves the line
    // out, so the decoded epoch is empty while the entries still compare equal.
    p.version = 1;
    const std::string bytes = league::encodepacket(p);
    EXPECT_EQ(bytes.find("epoch"), std::string::npos);
    league::Packet back;
    ASSERT_EQ(league::decodepacket(bytes, back), "");
    EXPECT_EQ(back.version, 1);
    EXPECT_EQ(back.epoch, "");
    EXPECT_EQ(back.entries, p.entries);
}

TEST(Packet, AFullPacketStaysSmall)
{
    // Builds the worst case: 15 entries with 19-character player names, 39-character board names
    // and ten-digit scores, under a serial of twenty digits.
    std::vector<league::Entry> full;
    for (int i = 0; i < league::leaguesize; i++)
        full.push_back(entry("21:1/101", std::string(19, 'N'), 4000000000u - i));
    for (league::Entry &e : full) {
        e.boardname = std::string(39, 'B');
        // The board name changed after entry() had built the entry, so the id is computed again;
        // decode refuses an entry whose id does not match it.
        e.id = league::entryid(e);
    }
    const std::string bytes = league::encodepacket(packet("21:1/101", full, UINT64_MAX));
    league::Packet back;
    EXPECT_EQ(league::decodepacket(bytes, back), "");
    EXPECT_LT(bytes.size(), 2000u); // the largest packet there is
}

struct Damage {
    const char *name;
    // A function and not a string, so the packet is built when its test runs and not while the
    // program's static objects are being set up.
    std::function<std::string()> bytes;
    const char *says; // part of the reason given
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages;
// without it the raw bytes of the struct would be shown.
void PrintTo(const Damage &d, std::ostream *os) { *os << d.name; }

std::string good() { return league::encodepacket(two_entries()); }

// Edits the first entry before encoding, so the checksum fits the damaged text. With `fix_id` the
// id fits too, which leaves the edit as the only thing wrong; without it the stale id is itself
// the damage.
std::string with_entry(const std::function<void(league::Entry &)> &edit, bool fix_id = true)
{
    league::Packet p = two_entries();
    edit(p.entries[0]);
    if (fix_id)
        p.entries[0].id = league::entryid(p.entries[0]);
    return league::encodepacket(p);
}

const Damage kDamages[] = {
    {"bad_checksum",
     [] {
         std::string b = good();
         // ALICE becomes MLICE, still a sound name, and the checksum line is left as it was, so
         // nothing but the sum can give the change away.
         b[b.find("ALICE")] = 'M';
         return b;
     },
     "bad checksum"},
    {"unknown_version",
     [] {
         league::Packet p = two_entries();
         p.version = 3;
         return league::encodepacket(p);
     },
     "unknown version 3"},
    {"too_many_entries",
     [] {
         std::vector<league::Entry> many;
         // One more than a table holds: P0 to P15 with scores 1000 to 1015, all different.
         for (int i = 0; i < league::leaguesize + 1; i++)
             many.push_back(entry("21:1/101", "P" + std::to_string(i), 1000u + i));
         return league::encodepacket(packet("21:1/101", many));
     },
     "16 entries, more than 15"},
    {"control_character_in_a_name",
     [] { return with_entry([](league::Entry &e) { e.name = "AL\x1b[2JICE"; }); },
     "player name holds a control character"},
    {"tab_in_a_name", [] { return with_entry([](league::Entry &e) { e.name = "AL\tICE"; }); },
     "9 fields, not 8"},
    {"name_too_long",
     [] { return with_entry([](league::Entry &e) { e.name = std::string(20, 'X'); }); },
     "player name is longer than 19 characters"},
    {"board_name_too_long",
     [] { return with_entry([](league::Entry &e) { e.boardname = std::string(40, 'X'); }); },
     "board name is longer than 39 characters"},
    {"empty_name", [] { return with_entry([](league::Entry &e) { e.name = ""; }); },
     "player name is empty"},
    {"bad_date", [] { return with_entry([](league::Entry &e) { e.date = "13/01/2026"; }); },
     "is not MM/DD/YYYY"},
    {"bad_board_address", [] { return with_entry([](league::Entry &e) { e.board = "21:1"; }); },
     "not an FTN address"},
    {"id_not_of_the_entry",
     [] { return with_entry([](league::Entry &e) { e.score = 9999; }, false); },
     "entry id does not match"},
    {"score_out_of_range",
     [] {
         // 4294967296 is 2^32, one more than a 32-bit score can hold. The tabs tie the match to
         // the whole field. The id is not redone, yet the reason expected is the range.
         return resealed(good(), [](std::string &b) { replace(b, "\t9000\t", "\t4294967296\t"); });
     },
     "not a number in range"},
    {"level_not_a_number",
     [] { return resealed(good(), [](std::string &b) { replace(b, "\t5\t42\t", "\t-5\t42\t"); }); },
     "not a number in range"},
    {"bad_sender",
     [] {
         return resealed(good(), [](std::string &b) { replace(b, "from 21:1/101", "from 21:x"); });
     },
     "sender \"21:x\" is not an FTN address"},
    {"control_character_in_the_league_name",
     [] {
         // Puts a bell character in place of the "e" of Test. The hex escape ends after 07 because
         // "s" is not a hex digit.
         return resealed(good(),
                         [](std::string &b) { replace(b, "league Test", "league T\x07st"); });
     },
     "league name holds a control character"},
    {"count_not_matching",
     [] { return resealed(good(), [](std::string &b) { replace(b, "entries 2", "entries 3"); }); },
     "does not match the lines"},
    {"header_out_of_order",
     [] {
         return resealed(good(), [](std::string &b) { replace(b, "serial 100", "serail 100"); });
     },
     "malformed header"},
    {"cut_short",
     [] {
         std::string b = good();
         // Drops the newline and the last three digits of the checksum; header and entries are
         // still whole.
         return b.substr(0, b.size() - 4);
     },
     "cut short"},
    {"not_a_packet", [] { return std::string("AREA:GENERAL\nhello\nworld\n\n\n\n\n"); },
     "not a league packet"},
    {"too_large", [] { return good() + std::string(league::packetmaxbytes, 'x'); },
     "larger than 8192 bytes"},
};

class PacketDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(PacketDamage, IsNamedAndNothingIsTaken)
{
    league::Packet p;
    // A mark that decode would overwrite if it stored the header before finding the fault; the
    // entries start out empty for the same purpose.
    p.league = "untouched";
    const std::string why = league::decodepacket(GetParam().bytes(), p);
    EXPECT_NE(why.find(GetParam().says), std::string::npos) << why;
    EXPECT_EQ(p.league, "untouched");
    EXPECT_TRUE(p.entries.empty());
}

// GoogleTest allows only letters, digits and underscores in these names and wants them unique, so
// a new case needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(Packets, PacketDamage, ::testing::ValuesIn(kDamages),
                         [](const auto &info) { return std::string(info.param.name); });

struct AddressCase {
    const char *text;
    bool sound;
    // Compared only when the address is sound; the refused cases leave it empty.
    const char *canonical;
};

class Addresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(Addresses, ReadAsFtnAddresses)
{
    league::Address a;
    ASSERT_EQ(league::parseaddress(GetParam().text, a), GetParam().sound);
    if (GetParam().sound) {
        EXPECT_EQ(league::addresstext(a), GetParam().canonical);
    }
}

// A domain is dropped and so is a point of zero, while point 1 stays. Zone 0, a trailing space, a
// negative net and a node of 40000 are each refused.
INSTANTIATE_TEST_SUITE_P(
    Ftn, Addresses,
    ::testing::Values(AddressCase{"21:1/100", true, "21:1/100"},
                      AddressCase{"2:5020/999.1@fidonet", true, "2:5020/999.1"},
                      AddressCase{"21:1/100.0", true, "21:1/100"}, AddressCase{"21:1", false, ""},
                      AddressCase{"0:1/100", false, ""}, AddressCase{"21:1/100 ", false, ""},
                      AddressCase{"21:1/40000", false, ""}, AddressCase{"21:-1/100", false, ""},
                      AddressCase{"", false, ""}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

} // namespace
