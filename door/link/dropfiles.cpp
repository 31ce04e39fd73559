// Reading a drop file: the kind its name says, the file opened and read
// into the image, then the layout or the line format over the bytes.
#include "door/link/dropfiles.h"

#include <cstdio>
#include <cstring>

#include "platform/pc.h"

int dropfile_handle = -1;
const char *dropfile_as_given;

dropfile_kind dropfile_kind_of(const char *path)
{
    char upper[256];
    size_t n = 0;
    for (; path[n] && n + 1 < sizeof upper; n++)
        upper[n] = path[n] >= 'a' && path[n] <= 'z' ? static_cast<char>(path[n] - 32) : path[n];
    upper[n] = 0;
    if (std::strstr(upper, "PCBOARD.SYS"))
        return DROP_PCBOARD;
    if (std::strstr(upper, "CALLINFO.BBS"))
        return DROP_CALLINFO;
    if (std::strstr(upper, "GENERIC.SYS"))
        return DROP_GENERIC;
    if (std::strstr(upper, "DOOR32.SYS"))
        return DROP_DOOR32;
    return DROP_52_LINES;
}

void dropfile_failed(dropfile_read &r, const char *message, const char *why)
{
    r.rc = LINK_FAILED;
    r.message = message;
    std::snprintf(r.why, sizeof r.why, "%s", why);
}

// Why the open failed, in the DOS files' words (what is no regular file is
// named as what it is: "Is a directory", "Is a FIFO", "Is a device").
static void open_reason(int err, char *why, int size)
{
    const char *reason = nullptr;
    switch (err) {
    case DOSERR_FILE_NOT_FOUND: reason = "no such file"; break;
    case DOSERR_PATH_NOT_FOUND: reason = "no such folder"; break;
    case DOSERR_TOO_MANY_FILES: reason = "too many open files"; break;
    case DOSERR_SHARING: reason = "another program holds it"; break;
    case DOSERR_LOCK: reason = "it is locked"; break;
    default: reason = dos_error_text(); break;
    }
    std::snprintf(why, size, "cannot open the drop file: %s", reason);
}

// PCBOARD.SYS is held exclusively: it is written back. Nothing is written
// back to a line format, so a file the door may only read (by its
// permissions, or while another program denies writing) is read all the
// same. The handle, or -1 with the DOS error in `err`.
static int open_for(const char *path, dropfile_kind kind, int &err)
{
    if (kind == DROP_PCBOARD) {
        const int h = dos_open(path, DOS_RDWR | DOS_DENYRW);
        err = h < 0 ? dos_error() : DOSERR_NONE;
        return h;
    }
    int h = dos_open(path, DOS_RDWR | DOS_DENYNONE);
    err = h < 0 ? dos_error() : DOSERR_NONE;
    if (err == DOSERR_ACCESS_DENIED || err == DOSERR_SHARING) {
        h = dos_open(path, DOS_RDONLY | DOS_DENYNONE);
        err = h < 0 ? dos_error() : DOSERR_NONE;
    }
    return h;
}

dropfile_read read_dropfile(const char *path, dropfile_kind kind, const dropfile_fields &before)
{
    dropfile_read r;
    r.fields = before;
    int err = DOSERR_NONE;
    r.handle = open_for(path, kind, err);
    if (r.handle < 0) {
        char why[sizeof r.why];
        open_reason(err, why, sizeof why);
        dropfile_failed(r, "ERROR: Unable to open: ", why);
        return r;
    }
    const unsigned size = kind == DROP_PCBOARD ? PCBSYS_IMAGE_SIZE : LINE_IMAGE_SIZE;
    const int n = dos_read(r.handle, r.image, size);
    dos_lseek(r.handle, 0, DOS_SEEK_SET);
    if (n < 0) {
        dropfile_failed(r, "Error reading: ", "cannot read the drop file");
    } else {
        r.image_size = static_cast<unsigned>(n);
        if (kind == DROP_PCBOARD)
            parse_pcboard_sys(r.image, r.image_size, r);
        else
            parse_line_dropfile(r.image, r.image_size, kind, r);
    }
    if (r.rc != LINK_OK) {
        dos_close(r.handle);
        r.handle = -1;
        return r;
    }
    if (kind != DROP_PCBOARD) { // the log-on time is the door's start
        dostime_t now;
        dos_gettime(&now);
        std::snprintf(r.fields.time_logged, sizeof r.fields.time_logged, "%02d:%02d",
                      now.hour % 100, now.minute % 100);
    }
    return r;
}
