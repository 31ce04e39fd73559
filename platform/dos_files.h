// DOS file handles on host files: DOS names looked up without regard to case,
// access modes, and sharing modes that hold between processes (kept with
// open-file-description locks on the host file).
#pragma once

#include <string>

namespace pc {

// The host path of a DOS name: the exact name when it exists, else each
// component matched without regard to case. A last component that does not
// exist is kept as given (`exists` false). Returns a DOS error code: 0, or
// DOSERR_PATH_NOT_FOUND when a folder on the way is missing.
int resolve_dos_path(const std::string &dos, std::string &host, bool &exists);

class DosFiles {
public:
    static constexpr int kFirstHandle = 5, kHandles = 40;

    DosFiles() = default;
    DosFiles(const DosFiles &) = delete;
    DosFiles &operator=(const DosFiles &) = delete;
    ~DosFiles();

    int open(const char *path, unsigned mode, bool create);
    int read(int handle, void *buf, unsigned n);
    int write(int handle, const void *buf, unsigned n);
    long seek(int handle, long offset, int whence);
    int close(int handle);
    int error() const { return error_; }

private:
    struct Handle {
        int fd = -1;
        int lock_fd = -1; // holds the sharing locks
    };
    Handle *file(int handle);
    int fail(int code);

    Handle handles_[kHandles];
    int error_ = 0;
};

} // namespace pc
