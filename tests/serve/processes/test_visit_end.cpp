// The long-lived front of "stakora serve --listen" notes every visit's end,
// a door killed by SIGKILL included, and removes the visit's folder.
#include <dirent.h>
#include <gtest/gtest.h>

#include "tests/serve/processes/server.h"

namespace {

using namespace servetest;

// The children of `parent` (from /proc).
std::vector<pid_t> children_of(pid_t parent)
{
    std::vector<pid_t> found;
    DIR *d = opendir("/proc");
    while (dirent *e = readdir(d)) {
        const pid_t pid = std::atoi(e->d_name);
        // Entries that are not processes, such as "self", give 0 here.
        if (pid <= 0)
            continue;
        const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        // The process name stands in parentheses and may itself hold spaces or a ')', so the last
        // one is searched for. In "812 (door) S 640", four characters on from it is the parent,
        // 640.
        const size_t paren = stat.rfind(')');
        if (paren != std::string::npos && std::atoi(stat.c_str() + paren + 4) == parent)
            found.push_back(pid);
    }
    closedir(d);
    return found;
}

bool folder_empty(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    int n = 0;
    while (dirent *e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n == 0;
}

TEST(ServeVisitEnd, AKilledDoorIsNotedAndItsFolderRemoved)
{
    const std::string dir = scratch();
    Server s;
    ASSERT_TRUE(s.start(dir, {"--caller=Web Guest", "--nodes=2"}));
    const int fd = connect_to(s.port);
    ASSERT_NE(read_until(fd, "Initial Level:", 10000).find("Initial Level:"), std::string::npos);
    const std::vector<pid_t> doors = children_of(s.pid);
    ASSERT_EQ(doors.size(), 1u);
    // Checked while the visit runs, so that an empty folder later means it was removed, not that
    // it never existed.
    EXPECT_FALSE(folder_empty(s.data + "/nodes"));
    kill(doors[0], SIGKILL);
    // The client's socket is still open here, so the end is noted because of the door's death and
    // not because the caller hung up.
    EXPECT_TRUE(wait_for(3000, [&] {
        return s.log_has("node=1 caller=\"Web Guest\" event=end signal=KILL");
    })) << read_file(s.log);
    EXPECT_TRUE(wait_for(3000, [&] { return folder_empty(s.data + "/nodes"); }));
    EXPECT_FALSE(node_taken(s.data, 1));
    close(fd);
}

} // namespace
