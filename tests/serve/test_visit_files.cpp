// What the door server leaves for the door: DOOR.SYS, the user records,
// the node slots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "serve/serve.h"

namespace {

using namespace serve;

std::string scratch()
{
    char dir[] = "/tmp/stkr-serve.XXXXXX";
    return ::mkdtemp(dir);
}

TEST(ServeVisit, DoorSysHasFiftyTwoLinesWithTheCallersRecord)
{
    Visit v;
    v.node = 7;
    v.caller = "Alice Liddell";
    v.user_record = 42;
    v.minutes = 30;
    const std::string text = door_sys_text(v, "01/05/27");
    std::vector<std::string> lines;
    size_t at = 0, end;
    while ((end = text.find("\r\n", at)) != std::string::npos) {
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    EXPECT_EQ(at, text.size());
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines[0], "COM1:");
    EXPECT_EQ(lines[3], "7");
    EXPECT_EQ(lines[9], "Alice Liddell");
    EXPECT_EQ(lines[16], "01/05/27");
    EXPECT_EQ(lines[17], "1800");
    EXPECT_EQ(lines[18], "30");
    EXPECT_EQ(lines[25], "42");
}

TEST(ServeVisit, EachNameItsOwnRecordNeverTheSysops)
{
    const std::string data = scratch();
    EXPECT_EQ(user_record_of(data, "Alice"), 2);
    EXPECT_EQ(user_record_of(data, "Bob"), 3);
    EXPECT_EQ(user_record_of(data, "ALICE"), 2);
    EXPECT_EQ(user_record_of(data, "Bob"), 3);
    // A line cut short by a crash is a record of its own; the next name
    // starts a line.
    FILE *f = std::fopen((data + "/users.lst").c_str(), "a");
    std::fputs("carol", f);
    std::fclose(f);
    EXPECT_EQ(user_record_of(data, "Dave"), 5);
    EXPECT_EQ(user_record_of(data, "carol"), 4);
    std::system(("rm -rf " + data).c_str());
}

TEST(ServeVisit, SlotsAreHeldByTheirDescriptorAndFreedWithIt)
{
    const std::string data = scratch();
    const std::string file = data + "/nodes.lock";
    int first = -1, second = -1, third = -1;
    const int a = take_slot(file, 1, 2, first);
    const int b = take_slot(file, 1, 2, second);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(take_slot(file, 1, 2, third), -1);
    // Another range of the same file is apart.
    const int c = take_slot(file, 100, 1, third);
    EXPECT_GE(c, 0);
    ::close(a);
    EXPECT_EQ(take_slot(file, 1, 2, third) >= 0 && third == 0, true);
    ::close(b);
    ::close(c);
    std::system(("rm -rf " + data).c_str());
}

} // namespace
