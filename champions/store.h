// The champions store: hiscore.dat (the fifteen best games), its journal of
// entries not merged yet, the lock that guards a merge, and the two score
// bulletins that list the table. It alone opens these files; the game, the
// league and the sysop's tools reach the champions through this header.
//
// The invariants the store keeps (each test names the one it checks):
//  1. An entry whose game end returned is, from then on, in the table or in
//     the journal (or, when neither can be written, kept in the visit's
//     memory and told).
//  2. No entry is entered twice: an entry's journal file is removed only
//     after the table holding it is renamed in, and `applied` names the
//     entries of the last merge while hiscore.dat still holds that table.
//  3. hiscore.dat on disk is always a whole, sorted, valid table: up to
//     fifteen 40-byte records (the entries in use and one empty, or all
//     fifteen), replaced whole by a rename, never written in part.
//  4. Whenever no merge is running, the bulletins list exactly the table:
//     the lock holder that finds them stale (after a kill) rewrites them,
//     whatever path the visit takes.
//  5. Every entry lost, every damaged file and every failure is told (the
//     teller: the sysop's screen and log; standard error) with the true
//     reason.
//  6. Nothing under a temporary name outlives the next merge.
//  7. What is set aside is kept whole, whatever its size: linked or renamed
//     aside, never copied in part.
//  8. The caller never waits for a lock, whoever holds it and whatever its
//     span (the whole file, a read lock, flock on NFS): the view reads
//     without a lock, from one consistent reading of table and journal.
//  9. No journal content (thousands pending, junk names, folders, FIFOs or
//     unreadable files named *.ent, a damaged or replaced `applied`)
//     freezes merging or slows a game end: a merge takes a bounded batch,
//     the caller's own entries first; what cannot be read is moved out of
//     the journal's folder and told once.
// 10. Every wait for the lock is bounded, and a lock had is re-checked on
//     the file the name holds now (a merge renames a new table in).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

constexpr int nhisc = 15;      // champions
constexpr int hiscmaxlvl = 10; // the highest level a game reaches

// ---- Records (records.cpp) -----------------------------------------------------------
constexpr int hiscrec_size = 40; // bytes per record on disk
struct hiscrec {
    uint32_t score; // 0 marks an empty entry
    uint16_t rclr;  // rows cleared
    uint8_t lvl;    // level at the end of the game
    uint8_t hgt;    // kept from the slot's previous holder; 0 in tables the game built
    char name[20];  // NUL-terminated, at most 19 characters, control characters blanked
    char date[11];  // MM/DD/YYYY
    uint8_t fill;   // unused byte 39
};
extern const char hiscnm[12]; // "hiscore.dat"

namespace champions {

using Record = hiscrec;
constexpr long lock_span = nhisc * hiscrec_size;      // bytes 0 to 599: the table's lock
constexpr int table_read_limit = lock_span + 1;       // enough to tell a table too long
constexpr char journal_name[] = "hiscore.jnl";        // the journal's folder, beside the table
constexpr char applied_name[] = "applied";            // the last merge's record, in the journal
constexpr char aside_name[] = "aside";                // what the journal set aside, in it
constexpr int merge_batch = 256;                      // journal entries taken in one merge
constexpr int entry_file_size = 8 + hiscrec_size + 4; // "STKRJNL1", the record, its CRC-32

void blank_controls(char *s, int n);                   // control characters become blanks
void copy_text(char *dst, int size, const char *src);  // at most size - 1 characters, zero-filled
void decode_record(const unsigned char *p, Record *r); // one record from its 40 bytes
void encode_record(const Record *r, unsigned char *p); // one record into its 40 bytes
// A record a game could have made: score set, level 0..hiscmaxlvl, name
// and date terminated.
bool valid_record(const unsigned char *p);
// Records to write for a table: the entries in use and one empty, or all 15.
int records_to_write(const Record *tab);
// The table's bytes as hiscore.dat holds them.
std::string table_bytes(const Record *tab);
// Enters e into `tab` by the ranking rule: before the first entry with a
// lower score (an equal score ranks below those holding it; 0 never
// enters). Later entries move one place down; the new entry keeps its
// slot's hgt and fill bytes. `marks` (may be null) moves along. The place,
// or -1.
int rank_entry(Record *tab, int *marks, const Record *e);
// The valid whole records of a file's n bytes, re-sorted best first, into
// tab (all else zero). True when the bytes are not a table as the game
// writes one (a partial record, records out of order, values no game
// gives, bytes beyond fifteen records); `why` says which.
bool check_table(const unsigned char *buf, int n, Record *tab, std::string &why);

// ---- The champions screen's art (art.cpp) ---------------------------------------------
const char *screen_art(); // the frame and headings, 1732 characters
// The entries in use of tab as cursor sequences and values, each piece to out().
void screen_entries(const Record *tab, void (*out)(const char *, void *), void *arg);

// ---- The bulletins' bytes (bulletins.cpp) -------------------------------------------
std::string plain_bulletin(const Record *tab); // the score board, DOS text
std::string ansi_bulletin(const Record *tab);  // the champions screen, DOS text

// ---- Journal files (journal.cpp) ---------------------------------------------------
// An entry file's 52 bytes, and back: false for anything but a whole, checked
// entry of a valid record.
std::string encode_entry(const Record &e);
bool decode_entry(const std::string &bytes, Record &e);
// `applied`: the table a merge wrote and the ids of the entries it holds.
struct Applied {
    std::string table;            // hiscore.dat's bytes as that merge wrote them
    std::vector<std::string> ids; // the entries it merged
};
std::string encode_applied(const Applied &a);
bool decode_applied(const std::string &bytes, Applied &a); // false: damaged
constexpr int id_size_max = 47;                            // characters of an entry id
constexpr int applied_ids_max = 2 * merge_batch;           // ids `applied` holds at most

// ---- Where the files are ----------------------------------------------------------
struct Places {
    std::string table;          // hiscore.dat's host path, symbolic links followed
    std::string plain_bulletin; // host paths of the bulletins; "" for none
    std::string ansi_bulletin;
    std::string journal() const; // the journal's folder, beside the table
};

// ---- Telling the sysop (tell.cpp) -----------------------------------------------------
// Every message goes to standard error and to the teller, when one is set
// (the game: the sysop's screen and the log).
void set_teller(void (*teller)(const char *text));
void tell(const std::string &text);

// ---- The store (store.cpp, merge.cpp, view.cpp) ---------------------------------------
enum class Outcome {
    saved,  // nothing is left pending for this store
    locked, // another process holds the lock; what is pending waits in the journal
    failed, // told; what is pending waits in the journal or in memory
};

struct TableLock;

class Store {
public:
    Store() = default;
    explicit Store(Places places) : places_(std::move(places)) {}
    const Places &places() const { return places_; }

    // The table as every node will see it: one consistent reading of
    // hiscore.dat and the journal, with this visit's own entries. Never
    // waits, takes no lock (invariant 8).
    void view(Record *tab);
    // A game's entry: merged into the table at once when the lock is free
    // (the caller's entry first), else written into the journal; when this
    // returns it is durable, or it is kept in memory and told (1, 5, 9).
    void add(const Record &e);
    // Merges what is pending (this visit's entries first, then the journal,
    // a bounded batch at a time), the lock waited for at most `wait`; a
    // damaged table set aside, stale bulletins rewritten. Writes nothing
    // when nothing is new. `tell_locked`: a lock not had is told (once).
    Outcome save(std::chrono::milliseconds wait, bool tell_locked);
    // One try without waiting, when anything needs it: entries pending, a
    // damaged table, stale bulletins (4).
    void mend();
    // Under the lock (waited for at most `wait`), after merging what is
    // pending: `edit` changes the table (false: leave it); the table and
    // both bulletins are replaced. `before` gets the table as it was, for a
    // tool that keeps it aside. Told on failure.
    Outcome change(std::chrono::milliseconds wait,
                   const std::function<bool(Record *tab, const std::string &bytes)> &edit);
    // Every entry of the table and of the journal, not ranked or capped:
    // what the league exports. False with the reason when the table cannot
    // be read.
    struct Exported {
        Record record;
        std::string where; // "hiscore.dat: entry 2", or the journal file's path
    };
    bool entries(std::vector<Exported> &out, std::string &error, std::chrono::milliseconds wait);
    // Entries of this visit in no file yet.
    int unsaved() const { return static_cast<int>(unsaved_.size()); }
    // Whether the journal or this visit holds anything not merged.
    bool pending();
    // The last view found hiscore.dat damaged.
    bool damaged() const { return damaged_; }

private:
    struct Merge;
    Outcome merge_locked(TableLock &lock, bool want_bulletins, Merge &m,
                         const std::function<bool(Record *, const std::string &)> *edit);
    Outcome locked_run(std::chrono::milliseconds wait, bool tell_locked, bool want_bulletins,
                       const std::function<bool(Record *, const std::string &)> *edit);
    void keep_unsaved_or_journal(const Record &e);
    void tell_locked_once(const std::string &why);

    Places places_;
    std::vector<std::string> own_ids_; // this visit's journal entries not known merged
    std::vector<Record> unsaved_;      // this visit's entries in no file yet
    bool damaged_ = false;
    bool told_locked_ = false;
    std::set<std::string> told_stuck_; // journal items told as stuck, told once
    std::set<std::string> told_junk_;  // journal folders whose junk was told
    bool draining_ = true;             // false at a game's end: junk moved a few at a time
};

// "stakora champions list|remove RANK|reset [--dir=FOLDER]" (tool.cpp).
int champions_main(int argc, char **argv, const char *log_path);

} // namespace champions
