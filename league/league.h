// A league of boards: the champions of several BBSes in one table, carried
// between them as small packets by the boards' FTN mailer (binkd) through its
// Binkley-style outbound. A sysop's tool that runs on the host beside the
// game ("stakora league sync", "stakora league show"), not on the PC.
//
// The membership file "league.cfg" beside stkr.cfg says who is in the league;
// without it the tool does nothing. A league is a tree: the top hub, regional
// hubs under it (each a member of the hub above), boards under either. A
// board sends its own top entries to its hub; a regional hub sends its
// region's entries up; every hub sends the merged table to its members.
// Every table is the top `leaguesize` of the union of all it has seen, so a
// packet that comes twice, late or never does no harm, and the boards agree
// once the links work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace league {

constexpr int leaguesize = 15;   // entries in a league table and in a packet
constexpr int packetversion = 2; // what encode writes (2: with the epoch); decode takes 1 and 2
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
// Why no game can end with the entry's level, rows and score ("" when one
// can): a level above the highest, rows that would have raised the level, a
// score above what that level and those rows can give.
std::string gamefault(const Entry &e);
// The highest score a game ending at `level` with `rows` cleared can have.
uint64_t maxscore(unsigned level, unsigned rows);
// Why `s` cannot be the text field `what`: empty, longer than maxlen, or a
// control character (tabs included); "" when it can.
std::string textfault(const char *what, const std::string &s, size_t maxlen);

// ---- Membership (membership.cpp) --------------------------------------------

// Where a board stands in the league's tree.
enum class Tier { top, regional, board };
const char *tiername(Tier t); // "top", "regional", "board"

// A board this one takes packets from: a hub's member, or a board's hub.
struct Member {
    Address address;
    std::string inbox;           // the mailer's inbound folder of this link alone ("": the inbound)
    std::vector<Address> region; // a regional hub's boards, whose entries it may send up
};
struct Membership {
    std::string league;    // the league's name
    Address address;       // this board
    std::string boardname; // this board's name
    Address hub;           // the hub above (this board when it is the top)
    std::string hubinbox;  // the mailer's folder of the hub's link alone ("": the inbound)
    Tier tier = Tier::board;
    bool ishub = false;          // the top or a regional hub: it has members
    bool istop = false;          // the top hub, which has no hub above it
    std::vector<Member> members; // a hub's list (members only; the hub is not in it)
    std::string outbound;        // the mailer's outbound for this board's zone
    std::string inbound;         // the mailer's secure inbound
    std::string unsecure;        // the non-secure inbound ("": not watched)
    std::string spool;           // where packets wait for the mailer
    std::string bulletin;        // plain-text league bulletin
    std::string ansibulletin;    // ANSI league bulletin
    unsigned resendhours = 24;   // an unchanged table is sent again after this
    bool ismember(const Address &a) const;
    const Member *member(const Address &a) const; // null when not a member
    // Whether the entries of board `a` are this board's or its members' to
    // send up: this board, a member, or a board of a member's region.
    bool speaksfor(const Address &a) const;
    // The boards this one takes packets from: its members and its hub.
    std::vector<Member> senders() const;
    // The boards this one sends to: its hub (unless the top) and its members.
    std::vector<Address> destinations() const;
};
// Reads the membership file `path` (paths in it relative to `dir`). 1 when
// read, 0 when there is no such file, -1 with `error` when it is wrong.
int readmembership(const std::string &dir, const std::string &path, Membership &m,
                   std::string &error);
// The same from the file's bytes; false with `error` when it is wrong.
bool parsemembership(const std::string &dir, const std::string &path, const std::string &bytes,
                     Membership &m, std::string &error);

// ---- Packets (packet.cpp) -------------------------------------------------

struct Packet {
    int version = packetversion;
    std::string league;
    Address from;
    std::string boardname; // the sender's name
    uint64_t serial = 0;   // rises with every packet of a sender
    std::string epoch;     // the sender's state identity (16 hex digits; "" in version 1)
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
    std::string epoch; // the sender's epoch of that packet ("": none known)
};
struct Sent {
    std::string board;
    uint32_t digest = 0; // crc32 of the entries last sent there
    int64_t when = 0;    // Unix seconds
};
struct State {
    std::string league;
    std::string epoch;        // made when the state starts from nothing
    uint64_t serial = 0;      // of the last packet this board sent
    std::vector<Seen> seen;   // the last serial taken from each sender
    std::vector<Sent> sent;   // what went where, to skip sending it again
    std::vector<Entry> table; // the league table, best first
};
// Reads league.dat of `dir` (missing: an empty state); false with `error`.
bool readstate(const std::string &path, State &s, std::string &error);
// The state from league.dat's bytes; "" when sound, else why not.
std::string parsestate(const std::string &bytes, State &s);
std::string statetext(const State &s); // league.dat's bytes
std::string newepoch();                // 16 hex digits, different at every call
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
// Reads a regular file of at most `limit` bytes without ever blocking on
// opening it (a FIFO, a device) or following a symbolic link. 1 read, 0 no
// such file, -1 (no file to read: a FIFO, a folder, a link, too large) or
// -2 (the reading failed: try again later) with the true reason in `error`.
int readfile(const std::string &path, std::string &bytes, long limit, std::string &error);
bool readfile(const std::string &path, std::string &bytes, long limit); // false: missing or over
std::string joinpath(const std::string &dir, const std::string &path);
std::string folderof(const std::string &path);
// Renames `from` aside as "FROM.SUFFIX" (then "FROM.SUFFIX.1" ...), never
// over another file. The name it took, "" with errno set.
std::string renameaside(const std::string &from, const std::string &suffix);
// Removes what replacefile left beside `path` when a process was killed in it.
void removetemporaries(const std::string &path);
// rename(2) and unlink(2) through the file layer (its fault seam): 0, or -1
// with errno set.
int renamefile(const std::string &from, const std::string &to);
int removefile(const std::string &path);

// ---- This board's champions (champions.cpp) -----------------------------------

// The entries in use of hiscore.dat in `dir` and those of its journal that
// no node has merged yet, read under the table's lock as a reader takes it,
// as this board's league entries. False with `error` when the lock cannot be
// had; a missing file gives the journal's entries only.
bool readchampions(const std::string &dir, const Membership &m, std::vector<Entry> &out,
                   std::string &error, int waitms = 30000);

// ---- The mailer's outbound (outbound.cpp) -------------------------------------

// Puts `bytes` into the destination's spool folder as a new packet file and
// makes it the one "^" line of that folder in the destination's .flo,
// while holding the destination's .bsy flag: a packet not sent yet is
// replaced, never joined, and what a killed sync left there is removed. A
// flag held past `waitms` by a live writer leaves nothing behind; one whose
// writer is gone is taken over when a sync of this host wrote it (its
// second line says so) or when it is older than staleflagseconds.
// "" when done, else why not.
std::string sendfile(const Membership &m, const Address &to, const std::string &leaf,
                     const std::string &bytes, int waitms = 10000);
// binkd touches the flags of its sessions every 60 s; a flag twice as old,
// whose writer's process is gone, is left of a killed process.
constexpr int staleflagseconds = 120;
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

// ---- What a sync refuses before it starts (membership.cpp) ---------------

// The folders of a membership that do not exist, a line each as check and
// sync say it ("" when all do).
std::vector<std::string> missingfolders(const Membership &m);

// ---- The mailer's configuration (binkdcfg.cpp) ------------------------------

struct BinkdNode {
    Address address;
    std::string password; // "" or "-": none
    std::string ibox;     // the link's own inbound ("": none)
    int line = 0;
};
struct BinkdDomain {
    std::string name, outbound;
    std::vector<unsigned> zones;
};
struct BinkdConfig {
    std::vector<Address> addresses;
    std::string inbound, unsecure;
    std::vector<BinkdDomain> domains;
    std::vector<BinkdNode> nodes;
    const BinkdNode *node(const Address &a) const;
    std::string outboundfor(unsigned zone) const; // the domain's outbound of the zone
};
// Reads binkd.cfg's text (include lines read relative to nothing: told in
// `notes`). "" when read, else why not.
std::string parsebinkd(const std::string &text, BinkdConfig &c, std::vector<std::string> &notes);

// ---- The commands (sync.cpp, tool.cpp) -----------------------------------------

struct SyncCounts {
    int taken = 0;        // packets whose entries were merged
    int stale = 0;        // packets already known (duplicate or older)
    int refused = 0;      // packets refused for bad content or sender
    int sent = 0;         // packets handed to the mailer
    int unsent = 0;       // packets the mailer's flag kept out (sent at the next sync)
    int unread = 0;       // packets that could not be read (read at the next sync)
    bool changed = false; // the league table changed
};
extern int lockwaitms; // how long a sync waits for the league's lock (30 s)
extern int busywaitms; // how long a sync waits for a destination's .bsy (10 s)
// "stakora league sync DIR", callable in-process (a test drives it): imports
// the secure inbound and the link folders, merges this board's champions,
// exports, and writes both bulletins, all under the league's lock. Incoming
// packets are removed only once league.dat holding them is on disk. The exit
// code: 0 done, 1 nothing done (said why), 2 done but a packet could not be
// handed to the mailer or read (sent or read at the next sync).
int sync(const std::string &dir, SyncCounts *counts = nullptr);
// "stakora league check DIR [BINKD.CFG]": what in league.cfg and binkd.cfg
// does not fit, a line each on standard output. 0 when all fits, else 1.
int check(const std::string &dir, const std::string &binkdcfg);
int show(const std::string &dir); // prints the league table; the exit code
// "stakora league ...": argv[0] is "league". The exit code.
int leaguemain(int argc, char **argv, const char *logpath);

} // namespace league
