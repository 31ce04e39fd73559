// The league's files through the platform's file layer: reads that never
// block and refuse what is no regular file (links not followed), atomic
// replacement, names set aside without overwriting. New files may be
// written by the group (as the umask allows): the mailer's hook and cron
// may run as two users of one group.
#include "platform/files/files.h"

#include <cerrno>

#include "league/league.h"

namespace league {

std::string joinpath(const std::string &dir, const std::string &path)
{
    if (path.empty() || path[0] == '/' || dir.empty() || dir == ".")
        return path;
    return dir.back() == '/' ? dir + path : dir + "/" + path;
}

std::string folderof(const std::string &path) { return files::folder_of(path); }

int readfile(const std::string &path, std::string &bytes, long limit, std::string &error)
{
    files::Mode mode = files::Mode::reading();
    mode.follow_links = false;
    files::Status s = files::read_file(path, bytes, static_cast<size_t>(limit), mode);
    if (s.ok())
        return 1;
    if (s.error == ENOENT)
        return 0;
    error = path + ": " + s.reason();
    // What the name holds is no file to read, or the reading failed.
    return s.kind != files::Kind::regular || s.error == EFBIG || s.error == ELOOP ? -1 : -2;
}

bool readfile(const std::string &path, std::string &bytes, long limit)
{
    std::string error;
    return readfile(path, bytes, limit, error) > 0;
}

bool replacefile(const std::string &path, const std::string &bytes, std::string &error)
{
    files::Status s = files::replace_file(path, bytes, 0664);
    if (!s.ok())
        error = path + ": cannot be written: " + s.reason();
    return s.ok();
}

std::string renameaside(const std::string &from, const std::string &suffix)
{
    std::string aside;
    files::Status s = files::rename_aside(from, suffix, aside);
    if (!s.ok()) {
        errno = s.error;
        return "";
    }
    return aside;
}

void removetemporaries(const std::string &path) { files::sweep_temps(folderof(path)); }

int renamefile(const std::string &from, const std::string &to)
{
    files::Status s = files::rename_file(from, to);
    errno = s.error;
    return s.ok() ? 0 : -1;
}

int removefile(const std::string &path)
{
    files::Status s = files::remove_file(path);
    errno = s.error;
    return s.ok() ? 0 : -1;
}

} // namespace league
