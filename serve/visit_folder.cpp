// The folder of one visit under DATA/nodes: the door's stkr.cfg and DOOR.SYS,
// and links to the champions table and the bulletins that every node shares.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "serve/serve.h"

namespace serve {

namespace {

// True only when every byte was written and the close succeeded; a short write counts as a
// failure. A file already there is emptied first.
bool write_file(const std::string &path, const std::string &text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    // close stands first so that the descriptor is released even when the write failed.
    return ::close(fd) == 0 && ok;
}

// Removes the folders nodeN.* of number `node` (a killed visit's).
void remove_stale(const std::string &nodes, int node)
{
    DIR *d = ::opendir(nodes.c_str());
    if (!d)
        return;
    // The dot ends the number: "node1." matches node1.4312 but not node12.4312. No live visit may
    // be using this number, since its folder would go as well.
    const std::string prefix = "node" + std::to_string(node) + ".";
    while (dirent *e = ::readdir(d))
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
            remove_folder(nodes + "/" + e->d_name);
    ::closedir(d);
}

std::string today_mmddyy()
{
    const time_t t = ::time(nullptr);
    tm local{};
    ::localtime_r(&t, &local);
    char text[40];
    // tm_mon counts from 0 and tm_year from 1900: 5 March 2031 is 2 and 131, giving "03/05/31".
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday,
                  local.tm_year % 100);
    return text;
}

} // namespace

// Empties a flat folder and removes it. unlink takes away the links, not the shared files they
// point to; a sub-folder would stay, and the folder with it. Failures are ignored, so a path
// already gone does no harm.
void remove_folder(const std::string &path)
{
    if (DIR *d = ::opendir(path.c_str())) {
        while (dirent *e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                ::unlink((path + "/" + e->d_name).c_str());
        ::closedir(d);
    }
    ::rmdir(path.c_str());
}

// A line's position is its meaning, so an entry added or dropped shifts all that follow. A line
// break inside `v.caller` would do the same, so the name must be free of control bytes, as
// parse_settings checks for --caller.
std::string door_sys_text(const Visit &v, const std::string &date)
{
    const std::string node = std::to_string(v.node), record = std::to_string(v.user_record);
    const std::string seconds = std::to_string(v.minutes * 60), minutes = std::to_string(v.minutes);
    // A telnet caller on COM1 with ANSI graphics.
    const std::string lines[52] = {"COM1:",
                                   "38400",
                                   "8",
                                   node,
                                   "38400",
                                   "Y",
                                   "N",
                                   "Y",
                                   "Y",
                                   v.caller, // 1-10
                                   "Anywhere",
                                   "000-000-0000",
                                   "000-000-0000",
                                   "",
                                   "10",
                                   "1",
                                   date,
                                   seconds, // 11-18
                                   minutes,
                                   "GR",
                                   "25",
                                   "N",
                                   "1",
                                   "1",
                                   "",
                                   record,
                                   "Z",
                                   "0",
                                   "0",
                                   "0", // 19-30
                                   "9999",
                                   "01/01/70",
                                   "",
                                   "",
                                   "Sysop",
                                   "Sysop",
                                   "00:00",
                                   "N",
                                   "N",
                                   "N", // 31-40
                                   "7",
                                   "0",
                                   date,
                                   "00:00",
                                   "00:00",
                                   "999",
                                   "0",
                                   "0",
                                   "0",
                                   "Stakora door server", // 41-50
                                   "0",
                                   "0"};
    std::string text;
    for (const std::string &line : lines)
        text += line + "\r\n";
    return text;
}

std::string make_visit_folder(const std::string &data, const Visit &v, std::string &error)
{
    const std::string nodes = data + "/nodes";
    // Comes before mkdir, which fails on a folder that exists: a killed visit may have left one
    // with this same number and process id.
    remove_stale(nodes, v.node);
    const std::string dir =
        nodes + "/node" + std::to_string(v.node) + "." + std::to_string(::getpid());
    // mkdir makes the last level only, so DATA/nodes has to exist already.
    if (::mkdir(dir.c_str(), 0755) != 0) {
        error = "cannot create " + dir + ": " + std::strerror(errno);
        return "";
    }
    bool ok = true;
    // A link can be made before its target exists. The target is stored as text, and a relative
    // one is looked up from the visit's folder, so `data` needs to be an absolute path. After a
    // first failure `ok` skips the remaining steps.
    for (const char *shared : {"hiscore.dat", "SCORES.TXT", "SCORES.ANS"})
        ok = ok && ::symlink((data + "/" + shared).c_str(), (dir + "/" + shared).c_str()) == 0;
    ok = ok &&
         write_file(dir + "/stkr.cfg", v.bbs_name + "\r\nDOOR.SYS\r\nSCORES.TXT\r\nSCORES.ANS\r\n");
    ok = ok && write_file(dir + "/DOOR.SYS", door_sys_text(v, today_mmddyy()));
    if (!ok) {
        // The message is built before remove_folder, whose own calls may change errno.
        error = "cannot write the visit's files in " + dir + ": " + std::strerror(errno);
        remove_folder(dir);
        return "";
    }
    return dir;
}

} // namespace serve
