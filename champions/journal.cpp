// The champions journal: one small file per new entry in the folder
// hiscore.jnl beside hiscore.dat, written whole before anything waits for
// the table's lock, and removed only once an entry is in the table. No lock
// guards it: a file is made under a temporary name and linked in under its
// entry's id, which no other file ever takes.
//
// An entry file "<id>.ent" is 52 bytes: "STKRJNL1", the 40-byte record as
// hiscore.dat holds it, and the CRC-32 of those 48 bytes, little-endian.
// The file "applied" lists the ids of the last merge with the table it
// wrote: while hiscore.dat still holds exactly that table, those entries
// are in it, whatever is left of their files. What cannot be read is moved
// into the folder "aside" in it, out of every later listing.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "champions/internal.h"
#include "platform/files/crc32.h"
#include "platform/files/syscalls.h"

namespace champions {

namespace {

const char entry_magic[8] = {'S', 'T', 'K', 'R', 'J', 'N', 'L', '1'};
const char applied_magic[8] = {'S', 'T', 'K', 'R', 'A', 'P', 'L', '1'};
constexpr char entry_ext[] = ".ent";
constexpr size_t applied_limit = 8 + 4 + lock_span + 4 + applied_ids_max * (id_size_max + 1);
unsigned id_serial; // ids made by this process

void put32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out += static_cast<char>(v >> (8 * i));
}

uint32_t get32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool ends_with(const std::string &s, const char *tail)
{
    const size_t n = std::strlen(tail);
    return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

// "YYYYMMDD-HHMMSSCC-<process>-<serial>": ids sort in time order.
std::string new_id()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    ::localtime_r(&ts.tv_sec, &t);
    char id[64];
    std::snprintf(id, sizeof id, "%04d%02d%02d-%02d%02d%02d%02ld-%08lx-%u", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ts.tv_nsec / 10000000,
                  static_cast<unsigned long>(::getpid()) & 0xFFFFFFFFul, id_serial++);
    return id;
}

} // namespace

std::string stamp_now()
{
    time_t now = ::time(nullptr);
    tm t{};
    ::localtime_r(&now, &t);
    char s[32];
    std::snprintf(s, sizeof s, "%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return s;
}

std::string encode_entry(const Record &e)
{
    std::string bytes(entry_magic, 8);
    unsigned char rec[hiscrec_size];
    encode_record(&e, rec);
    bytes.append(reinterpret_cast<const char *>(rec), hiscrec_size);
    put32(bytes, files::crc32_of(bytes.data(), bytes.size()));
    return bytes;
}

bool decode_entry(const std::string &bytes, Record &e)
{
    if (bytes.size() != static_cast<size_t>(entry_file_size) ||
        std::memcmp(bytes.data(), entry_magic, 8) != 0)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    if (get32(p + 8 + hiscrec_size) != files::crc32_of(p, 8 + hiscrec_size) || !valid_record(p + 8))
        return false;
    decode_record(p + 8, &e);
    return true;
}

std::string encode_applied(const Applied &a)
{
    std::string bytes(applied_magic, 8);
    put32(bytes, static_cast<uint32_t>(a.table.size()));
    bytes += a.table;
    put32(bytes, static_cast<uint32_t>(a.ids.size()));
    for (const std::string &id : a.ids) {
        bytes += id;
        bytes += '\0';
    }
    return bytes;
}

bool decode_applied(const std::string &bytes, Applied &a)
{
    a = Applied{};
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const size_t len = bytes.size();
    if (len < 16 || std::memcmp(p, applied_magic, 8) != 0)
        return false;
    const uint32_t n = get32(p + 8);
    if (n > static_cast<uint32_t>(lock_span) || 12 + n + 4 > len)
        return false;
    a.table.assign(bytes, 12, n);
    const uint32_t count = get32(p + 12 + n);
    if (count > static_cast<uint32_t>(applied_ids_max))
        return false;
    size_t at = 12 + n + 4;
    for (uint32_t k = 0; k < count; k++) {
        const void *nul = std::memchr(p + at, 0, len - at);
        if (!nul)
            return false;
        const size_t l = static_cast<const unsigned char *>(nul) - (p + at);
        if (l == 0 || l > static_cast<size_t>(id_size_max))
            return false;
        a.ids.emplace_back(bytes, at, l);
        at += l + 1;
    }
    return at == len;
}

files::Status Journal::add(const Record &e, std::string &id) const
{
    files::Kind kind;
    if (files::Status s = files::kind_of(folder_, kind); !s) {
        if (s.error != ENOENT)
            return s;
        if (files::Status m = files::make_folder(folder_); !m && m.error != EEXIST)
            return m;
    } else if (kind != files::Kind::directory) {
        files::Status refused = files::Status::failed(ENOTDIR);
        refused.kind = kind;
        return refused;
    }
    const std::string bytes = encode_entry(e);
    for (int tries = 0; tries < 100; tries++) {
        id = new_id();
        files::Status s = files::write_new_file(path_of(id + entry_ext), bytes, 0666);
        if (s || s.error != EEXIST)
            return s;
    }
    return files::Status::failed(EEXIST);
}

files::Status Journal::list(std::vector<std::string> &ids, std::vector<std::string> *others) const
{
    ids.clear();
    if (others)
        others->clear();
    std::vector<std::string> names;
    files::Status s = files::list_folder(folder_, names);
    if (!s)
        return s.error == ENOENT ? files::Status{} : s;
    for (const std::string &name : names) {
        if (ends_with(name, entry_ext) && name.size() - 4 <= static_cast<size_t>(id_size_max))
            ids.push_back(name.substr(0, name.size() - 4));
        else if (others && name != applied_name && name != aside_name && name[0] != '.')
            others->push_back(name);
    }
    return {};
}

int Journal::read(const std::string &id, Record &e, files::Status &why) const
{
    std::string bytes;
    why = files::read_file(path_of(id + entry_ext), bytes, entry_file_size);
    if (why.error == EFBIG)
        return -2;
    if (!why)
        return -1;
    return decode_entry(bytes, e) ? 0 : -2;
}

bool Journal::exists(const std::string &id) const
{
    files::Kind kind;
    return static_cast<bool>(files::kind_of(path_of(id + entry_ext), kind));
}

bool Journal::drop(const std::string &id) const
{
    const files::Status s = files::remove_file(path_of(id + entry_ext));
    return s || s.error == ENOENT;
}

files::Status Journal::set_aside(const std::string &leaf, std::string &aside) const
{
    const std::string folder = path_of(aside_name);
    if (files::Status m = files::make_folder(folder); !m && m.error != EEXIST)
        return m;
    // The rename keeps the whole item, whatever it is; a taken name gets a count.
    for (int n = 0; n < 1000; n++) {
        aside = folder + "/" + leaf + (n ? "." + std::to_string(n) : std::string());
        files::Kind kind;
        if (files::kind_of(aside, kind))
            continue;
        return files::rename_file(path_of(leaf), aside);
    }
    return files::Status::failed(EEXIST);
}

size_t Journal::move_junk_aside(const std::vector<std::string> &leaves,
                                std::chrono::milliseconds budget) const
{
    const std::string folder = path_of(aside_name);
    if (files::Status m = files::make_folder(folder); !m && m.error != EEXIST)
        return 0;
    const auto until = std::chrono::steady_clock::now() + budget;
    size_t moved = 0;
    for (const std::string &leaf : leaves) {
        if ((moved & 63) == 63 && std::chrono::steady_clock::now() >= until)
            break;
        const std::string from = path_of(leaf);
        for (int n = 0; n < 10; n++) {
            const std::string to = folder + "/" + leaf + (n ? "." + std::to_string(n) : "");
            const int rc = files::sys::call("rename", [&] {
                return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
            });
            if (rc == 0)
                moved++;
            if (rc == 0 || errno != EEXIST)
                break;
        }
    }
    if (moved)
        files::sync_folder(folder_);
    return moved;
}

files::Status Journal::mark(const Applied &a) const
{
    // Replaced whole: the record it replaces stands until the new one is in.
    return files::replace_file(path_of(applied_name), encode_applied(a), 0666);
}

bool Journal::marked(Applied &a, bool &damaged) const
{
    damaged = false;
    std::string bytes;
    files::Status s = files::read_file(path_of(applied_name), bytes, applied_limit);
    if (!s) {
        damaged = s.error != ENOENT;
        return false;
    }
    damaged = !decode_applied(bytes, a);
    return !damaged;
}

void Journal::unmark() const
{
    if (files::Status s = files::remove_file(path_of(applied_name)); !s && s.error == EISDIR) {
        std::string aside;
        set_aside(applied_name, aside);
    }
}

} // namespace champions
