// DOS file handles on host files: DOS names looked up without regard to case,
// access modes, sharing modes and region locks that hold between processes
// (kept with open-file-description locks on the host file), files of unique
// names that leave nothing behind when their process dies, commit and
// rename into place.
#pragma once

#include <string>
#include <vector>

namespace pc {

// The host path of a DOS name: the exact name when it exists, else each
// component matched without regard to case. A last component that does not
// exist is kept as given (`exists` false). Returns a DOS error code: 0, or
// DOSERR_PATH_NOT_FOUND when a folder on the way is missing.
int resolve_dos_path(const std::string &dos, std::string &host, bool &exists);
// The same with symbolic links followed to the file they end at (a name that
// does not exist yet stays as resolved). DOSERR_PATH_NOT_FOUND for a loop.
int true_dos_path(const std::string &dos, std::string &host, bool &exists);

class DosFiles {
public:
    static constexpr int kFirstHandle = 5, kHandles = 40;

    // Ignores SIGXFSZ: a write past the file size limit fails (EFBIG) like
    // any other, and the program goes on.
    DosFiles();
    DosFiles(const DosFiles &) = delete;
    DosFiles &operator=(const DosFiles &) = delete;
    ~DosFiles();

    // `create`: a missing file is created empty; an existing one is kept.
    int open(const char *path, unsigned mode, bool create);
    int read(int handle, void *buf, unsigned n);
    int write(int handle, const void *buf, unsigned n);
    long seek(int handle, long offset, int whence);
    int close(int handle);
    // Region locks: exclusive between handles, whatever their process. A lock
    // that is taken checks that the handle's name still names its file (another
    // process may have renamed a new one over it meanwhile) and, when not,
    // moves the handle to the file the name holds now and locks that.
    int lock(int handle, long offset, long len);
    int unlock(int handle, long offset, long len);
    // A new file of a unique name in folder `dir` (a DOS path). The name is
    // stored in `name`; the file gets it only on rename(), so that one never
    // renamed, closed, or left by a process that died is gone.
    int create_temp(const char *dir, std::string &name);
    int commit(int handle);
    // Renames `from` over `to` (links in `to` followed, so a link stays a
    // link), then commits the folder. A temporary file takes the mode of the
    // file it replaces. Only regular files are replaced.
    int rename(const char *from, const char *to);
    // Renames `from` to `to` only when `to` does not exist (as DOS itself
    // does): the name is linked in, never replaced. A temporary is linked
    // in directly.
    int rename_new(const char *from, const char *to);
    int mkdir(const char *path);
    int remove(const char *path);
    // The entries of the folder of `pattern` whose names match its last
    // component (shell wildcards), in byte order; one search at a time.
    int find_first(const char *pattern, std::string &name);
    int find_next(std::string &name);
    int error() const { return error_; }
    // The host's reason for the last failure ("No space left on device").
    const char *error_text() const;
    void set_error(int code)
    {
        error_ = code;
        host_errno_ = 0;
        reason_.clear();
    }

private:
    struct Handle {
        int fd = -1;
        int lock_fd = -1;     // holds the sharing locks
        unsigned mode = 0;    // access and sharing, as opened
        std::string path;     // the host file the handle is on
        bool unnamed = false; // a temporary that has no name in its folder yet
        bool temp = false;    // made by create_temp and not renamed yet
    };
    Handle *file(int handle);
    int slot();
    int fail(int code);
    int fail(int code, const std::string &reason);   // with the file layer's words
    int fail_host(int err, const std::string &host); // errno `err`, as DOS names it
    bool reopen(Handle &h);
    int name_temp(Handle &h);
    Handle *open_temp(const std::string &path); // the temporary made as `path`, if any
    void temp_renamed(Handle *temp, const std::string &to);

    Handle handles_[kHandles];
    unsigned temps_ = 0;
    int error_ = 0;
    int host_errno_ = 0;
    std::string reason_; // the file layer's reason, when it gave one
    std::vector<std::string> found_;
    size_t next_found_ = 0;
};

} // namespace pc
