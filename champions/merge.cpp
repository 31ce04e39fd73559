// The merge, under the table's lock: the journal's entries (this visit's
// first, a bounded batch) and this visit's unsaved ones are entered into
// hiscore.dat's table, which replaces hiscore.dat with the same lock taken
// on the new file before it is renamed in; both bulletins are rewritten
// before either lock goes, so a node that opens hiscore.dat finds it locked
// until the bulletins agree with it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "champions/internal.h"
#include "platform/files/syscalls.h"

namespace champions {

namespace {

constexpr int junk_moved_per_merge = 64; // foreign names moved out of the journal at a game's end
constexpr auto drain_budget = std::chrono::milliseconds(3000); // and at most this long at a visit's
constexpr size_t damaged_copy_limit = 64u << 20;

bool same_game(const Record &a, const Record &b)
{
    return a.score == b.score && a.rclr == b.rclr && a.lvl == b.lvl &&
           std::strncmp(a.name, b.name, sizeof a.name) == 0 &&
           std::strncmp(a.date, b.date, sizeof a.date) == 0;
}

bool listed(const std::vector<std::string> &ids, const std::string &id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string what_left(const Places &p, bool in_memory)
{
    if (in_memory)
        return "this visit's new entries are in no file yet and stay in this program's memory "
               "only: they are lost unless a later save of this visit succeeds";
    return "the new entries are kept in the journal " + p.journal() +
           " and merged by the next save that gets the lock";
}

// A damaged table kept whole beside itself (a second name for the same
// file), or copied whole into the journal's aside folder where the folder
// takes no link. The name kept, or "" with the reason.
std::string keep_damaged(const Places &p, int fd, std::string &reason)
{
    const std::string stamp = stamp_now();
    for (int n = 0; n < 100; n++) {
        const std::string aside =
            p.table + ".damaged-" + stamp + (n ? "-" + std::to_string(n) : std::string());
        if (files::sys::call("link", [&] { return ::link(p.table.c_str(), aside.c_str()); }) == 0) {
            files::sync_folder(files::folder_of(p.table));
            return aside;
        }
        if (errno != EEXIST) {
            reason = std::strerror(errno);
            break;
        }
    }
    std::string bytes;
    files::Status s = files::seek(fd, 0, SEEK_SET);
    if (s)
        s = files::read_capped(fd, bytes, damaged_copy_limit);
    if (s) {
        const Journal j(p.journal());
        const std::string folder = j.path_of(aside_name);
        files::make_folder(p.journal());
        files::make_folder(folder);
        const std::string aside = folder + "/hiscore.dat.damaged-" + stamp;
        s = files::write_new_file(aside, bytes, 0666);
        if (s)
            return aside;
    }
    reason += (reason.empty() ? "" : "; a copy: ") + s.reason();
    return "";
}

} // namespace

void Store::tell_locked_once(const std::string &why)
{
    if (told_locked_)
        return;
    told_locked_ = true;
    tell("Champions not saved to " + places_.table + ": " + why + "; " +
         what_left(places_, !unsaved_.empty()) + ".");
}

// DOS text of the art alone: the ANSI bulletin without the plain one.
static std::string art_alone()
{
    std::string art;
    for (const char *c = screen_art(); *c; c++) {
        if (*c == '\n')
            art += '\r';
        art += *c;
    }
    return art;
}

// Whether `path` holds exactly `bytes`.
static bool holds(const std::string &path, const std::string &bytes)
{
    std::string had;
    return files::read_file(path, had, bytes.size() + 1) && had == bytes;
}

void write_bulletins(const Places &p, const Record *tab, bool only_stale)
{
    const std::string plain_bytes = plain_bulletin(tab);
    std::string ansi_bytes = p.plain_bulletin.empty() ? art_alone() : ansi_bulletin(tab);
    if (only_stale && (p.plain_bulletin.empty() || holds(p.plain_bulletin, plain_bytes)) &&
        (p.ansi_bulletin.empty() || holds(p.ansi_bulletin, ansi_bytes)))
        return;
    // One temporary at a time: the plain one first, then the ANSI one.
    files::Status ps, as;
    bool plain_made = false;
    if (!p.plain_bulletin.empty()) {
        Replacement plain;
        ps = plain.open(p.plain_bulletin);
        plain_made = plain.is_open();
        if (plain_made)
            ps = plain.commit(plain_bytes);
    }
    if (!plain_made)
        ansi_bytes = art_alone(); // no entries anywhere: the art alone
    if (!p.ansi_bulletin.empty()) {
        Replacement ansi;
        as = ansi.open(p.ansi_bulletin);
        if (ansi.is_open())
            as = ansi.commit(ansi_bytes);
    }
    const auto told = [](const std::string &name, const files::Status &s) {
        if (name.empty() || s)
            return;
        files::Kind kind;
        const bool no_folder = s.error == ENOENT && !files::kind_of(files::folder_of(name), kind);
        tell("Score bulletin " + name + " not written: " +
             (no_folder ? std::string("its folder does not exist") : s.reason()) +
             "; it keeps what it held.");
    };
    told(p.ansi_bulletin, as);
    told(p.plain_bulletin, ps);
}

Outcome Store::merge_locked(TableLock &lock, bool want_bulletins, Merge &m,
                            const std::function<bool(Record *, const std::string &)> *edit)
{
    const Journal j(places_.journal());
    files::sweep_temps(files::folder_of(places_.table));
    files::sweep_temps(j.folder());

    // The table as the lock holder finds it.
    std::string raw;
    files::Status rs = files::seek(lock.fd.get(), 0, SEEK_SET);
    if (rs)
        rs = files::read_capped(lock.fd.get(), raw, table_read_limit);
    if (!rs && rs.error != EFBIG) {
        tell("Champions not saved to " + places_.table + ": it cannot be read (" + rs.reason() +
             "); " + what_left(places_, !unsaved_.empty()) + ".");
        return Outcome::failed;
    }
    Record was[nhisc] = {}, now[nhisc];
    std::string why;
    const bool damaged =
        !raw.empty() && check_table(reinterpret_cast<const unsigned char *>(raw.data()),
                                    static_cast<int>(raw.size()), was, why);
    std::memcpy(now, was, sizeof now);

    // The last merge's entries are in the table while it is still the one
    // that merge wrote; an older build that saved since kept them as records.
    std::vector<std::string> done;
    Applied applied;
    bool applied_damaged = false;
    if (j.marked(applied, applied_damaged)) {
        if (applied.table == raw) {
            done = applied.ids;
        } else {
            bool claimed[nhisc] = {};
            for (const std::string &id : applied.ids) {
                Record e;
                files::Status s;
                if (j.read(id, e, s) != 0)
                    continue;
                for (int i = 0; i < nhisc && was[i].score; i++)
                    if (!claimed[i] && same_game(was[i], e)) {
                        claimed[i] = true;
                        done.push_back(id);
                        break;
                    }
            }
        }
    } else if (applied_damaged) {
        tell("Champions journal " + j.path_of(applied_name) +
             " is damaged or no file; it is set aside and the merge goes on.");
        j.unmark();
    }
    // Ids whose files could not be removed stay recorded, so that no later
    // merge enters them again.
    std::vector<std::string> kept;
    for (const std::string &id : done)
        if (!j.drop(id))
            kept.push_back(id);
    if ((!applied.table.empty() || !applied.ids.empty()) && kept.empty())
        j.unmark(); // its entries are in the table and their files gone

    // This visit's own entries first, then the journal in id order, a batch.
    std::vector<std::string> ids, others, merged;
    j.list(ids, &others);
    std::vector<std::string> order = own_ids_;
    for (const std::string &id : ids)
        if (!listed(own_ids_, id))
            order.push_back(id);
    int taken = 0, failed = 0;
    size_t at = 0;
    for (; at < order.size() && taken < merge_batch; at++) {
        const std::string &id = order[at];
        if (listed(done, id))
            continue;
        Record e;
        files::Status s;
        const int r = j.read(id, e, s);
        if (r == 0) {
            rank_entry(now, nullptr, &e);
            merged.push_back(id);
            taken++;
            continue;
        }
        if (r == -1 && s.error == ENOENT)
            continue; // merged by another node meanwhile
        if (++failed > merge_batch)
            break; // enough tries for one merge: the rest waits
        const std::string path = j.path_of(id + ".ent");
        // What is no entry at all goes aside; a read that failed is tried again.
        if (r == -1 && s.kind == files::Kind::regular) {
            if (told_stuck_.insert(id).second)
                tell("Champions journal entry " + path + " cannot be read (" + s.reason() +
                     "); it stays in the journal for a later merge.");
            continue;
        }
        std::string aside;
        files::Status a = j.set_aside(id + ".ent", aside);
        const std::string what = r == -2 ? "is damaged" : "cannot be read (" + s.reason() + ")";
        if (a)
            tell("Champions journal entry " + path + " " + what + "; it is kept as " + aside +
                 " and left out of the table.");
        else if (told_stuck_.insert(id).second)
            tell("Champions journal entry " + path + " " + what + " and cannot be moved aside (" +
                 a.reason() + "); it is left out of the table.");
    }
    m.more = at < order.size();
    // Foreign names in the journal's folder go aside too: a few at a game's
    // end, all of them (within a bound) at a visit's start or end.
    if (!others.empty()) {
        if (!draining_ && others.size() > static_cast<size_t>(junk_moved_per_merge))
            others.resize(junk_moved_per_merge);
        const size_t moved = j.move_junk_aside(others, drain_budget);
        if (moved && told_junk_.insert(j.folder()).second)
            tell("Champions journal " + j.folder() + ": " + std::to_string(moved) +
                 " name(s) that are no entry moved into " + j.path_of(aside_name) + ".");
    }

    // This visit's entries that rank no more (others' better games came
    // first) change nothing.
    bool unsaved = false;
    for (const Record &e : unsaved_)
        unsaved |= rank_entry(now, nullptr, &e) >= 0;
    const bool edited = edit && (*edit)(now, raw);
    const bool changed = !merged.empty() || unsaved || damaged || edited ||
                         raw.size() < static_cast<size_t>(hiscrec_size);
    if (!changed) {
        unsaved_.clear();
        std::memcpy(m.table, was, sizeof m.table);
        if (want_bulletins)
            write_bulletins(places_, was, true);
        return Outcome::saved;
    }

    if (damaged) {
        std::string reason;
        const std::string aside = keep_damaged(places_, lock.fd.get(), reason);
        int valid = 0;
        while (valid < nhisc && was[valid].score != 0)
            valid++;
        if (!aside.empty())
            tell("Champions table " + places_.table + " was damaged (" + why +
                 "): it is kept whole as " + aside + "; its " + std::to_string(valid) +
                 " valid record(s) are kept, best first.");
        else
            tell("Champions table " + places_.table + " is damaged (" + why +
                 ") and cannot be kept aside (" + reason + "): its " + std::to_string(valid) +
                 " valid record(s) are kept, best first, and the rest is lost.");
    }
    const std::string bytes = table_bytes(now);
    std::vector<std::string> recorded = merged;
    for (size_t k = 0; k < kept.size() && recorded.size() < champions::applied_ids_max; k++)
        recorded.push_back(kept[k]);
    if (!recorded.empty()) {
        if (files::Status s = j.mark(Applied{bytes, recorded}); !s) {
            tell("Champions not saved to " + places_.table +
                 ": the merge could not be recorded in the journal (" + s.reason() + "); " +
                 what_left(places_, unsaved) + ".");
            return Outcome::failed;
        }
    }
    Replacement table;
    files::Status ws = table.open(places_.table);
    if (ws && !table.in_place())
        files::try_lock(table.fd(), 0, lock_span, files::Lock::exclusive); // nobody else has it
    if (ws)
        ws = table.commit(bytes);
    if (!ws) {
        if (!recorded.empty())
            j.unmark();
        tell("Champions not saved to " + places_.table + ": the new table could not be written (" +
             ws.reason() + "); " + what_left(places_, unsaved) + ".");
        return Outcome::failed;
    }
    m.wrote = true;
    bool all_dropped = true;
    for (const std::string &id : recorded)
        all_dropped = j.drop(id) && all_dropped;
    if (!recorded.empty() && all_dropped)
        j.unmark();
    unsaved_.clear();
    std::erase_if(own_ids_,
                  [&](const std::string &id) { return listed(merged, id) || listed(done, id); });
    std::memcpy(m.table, now, sizeof m.table);
    write_bulletins(places_, now, false);
    return Outcome::saved;
}

} // namespace champions
