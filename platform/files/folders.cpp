// Names in folders: rename, remove, make, list.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/files/files.h"
#include "platform/files/syscalls.h"

namespace files {

Status rename_file(const std::string &from, const std::string &to)
{
    if (sys::call("rename", [&] { return ::rename(from.c_str(), to.c_str()); }) != 0)
        return Status::failed(errno);
    sync_folder(folder_of(to)); // done whatever this says, as replace's
    return {};
}

Status remove_file(const std::string &path)
{
    if (sys::call("unlink", [&] { return ::unlink(path.c_str()); }) != 0)
        return Status::failed(errno);
    return {};
}

Status make_folder(const std::string &path, mode_t perms)
{
    if (sys::call("mkdir", [&] { return ::mkdir(path.c_str(), perms); }) != 0)
        return Status::failed(errno);
    // The result is dropped because the folder already exists: a failure reported here would lead
    // a caller to retry and meet EEXIST.
    sync_folder(folder_of(path));
    return {};
}

Status list_folder(const std::string &dir, std::vector<std::string> &names, size_t cap)
{
    names.clear();
    if (const int err = fault_point("opendir"))
        return Status::failed(err);
    DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return Status::failed(errno);
    Status s;
    // readdir returns null both at the end and on an error; errno, zeroed first, is what tells
    // them apart after the loop.
    errno = 0;
    while (dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        // Tested before the name is added, so a folder of exactly `cap` names succeeds: with cap
        // 2, the third name gives E2BIG.
        if (names.size() == cap) {
            s = Status::failed(E2BIG);
            break;
        }
        names.push_back(name);
    }
    if (s.ok() && errno != 0)
        s = Status::failed(errno);
    ::closedir(d);
    // Sorted on failure too. Past the cap, the names kept are the first that readdir gave, not the
    // lowest in byte order.
    std::sort(names.begin(), names.end());
    return s;
}

} // namespace files
