// The file layer: every file the program and its tools open on the host
// (the configuration, drop files, the user file, text files, the champions,
// the journal, the league's files and packets, the log) is opened, read,
// written, synced, renamed and locked here, and nowhere else.
//
// What holds for every call:
//   - An open never blocks: it is made with O_NONBLOCK (cleared after), so a
//     FIFO, a device or a socket under the name costs nothing, and anything
//     but a regular file is refused with its true reason ("Is a directory",
//     "Is a FIFO", "Is a device", "Is a socket", as strerror words them).
//   - A whole-file read stops at the caller's limit, what the format can
//     hold, and says so when the file is larger (EFBIG, "larger than N
//     bytes"): /dev/zero and a 1 GiB file cost the same as a full one.
//   - errno is taken at the failing call and kept in the Status returned.
//   - Every wait (a lock held by another process) has a bound and ends at
//     once on a hang-up or terminating signal (set_wait_abort).
//
// The fault seam (see fault.h): every system call of this layer passes one
// point, `fault_point`, where a test can count the calls of a workload,
// make the n-th fail with a chosen errno, or end the process there as a
// crash. In production it is one test of a null pointer.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace files {

// What is under a name that is no regular file.
enum class Kind { regular, directory, fifo, char_device, block_device, socket, symlink, other };
const char *kind_text(Kind k); // "Is a directory", "Is a FIFO", ...

// The outcome of a call: ok, or the errno of the failure (EISDIR-like
// refusals keep the kind found, EFBIG the limit passed).
struct Status {
    int error = 0;             // errno at the failure; 0 for success
    Kind kind = Kind::regular; // what was found, when the name is no regular file
    size_t limit = 0;          // the read limit passed (error EFBIG)

    bool ok() const { return error == 0; }
    explicit operator bool() const { return ok(); }
    // The reason in words: "Is a FIFO", "larger than 640 bytes",
    // "No space left on device".
    std::string reason() const;
    static Status failed(int err) { return Status{err}; }
};

// An open descriptor, closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd &&o) noexcept : fd_(o.release()) {}
    Fd &operator=(Fd &&o) noexcept;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// How a file is opened. A regular file only, unless regular_only is false.
struct Mode {
    bool read = true;
    bool write = false;
    bool create = false;    // O_CREAT
    bool exclusive = false; // with create: O_EXCL
    bool append = false;
    bool truncate = false;
    bool follow_links = true; // false: O_NOFOLLOW (a link is refused as such)
    mode_t perms = 0666;      // for a created file, before the umask
    // false: a character device or a FIFO is taken too, and stays
    // non-blocking (a log on /dev/stderr or a pipe: a full one loses a
    // line, never stops the program).
    bool regular_only = true;

    static Mode reading() { return {}; }
    static Mode writing() { return {false, true}; }
    static Mode read_write() { return {true, true}; }
    static Mode appending() { return {false, true, true, false, true}; }
    // The log: appended to, made when missing, a device or a FIFO taken too.
    static Mode log()
    {
        Mode m = appending();
        m.regular_only = false;
        return m;
    }
    static Mode creating(bool exclusive = false) { return {true, true, true, exclusive}; }
};

// Opens a regular file (never blocking); `fd` is set only on success.
Status open_file(const std::string &path, Mode mode, Fd &fd);
// What the name holds (links followed): regular, directory, fifo ... or the
// errno of stat().
Status kind_of(const std::string &path, Kind &kind);

// Reads up to n bytes (EINTR retried); `got` is 0 at the end.
Status read_some(int fd, void *buf, size_t n, size_t &got);
// Reads the rest of `fd` into `bytes`, at most `limit` bytes: EFBIG (with the
// bytes up to the limit kept) when there is more.
Status read_capped(int fd, std::string &bytes, size_t limit);
// Opens and reads a whole file, at most `limit` bytes.
Status read_file(const std::string &path, std::string &bytes, size_t limit,
                 Mode mode = Mode::reading());
// Writes all n bytes (a short write is tried on; ENOSPC when nothing goes).
Status write_all(int fd, const void *p, size_t n);
Status write_all(int fd, const std::string &bytes);
Status seek(int fd, off_t offset, int whence, off_t *at = nullptr);
Status truncate_at(int fd, off_t size);
Status sync_file(int fd);
// Syncs a folder, so that a rename or a link in it is on the disk.
Status sync_folder(const std::string &dir);
// Closes and says what close() says (a write the disk refused late).
Status close_file(Fd &fd);

// The folder part of a path ("." for a bare name, "/" for the root).
std::string folder_of(const std::string &path);

// A new file of a unique name beside `target` ("<target>.<pid>-<n>.tmp"),
// opened for reading and writing, removed when it goes unless committed
// with replace_with or link_as.
class TempFile {
public:
    TempFile() = default;
    TempFile(TempFile &&) = default;
    TempFile &operator=(TempFile &&) = default;
    ~TempFile();

    // Makes the file beside `target`.
    Status create(const std::string &target, mode_t perms = 0666);
    int fd() const { return fd_.get(); }
    const std::string &name() const { return name_; }
    // fsync, rename over `target`, fsync of the folder.
    Status replace(const std::string &target);
    // fsync, link in as `target` (EEXIST when it is there: never replaces),
    // the temporary name removed, fsync of the folder.
    Status link_as(const std::string &target);
    // Removes the file now.
    void discard();

private:
    Fd fd_;
    std::string name_;
};

// The whole of `bytes` as `path`, atomically: a temporary beside it, synced,
// renamed over it, the folder synced. A process that dies half-way leaves
// the old file whole (and at most a temporary that sweep_temps removes).
// The new file takes the old file's permissions, or `perms` for a new one.
Status replace_file(const std::string &path, const std::string &bytes, mode_t perms = 0666);
// The same for a file that must never replace another: linked in under
// `path`, EEXIST when a file is there.
Status write_new_file(const std::string &path, const std::string &bytes, mode_t perms = 0666);
// Removes the temporaries of replace_file and write_new_file in `dir` whose
// process is gone. The count removed.
int sweep_temps(const std::string &dir);

// Renames `path` aside to a name of its own that nothing else has
// ("<path>.<suffix>", then "<path>.<suffix>.1" ...): never over another
// file, whatever its size, the whole file kept. `aside` is the new name.
Status rename_aside(const std::string &path, const std::string &suffix, std::string &aside);
// rename(2), then the folder of `to` synced.
Status rename_file(const std::string &from, const std::string &to);
Status remove_file(const std::string &path);
Status make_folder(const std::string &path, mode_t perms = 0777);
// The names in a folder (no "." and ".."), in byte order, at most `cap`
// (E2BIG past it, with the first `cap` kept).
Status list_folder(const std::string &dir, std::vector<std::string> &names,
                   size_t cap = static_cast<size_t>(-1));

// ---- Byte-range locks (open-file-description locks, which NFS carries) ----
enum class Lock { shared, exclusive };
// Tries once: EAGAIN when another holds a conflicting lock.
Status try_lock(int fd, off_t start, off_t len, Lock kind);
// Tries until `bound` has passed (EAGAIN then), or a hang-up or terminating
// signal came (EINTR).
Status lock_within(int fd, off_t start, off_t len, Lock kind, std::chrono::milliseconds bound);
Status unlock(int fd, off_t start, off_t len);
// Whether another description holds a lock that conflicts with `kind` on
// the range; false when none (or the test fails).
bool locked_by_other(int fd, off_t start, off_t len, Lock kind);
// The same, with the range of the lock found (len 0: to the end of every
// file), to tell a lock of one's own protocol from another tool's.
struct LockRange {
    off_t start = 0, len = 0;
};
bool conflicting_lock(int fd, off_t start, off_t len, Lock kind, LockRange &held);

// The test that ends a wait: true once a hang-up or terminating signal came.
// The machine sets it for a run; unset, waits end only at their bound.
void set_wait_abort(bool (*should_end)());
bool wait_should_end();

} // namespace files
