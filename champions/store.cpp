// The store's calls: the view the caller is shown, a game's entry, the
// saves, a tool's change and the league's export.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "champions/internal.h"

namespace champions {

namespace {

// Entries travel from a finished game into the table, the journal or, failing both, memory, and
// are read back from those places. add() tries one merge itself under the lock, while save(),
// mend() and change() go through locked_run(), which repeats merge_locked() while a batch leaves
// more. Two lists carry state between calls: unsaved_ holds records that are in no file, own_ids_
// names this visit's journal files. view() reads without the lock and checks afterwards that its
// reading held; entries() reads table and journal under a shared lock.
void (*g_teller)(const char *text);

constexpr int view_tries = 4; // readings tried until table and journal agree

} // namespace

void set_teller(void (*teller)(const char *text)) { g_teller = teller; }

// The teller gets the bare text without the "stakora: " prefix. Its pointer is good only during
// the call, so a teller that keeps the text must copy it.
void tell(const std::string &text)
{
    std::fprintf(stderr, "stakora: %s\n", text.c_str());
    if (g_teller)
        g_teller(text.c_str());
}

std::string Places::journal() const
{
    // A table in the root folder would otherwise give "//hiscore.jnl"; blanking the "/" gives
    // "/hiscore.jnl".
    const std::string folder = files::folder_of(table);
    return (folder == "/" ? "" : folder) + "/" + journal_name;
}

// ---- The view ---------------------------------------------------------------------

void Store::view(Record *tab)
{
    const Journal j(places_.journal());
    Record t[nhisc];
    for (int attempt = 0; attempt < view_tries; attempt++) {
        // Each attempt starts from an empty table, or entries ranked in a discarded reading would
        // be entered a second time.
        std::memset(t, 0, sizeof t);
        files::Fd fd;
        std::string raw;
        const files::Status opened = files::open_file(places_.table, files::Mode::reading(), fd);
        if (opened)
            files::read_capped(fd.get(), raw, table_read_limit);
        std::string why;
        // A missing or empty file is not damaged, just a table without entries. For a damaged one,
        // t still gets the valid records, so the view goes on with those.
        damaged_ = !raw.empty() && check_table(reinterpret_cast<const unsigned char *>(raw.data()),
                                               static_cast<int>(raw.size()), t, why);
        Applied applied;
        bool applied_damaged;
        std::vector<std::string> done, ids;
        // A merge killed after its rename leaves entries both in the table and in the journal.
        // While the table's bytes are still the ones that merge wrote, its ids are skipped, or one
        // game would show twice; with other bytes they count as pending.
        if (j.marked(applied, applied_damaged) && applied.table == raw)
            done = applied.ids;
        j.list(ids, nullptr);
        // Own entries go first so that the cap cannot cut them: with 300 others waiting, the
        // player still sees the game just ended.
        std::vector<std::string> order = own_ids_;
        for (const std::string &id : ids)
            if (std::find(own_ids_.begin(), own_ids_.end(), id) == own_ids_.end())
                order.push_back(id);
        // Only entries that could be read count towards the 256; unreadable ones use up no place.
        int taken = 0;
        for (const std::string &id : order) {
            if (taken >= merge_batch)
                break;
            if (std::find(done.begin(), done.end(), id) != done.end())
                continue;
            Record e;
            files::Status s;
            if (j.read(id, e, s) == 0) {
                rank_entry(t, nullptr, &e);
                taken++;
            }
        }
        // One reading: no merge renamed a table in meanwhile.
        files::Kind kind;
        // An open table must still be the file its name leads to; one not opened must still be
        // absent. Otherwise a merge may have moved entries out of the journal between the two
        // readings, and they would be missing from both. After the fourth attempt the last reading
        // is shown as it is.
        if (opened ? names_file(places_.table, fd.get()) : !files::kind_of(places_.table, kind))
            break;
    }
    // Entered after the loop, once, since these depend on no file and need no second reading.
    for (const Record &e : unsaved_)
        rank_entry(t, nullptr, &e);
    std::memcpy(tab, t, sizeof t);
}

// ---- Entries and saves ------------------------------------------------------------------

void Store::keep_unsaved_or_journal(const Record &e)
{
    const Journal j(places_.journal());
    std::string id;
    const files::Status s = j.add(e, id);
    if (s) {
        // Remembered only once the file is written; view() uses the id to put this entry ahead of
        // other nodes' entries.
        own_ids_.push_back(id);
        return;
    }
    unsaved_.push_back(e);
    tell("Champions entry could not be put in the journal (" + j.folder() + ": " + s.reason() +
         "); the entry of " + e.name + " (" + std::to_string(e.score) +
         ") stays in memory until a save of this visit gets the lock.");
}

void Store::add(const Record &e)
{
    TableLock lock;
    const files::Status s =
        lock_table(places_.table, files::Lock::exclusive, std::chrono::milliseconds(0), lock);
    if (s) {
        // merge_locked() is not handed the entry, so it has to be in unsaved_ before the call.
        unsaved_.push_back(e);
        Merge m;
        draining_ = false;
        const Outcome o = merge_locked(lock, true, m, nullptr);
        draining_ = true;
        if (o == Outcome::saved)
            return;
        // Not in the table: into the journal, as if the lock were held.
        std::vector<Record> left;
        // Swapped out first because keep_unsaved_or_journal() may push a record back onto
        // unsaved_, which must not grow while it is being walked. Older entries left in memory get
        // another try at the journal here too.
        left.swap(unsaved_);
        for (const Record &r : left)
            keep_unsaved_or_journal(r);
        return;
    }
    if (s.error == EAGAIN || s.error == EINTR)
        tell_locked_once("it stays locked by another node or program");
    else
        tell("Champions not saved to " + places_.table + ": it cannot be opened for writing (" +
             s.reason() + "); the entry goes into the journal.");
    keep_unsaved_or_journal(e);
}

bool Store::pending()
{
    if (!unsaved_.empty())
        return true;
    std::vector<std::string> ids;
    Journal(places_.journal()).list(ids, nullptr);
    return !ids.empty();
}

Outcome Store::locked_run(std::chrono::milliseconds wait, bool tell_locked, bool want_bulletins,
                          const std::function<bool(Record *, const std::string &)> *edit)
{
    // One merge takes a batch; a journal that many dead nodes filled takes
    // a few (bounded: the rest waits for the next save). Each round locks
    // the table the last one renamed in.
    for (int round = 0; round < 16; round++) {
        TableLock lock;
        // Only the first round waits, so the caller's `wait` bounds the waiting for the whole run,
        // not for each round.
        const files::Status s = lock_table(places_.table, files::Lock::exclusive,
                                           round == 0 ? wait : std::chrono::milliseconds(0), lock);
        if (!s) {
            // The first round's merge is already saved by now, so a lock not had here is no
            // failure.
            if (round > 0)
                return Outcome::saved; // another node goes on with the rest
            if (s.error == EAGAIN || s.error == EINTR) {
                if (tell_locked)
                    tell_locked_once("it stays locked by another node or program");
                return Outcome::locked;
            }
            tell("Champions not saved to " + places_.table + ": it cannot be opened for writing (" +
                 s.reason() + ").");
            return Outcome::failed;
        }
        Merge m;
        // The edit goes to the first round only; repeated, a tool's change such as removing a rank
        // would hit another entry.
        const Outcome o = merge_locked(lock, want_bulletins, m, round == 0 ? edit : nullptr);
        if (o != Outcome::saved || !m.more)
            return o;
    }
    return Outcome::saved;
}

Outcome Store::save(std::chrono::milliseconds wait, bool tell_locked)
{
    files::Kind kind;
    // A missing table goes on to the merge even with nothing pending.
    if (!pending() && files::kind_of(places_.table, kind) && kind == files::Kind::regular)
        return Outcome::saved; // nothing new, and the file is there
    return locked_run(wait, tell_locked, true, nullptr);
}

void Store::mend()
{
    files::Kind kind;
    if (!files::kind_of(places_.table, kind))
        return; // no table yet: nothing to mend, nothing made
    // Goes past the shortcut in save(), which would return before stale bulletins or a damaged
    // table were looked at. A busy lock is not told.
    locked_run(std::chrono::milliseconds(0), false, true, nullptr);
}

Outcome Store::change(std::chrono::milliseconds wait,
                      const std::function<bool(Record *tab, const std::string &bytes)> &edit)
{
    return locked_run(wait, true, true, &edit);
}

// ---- The league's export -----------------------------------------------------------

bool Store::entries(std::vector<Exported> &out, std::string &error, std::chrono::milliseconds wait)
{
    out.clear();
    error.clear();
    TableLock lock;
    const files::Status s = lock_table(places_.table, files::Lock::shared, wait, lock);
    std::string raw;
    if (s) {
        files::read_capped(lock.fd.get(), raw, table_read_limit);
        // Takes whole records only, up to byte 600: the fifteenth starts at 560, and a partial one
        // at the end is left out. Offset 40 is reported as entry 2.
        for (size_t at = 0; at + hiscrec_size <= raw.size() && at < static_cast<size_t>(lock_span);
             at += hiscrec_size) {
            Record r{};
            decode_record(reinterpret_cast<const unsigned char *>(raw.data() + at), &r);
            if (r.score == 0)
                break;
            out.push_back({r, places_.table + ": entry " + std::to_string(at / hiscrec_size + 1)});
        }
    } else if (s.error == EAGAIN || s.error == EINTR) {
        error = places_.table + ": stays locked by a node saving it";
        return false;
    } else if (s.error != ENOENT) {
        error = places_.table + ": cannot be read: " + s.reason();
        return false;
    }
    // Read while the table's lock is held: a merge cannot move an entry from
    // the journal into the table unseen.
    const Journal j(places_.journal());
    std::vector<std::string> ids;
    j.list(ids, nullptr);
    for (const std::string &id : ids) {
        Record e;
        files::Status why;
        if (j.read(id, e, why) == 0)
            out.push_back({e, j.path_of(id + ".ent")});
    }
    return true;
}

} // namespace champions
