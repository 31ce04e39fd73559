// The DOS calls of pc.h that work on the running machine's state: file
// handles (the machine's DosFiles) and child programs (which get the sysop's
// terminal while they run).
#include <poll.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/files/files.h"
#include "platform/machine/machine_impl.h"
#include "platform/pc.h"
#include "platform/services/dos_process.h"

using pc::machine;

int dos_open(const char *path, unsigned mode) { return machine().files.open(path, mode, false); }
int dos_opencreate(const char *path, unsigned mode)
{
    return machine().files.open(path, mode, true);
}
int dos_read(int handle, void *buf, unsigned n) { return machine().files.read(handle, buf, n); }

int dos_write(int handle, const void *buf, unsigned n)
{
    // A handler hooked on int 21h sees console output only if it passes through the vector table,
    // so these two handles take the int86 path, which is also a delivery point. Other handles go
    // straight to the machine's files without one.
    if (handle == 1 || handle == 2) { // the console device, through DOS and its hooks
        REGS r{};
        r.h.ah = DOS_WRITE_HANDLE;
        r.x.bx = static_cast<uint16_t>(handle);
        r.x.cx = static_cast<uint16_t>(n);
        r.ptr = buf;
        int86(INT_DOS, &r, &r);
        // A set carry field reports failure. Otherwise AX is widened from an unsigned 16-bit
        // value, so a count such as 40000 comes back positive and cannot be taken for -1.
        return r.x.cflag ? -1 : r.x.ax;
    }
    return machine().files.write(handle, buf, n);
}

long dos_lseek(int handle, long offset, int whence)
{
    return machine().files.seek(handle, offset, whence);
}
int dos_close(int handle) { return machine().files.close(handle); }

int dos_lock(int handle, long offset, long len, unsigned retry_ms)
{
    pc::Machine &m = machine();
    // The wait is on another process, so it counts host time whatever the
    // machine's clock does; interrupts are served between the attempts, and
    // a hang-up or terminating signal ends it at once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(retry_ms);
    for (;;) {
        if (m.files.lock(handle, offset, len) == 0)
            return 0;
        if (m.files.error() != DOSERR_LOCK || std::chrono::steady_clock::now() >= until ||
            files::wait_should_end())
            return -1;
        ::poll(nullptr, 0, 10);
        m.delivery_point();
    }
}

int dos_unlock(int handle, long offset, long len)
{
    return machine().files.unlock(handle, offset, len);
}

// `dir` is input and output: it names the folder on entry and is overwritten only on success, so a
// caller can still use it after -1.
int dos_mktemp(char *dir, size_t size)
{
    std::string name;
    pc::Machine &m = machine();
    const int h = m.files.create_temp(dir, name);
    if (h < 0)
        return -1;
    // The extra byte is the terminating zero: a name of 12 characters needs a size of 13. When it
    // does not fit, the new handle is closed here, since the caller never learns its number.
    if (name.size() + 1 > size) {
        m.files.close(h);
        // Set after the close, so that the caller reads this error and not one the close may
        // leave.
        m.files.set_error(DOSERR_PATH_NOT_FOUND);
        return -1;
    }
    std::memcpy(dir, name.c_str(), name.size() + 1);
    return h;
}

int dos_commit(int handle) { return machine().files.commit(handle); }
int dos_rename(const char *from, const char *to) { return machine().files.rename(from, to); }
int dos_error() { return machine().files.error(); }

int dos_spawn(const char *program, const char *args)
{
    return pc::spawn_program(program, args, machine().console.get());
}

int dos_rename_new(const char *from, const char *to)
{
    return machine().files.rename_new(from, to);
}
int dos_mkdir(const char *path) { return machine().files.mkdir(path); }
int dos_delete(const char *path) { return machine().files.remove(path); }
const char *dos_error_text() { return machine().files.error_text(); }

int dos_findfirst(const char *pattern, dos_ffblk *f)
{
    std::string name;
    if (machine().files.find_first(pattern, name) != 0)
        return -1;
    std::snprintf(f->name, sizeof f->name, "%s", name.c_str());
    return 0;
}

// The search position is kept by the machine's files, not in `f`, which receives just the name and
// is left as it was when the call fails.
int dos_findnext(dos_ffblk *f)
{
    std::string name;
    if (machine().files.find_next(name) != 0)
        return -1;
    std::snprintf(f->name, sizeof f->name, "%s", name.c_str());
    return 0;
}
