// A league of boards: the champions of several BBSes in one table, carried
// between them as small packets by the boards' FTN mailer (binkd) through its
// Binkley-style outbound. A sysop's tool that runs on the host beside the
// game ("stakora league sync", "stakora league show"), not on the PC.
//
// The membership file "league.cfg" beside stkr.cfg says who is in the league;
// without it the tool does nothing. Members send their own top entries to the
// hub; the hub sends the merged table to every member. Every table is the top
// `leaguesize` of the union of all it has seen, so a packet that comes twice,
// late or never does no harm, and the boards agree once the links work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace league {

constexpr int leaguesize = 15;        // entries in a league table and in a packet
constexpr int packetversion = 1;      // what encode writes and decode takes
constexpr long packetmaxbytes = 8192; // a longer file is no packet of ours
constexpr int namemax = 19;           // player names, as in hiscore.dat
constexpr int boardmax = 39;          // board and league names, as stkr.cfg's line 1
extern const char cfgname[];          // "league.cfg"
extern const char tablename[];        // "league.dat"
extern const char packetext[];        // ".stk"

// ---- Addresses (address.cpp) ------------------------------------------------

// An FTN address zone:net/node[.point]; a "@domain" tail is dropped.
struct Address {
    unsigned zone = 0, net = 0, node = 0, point = 0;
    bool operator==(const Address &) const = default;
};
bool parseaddress(const std::string &text, Address &a); // false when it is none
std::string addresstext(const Address &a);              // "21:1/100", ".3" for points

// ---- Entries and tables (table.cpp) ---------------------------------------

// One champion of one board.
struct Entry {
    std::string board;     // the board's address, as addresstext writes it
    std::string boardname; // the board's name
    std::string name;      // the player
    uint32_t score = 0;
    unsigned level = 0; // 0 to 255
    unsigned rows = 0;  // 0 to 65535
    std::string date;   // MM/DD/YYYY
    std::string id;     // 16 hex digits: entryid() of the fields above
    bool operator==(const Entry &) const = default;
};
// The id of an entry: a hash of its board, name, score, level, rows and date,
// so the same game reaches every board under the same id.
std::string entryid(const Entry &e);
// Best first: higher score, then the earlier date, then the smaller id.
bool ranksbefore(const Entry &a, const Entry &b);
// The top leaguesize of the union of `table` and `more` (one entry per board
// and id), best first. True when the table changed.
bool mergeentries(std::vector<Entry> &table, const std::vector<Entry> &more);
// Why the entry cannot be taken ("" when it is sound): control characters,
// over-long or empty texts, a bad date, address or id.
std::string entryfault(const Entry &e);
// Why `s` cannot be the text field `what`: empty, longer than maxlen, or a
// control character (tabs included); "" when it can.
std::string textfault(const char *what, const std::string &s, size_t maxlen);

// ---- Membership (membership.cpp) --------------------------------------------

// A board this one takes packets from: the hub's members, or a member's hub.
struct Member {
    Address address;
    std::string inbox; // the mailer's inbound folder of this link alone ("": the inbound)
};
struct Membership {
    std::string league;    // the league's name
    Address address;       // this board
    std::string boardname; // this board's name
    Address hub;           // the hub (this board when ishub)
    std::string hubinbox;  // the mailer's folder of the hub's link alone ("": the inbound)
    bool ishub = false;
    std::vector<Member> members; // the hub's list (members only; the hub is not in it)
    std::string outbound;        // the mailer's outbound for this board's zone
    std::string inbound;         // the mailer's secure inbound
    std::string unsecure;        // the non-secure inbound ("": not watched)
    std::string spool;           // where packets wait for the mailer
    std::string bulletin;        // plain-text league bulletin
    std::string ansibulletin;    // ANSI league bulletin
    unsigned resendhours = 24;   // an unchanged table is sent again after this
    bool ismember(const Address &a) const;
    // The boards this one takes packets from: its members, or its hub.
    std::vector<Member> senders() const;
};
// Reads the membership file `path` (paths in it relative to `dir`). 1 when
// read, 0 when there is no such file, -1 with `error` when it is wrong.
int readmembership(const std::string &dir, const std::string &path, Membership &m,
                   std::string &error);

// ---- Packets (packet.cpp) -------------------------------------------------

struct Packet {
    int version = packetversion;
    std::string league;
    Address from;
    std::string boardname; // the sender's name
    uint64_t serial = 0;   // rises with every packet of a sender
    std::vector<Entry> entries;
};
std::string encodepacket(const Packet &p);
// Decodes and checks a packet's bytes; "" when sound, else why not. The
// sender's right to its entries is the importer's question, not this one's.
std::string decodepacket(const std::string &bytes, Packet &p);
uint32_t crc32(const std::string &bytes);

// ---- The league's state file (state.cpp) ------------------------------------

struct Seen {
    std::string board;
    uint64_t serial = 0;
};
struct Sent {
    std::string board;
    uint32_t digest = 0; // crc32 of the entries last sent there
    int64_t when = 0;    // Unix seconds
};
struct State {
    std::string league;
    uint64_t serial = 0;      // of the last packet this board sent
    std::vector<Seen> seen;   // the last serial taken from each sender
    std::vector<Sent> sent;   // what went where, to skip sending it again
    std::vector<Entry> table; // the league table, best first
};
// Reads league.dat of `dir` (missing: an empty state); false with `error`.
bool readstate(const std::string &path, State &s, std::string &error);
// Replaces the file: a new file beside it, synced, renamed over it.
bool writestate(const std::string &path, const State &s, std::string &error);
// Holds the league's lock file beside league.dat until destroyed.
class StateLock {
public:
    StateLock(const std::string &statepath, int waitms);
    ~StateLock();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// ---- Files (files.cpp) -----------------------------------------------------

// Writes `bytes` to `path` through a new file beside it, synced and renamed
// over it, so a reader sees the old file or the new one, never a part.
bool replacefile(const std::string &path, const std::string &bytes, std::string &error);
bool readfile(const std::string &path, std::string &bytes, long limit); // false: missing or over
std::string joinpath(const std::string &dir, const std::string &path);

// ---- This board's champions (champions.cpp) -----------------------------------

// The entries in use of hiscore.dat in `dir` and those of its journal that
// no node has merged yet, read under the table's lock as a reader takes it,
// as this board's league entries. False with `error` when the lock cannot be
// had; a missing file gives the journal's entries only.
bool readchampions(const std::string &dir, const Membership &m, std::vector<Entry> &out,
                   std::string &error, int waitms = 30000);

// ---- The mailer's outbound (outbound.cpp) -------------------------------------

// Puts `bytes` into the spool as a new packet file and appends a "^" line
// for it to the destination's .flo in the outbound, while holding the
// destination's .bsy flag. A flag held by the mailer past `waitms` leaves
// nothing behind. "" when done, else why not.
std::string sendfile(const Membership &m, const Address &to, const std::string &leaf,
                     const std::string &bytes, int waitms = 10000);
// The BSO names: the .flo and .bsy of a node (points in their NNNNnnnn.pnt folder).
std::string flopath(const Membership &m, const Address &to);
std::string bsypath(const Membership &m, const Address &to);

// ---- Bulletins (bulletins.cpp) ---------------------------------------------

std::string plainbulletin(const std::string &league, const std::vector<Entry> &table);
std::string ansibulletin(const std::string &league, const std::vector<Entry> &table);
// The table as "stakora league show" prints it.
std::string showtable(const std::string &league, const std::vector<Entry> &table);

// ---- The sysop's log (log.cpp) ---------------------------------------------

// The sysop's log (--log) the lines go to ("": none; problems still go to
// standard error).
void setlog(const std::string &path);
void lognote(const std::string &text);    // a line in the log
void logproblem(const std::string &text); // a line in the log and on standard error

// ---- The commands (sync.cpp, tool.cpp) -----------------------------------------

struct SyncCounts {
    int taken = 0;        // packets whose entries were merged
    int stale = 0;        // packets already known (duplicate or older)
    int refused = 0;      // packets refused for bad content or sender
    int sent = 0;         // packets handed to the mailer
    bool changed = false; // the league table changed
};
extern int lockwaitms; // how long a sync waits for the league's lock (30 s)
// Imports the secure inbound, merges this board's champions, exports, and
// writes both bulletins, all under the league's lock. The exit code.
int sync(const std::string &dir, SyncCounts *counts = nullptr);
int show(const std::string &dir); // prints the league table; the exit code
// "stakora league ...": argv[0] is "league". The exit code.
int leaguemain(int argc, char **argv, const char *logpath);

} // namespace league
