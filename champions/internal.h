// The store's own pieces, shared by its files: the table's lock, whole-file
// replacement, the journal's folder. Nothing outside champions/ includes it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "champions/store.h"
#include "platform/files/files.h"

namespace champions {

// ---- The table's lock (lock.cpp) -------------------------------------------------------
// hiscore.dat open with bytes 0 to 599 locked, on the file the name holds
// now (a merge renames a new table in while it holds the old one's lock).
struct TableLock {
    files::Fd fd;
    bool had = false;
};
// Exclusive (a merge; the file is made when missing) or shared (a reader
// that must see no merge under way), tried until `wait` has passed. EAGAIN
// when another holds it; the open's reason otherwise.
files::Status lock_table(const std::string &table, files::Lock kind, std::chrono::milliseconds wait,
                         TableLock &lock);

// Whether `path` names the file `fd` is open on (device and inode).
bool names_file(const std::string &path, int fd);

// ---- Files replaced whole (replace.cpp) ----------------------------------------------
// A new file written beside its target and renamed over it; in a folder
// that takes no new file, the target rewritten in place from one buffer
// and put back when that fails. Only a regular file (or nothing) is ever
// replaced: a folder, a FIFO or a device under the name is refused with
// what it is.
class Replacement {
public:
    // Ready to write `path`: its temporary made (or the target opened in place).
    files::Status open(const std::string &path);
    bool is_open() const { return open_; }
    // The new file's descriptor (before commit), to lock it.
    int fd() const;
    bool in_place() const { return in_place_; }
    // Writes `bytes` as the whole file and puts it in place. The descriptor
    // stays open (and any lock on it held) until the object goes.
    files::Status commit(const std::string &bytes);

private:
    std::string path_;
    files::TempFile temp_;
    files::Fd direct_;
    bool open_ = false;
    bool in_place_ = false;
};

// Both bulletins rewritten from tab (with `only_stale`, only when they
// differ from it); each failure told with its reason. Without the plain
// bulletin the ANSI one holds the art alone.
void write_bulletins(const Places &p, const Record *tab, bool only_stale);

// ---- The journal's folder (journal.cpp) -------------------------------------------------
class Journal {
public:
    explicit Journal(std::string folder) : folder_(std::move(folder)) {}
    const std::string &folder() const { return folder_; }
    std::string path_of(const std::string &leaf) const { return folder_ + "/" + leaf; }

    // Writes e as a new entry, whole and synced, under a new id.
    files::Status add(const Record &e, std::string &id) const;
    // The names in the folder, sorted: entry ids (without ".ent") in `ids`,
    // anything else but `applied`, `aside` and temporaries in `others`.
    files::Status list(std::vector<std::string> &ids, std::vector<std::string> *others) const;
    // 0, -1 unreadable (the reason in `why`), -2 damaged.
    int read(const std::string &id, Record &e, files::Status &why) const;
    bool exists(const std::string &id) const;
    bool drop(const std::string &id) const; // false: its file is still there
    // A name of the folder moved into its `aside` folder, never over
    // another; its new path in `aside`.
    files::Status set_aside(const std::string &leaf, std::string &aside) const;
    // Names that are no entry moved aside in bulk (unsynced: nothing in them
    // is the table's), for at most `budget`; the count moved.
    size_t move_junk_aside(const std::vector<std::string> &leaves,
                           std::chrono::milliseconds budget) const;
    files::Status mark(const Applied &a) const;
    bool marked(Applied &a, bool &damaged) const; // false: none (or damaged)
    void unmark() const;

private:
    std::string folder_;
};

// What one merge came to.
struct Store::Merge {
    Record table[nhisc] = {}; // the table as saved, or as found
    bool wrote = false;
    bool more = false; // the journal holds more than this merge took
};

// "YYYYMMDD-HHMMSS" of the host's local time now.
std::string stamp_now();

} // namespace champions
