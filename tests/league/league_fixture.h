// A board's door folder for the league's tests: a temporary folder with the
// membership file, hiscore.dat made from records, and packets built whole.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/stkr.h"
#include "league/league.h"

namespace leaguetest {

namespace fs = std::filesystem;

// A missing file and an empty one read alike, as an empty string, so a test that needs to tell
// them apart asks fs::exists.
inline std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes are in the file before the caller's next line. The folder has to exist
// already.
inline void put(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A sound entry of `board`.
inline league::Entry entry(const std::string &board, const std::string &name, uint32_t score,
                           const std::string &date = "12/25/2026")
{
    league::Entry e;
    e.board = board;
    e.boardname = "Board " + board;
    e.name = name;
    e.score = score;
    e.level = 5;
    e.rows = 42;
    e.date = date;
    // The id is worked out from the other fields, so it comes last; a test that changes a field
    // afterwards has to compute it again.
    e.id = league::entryid(e);
    return e;
}

inline league::Packet packet(const std::string &from, std::vector<league::Entry> entries,
                             uint64_t serial = 100, const std::string &name = "Test League")
{
    league::Packet p;
    p.league = name;
    league::parseaddress(from, p.from);
    p.boardname = "Board " + from;
    p.serial = serial;
    p.epoch = "0123456789abcdef";
    p.entries = std::move(entries);
    return p;
}

// hiscore.dat bytes of these (score, name, date) records and an empty one.
struct Champ {
    uint32_t score;
    const char *name;
    const char *date;
};
inline std::string hiscore(const std::vector<Champ> &champs)
{
    std::string bytes;
    std::vector<Champ> all = champs;
    all.push_back({0, "", ""});
    for (const Champ &c : all) {
        hiscrec h{};
        h.score = c.score;
        h.rclr = 12;
        h.lvl = 3;
        std::snprintf(h.name, sizeof h.name, "%s", c.name);
        std::snprintf(h.date, sizeof h.date, "%s", c.date);
        unsigned char rec[hiscrec_size];
        champions::encode_record(&h, rec);
        bytes.append(reinterpret_cast<const char *>(rec), hiscrec_size);
    }
    return bytes;
}

// A door folder of board `address` in a league of a hub 21:1/100 and members
// 21:1/101 and 21:1/102, with its mailer's folders inside.
class Folder {
public:
    explicit Folder(const std::string &address)
    {
        // The process id keeps test programs running side by side apart, and this counter keeps
        // apart the folders of one program.
        static int serial;
        dir = (fs::temp_directory_path() /
               ("stkr-league-unit-" + std::to_string(::getpid()) + "-" + std::to_string(++serial)))
                  .string();
        fs::remove_all(dir);
        for (const char *sub : {"/in", "/innon", "/outb"})
            fs::create_directories(dir + sub);
        // Only the hub's file gets member lines, since readmembership refuses them on a member
        // board.
        const bool hub = address == "21:1/100";
        std::string cfg = "league Test League\naddress " + address + "\nboard Board " + address +
                          "\nhub " + (hub ? "self" : "21:1/100") +
                          "\noutbound outb\ninbound in\nunsecure innon\n";
        if (hub)
            cfg += "member 21:1/101\nmember 21:1/102\n";
        put(dir + "/league.cfg", cfg);
    }
    // Pass a Folder by reference: the end of a copy would delete the directory while the original
    // still uses it.
    ~Folder() { fs::remove_all(dir); }
    std::string path(const std::string &leaf) const { return dir + "/" + leaf; }
    std::string text(const std::string &leaf) const { return slurp(path(leaf)); }
    league::State state() const
    {
        league::State s;
        std::string error;
        league::readstate(path(league::tablename), s, error);
        return s;
    }
    std::string dir;
};

// A sync of the board in `f`, in process: its exit code, what it told on
// standard error, and what it counted; its log is league.log there.
struct SyncRun {
    int code = -1;
    std::string err;
    league::SyncCounts counts;
};

inline SyncRun sync_board(const Folder &f)
{
    SyncRun r;
    league::setlog(f.path("league.log"));
    ::testing::internal::CaptureStderr();
    r.code = league::sync(f.dir, &r.counts);
    r.err = ::testing::internal::GetCapturedStderr();
    league::setlog("");
    return r;
}

} // namespace leaguetest
