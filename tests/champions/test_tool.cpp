// "stakora champions list|remove|reset" while nodes end games: nothing lost
// (invariant 1), nothing twice (2), the bulletins equal the table (4), the
// old season kept whole (7).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "champions/internal.h"
#include "tests/champions/store_fixture.h"

namespace {

namespace fs = std::filesystem;
using champions::Record;
using namespace std::chrono_literals;

// The tool's exit code and what it printed.
int tool(const std::string &dir, std::vector<std::string> args, std::string *out = nullptr)
{
    args.insert(args.begin(), {"champions", "--dir=" + dir});
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = champions::champions_main(static_cast<int>(argv.size()), argv.data(), "");
    const std::string printed = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    if (out)
        *out = printed;
    return rc;
}

void config(const std::string &dir)
{
    storetest::write(dir + "/stkr.cfg", "My BBS\r\nDOOR.SYS\r\nSCORES.TXT\r\nSCORES.ANS\r\n");
}

// The scores of a table's bytes.
std::vector<uint32_t> scores_in(const std::string &bytes)
{
    Record tab[nhisc];
    std::string why;
    champions::check_table(reinterpret_cast<const unsigned char *>(bytes.data()),
                           static_cast<int>(bytes.size()), tab, why);
    std::vector<uint32_t> v;
    for (int i = 0; i < nhisc && tab[i].score; i++)
        v.push_back(tab[i].score);
    return v;
}

TEST(ChampionsTool, ListRemoveAndResetWithTheirMessages)
{
    const std::string dir = storetest::scratch();
    config(dir);
    storetest::write(dir + "/hiscore.dat", storetest::table_of({300, 200, 100}));
    storetest::journal(dir, storetest::entry(250, "WAITING", 1, 0, "11/30/2026"));
    std::string out;
    EXPECT_EQ(tool(dir, {"list"}), 0);
    ASSERT_EQ(tool(dir, {"list"}, &out), 0);
    EXPECT_NE(out.find("   2      250      0     1  WAITING"), std::string::npos) << out;
    // The entry not merged yet is merged first; rank 3 is then #2.
    ASSERT_EQ(tool(dir, {"remove", "3"}, &out), 0);
    EXPECT_NE(out.find("Removed rank 3: #2, 200"), std::string::npos) << out;
    EXPECT_EQ(storetest::saved(dir), "#1 WAITING #3");
    EXPECT_EQ(storetest::bulletin_names(dir + "/SCORES.TXT"), "#1 WAITING #3"); // 4
    EXPECT_EQ(tool(dir, {"remove", "9"}), 1);
    EXPECT_EQ(tool(dir, {"remove", "x"}), 2);
    EXPECT_EQ(tool(dir, {"frobnicate"}), 2);
    ASSERT_EQ(tool(dir, {"reset"}, &out), 0);
    const std::string season = dir + "/hiscore.dat.season-20261130-20261222";
    EXPECT_NE(out.find("kept as " + season), std::string::npos) << out;
    EXPECT_EQ(scores_in(storetest::read(season)), (std::vector<uint32_t>{300, 250, 100})); // 7
    EXPECT_EQ(storetest::saved(dir), "");
    EXPECT_EQ(storetest::bulletin_names(dir + "/SCORES.TXT"), "");
    // A second season of the same dates takes a name of its own.
    storetest::journal(dir, storetest::entry(50, "AGAIN", 1, 0, "12/22/2026"));
    ASSERT_EQ(tool(dir, {"reset"}, &out), 0);
    EXPECT_TRUE(fs::exists(dir + "/hiscore.dat.season-20261222-20261222")) << out;
    EXPECT_EQ(tool(dir, {"--help"}, &out), 0);
    EXPECT_NE(out.find("0 0 1 * *"), std::string::npos);
}

// Invariant 5: a damaged table is not listed as an empty one without a word.
TEST(ChampionsTool, ListOfADamagedTableSaysSo)
{
    const std::string dir = storetest::scratch();
    config(dir);
    storetest::write(dir + "/hiscore.dat", storetest::table_of({300, 200}) + "xyz");
    std::string out;
    EXPECT_EQ(tool(dir, {"list"}, &out), 1);
    EXPECT_NE(out.find("   1      300"), std::string::npos) << out;
}

// Invariants 1, 2 and 4: a node ends games all through list, remove and
// reset; every entry is in the table, in a season kept aside, or removed by
// the tool, once, and the bulletins list the table.
TEST(ChampionsTool, ANodeEndingGamesMeanwhileLosesNothing)
{
    const std::string dir = storetest::scratch_in_memory();
    config(dir);
    storetest::write(dir + "/hiscore.dat", storetest::table_of({}));
    constexpr int games = 12;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t node = fork();
    if (node == 0) {
        close(go[1]);
        char c;
        (void)!read(go[0], &c, 1);
        champions::Store store(
            champions::Places{dir + "/hiscore.dat", dir + "/SCORES.TXT", dir + "/SCORES.ANS"});
        for (int i = 0; i < games; i++) {
            const std::string name = "GAME " + std::to_string(i);
            store.add(storetest::entry(1000 + i, name.c_str()));
            usleep(300);
        }
        store.save(5000ms, true);
        _exit(store.unsaved() == 0 ? 0 : 1);
    }
    close(go[0]);
    close(go[1]);
    std::vector<uint32_t> removed;
    for (int round = 0; round < 20; round++) {
        std::string out;
        EXPECT_EQ(tool(dir, {"list"}), 0);
        if (tool(dir, {"remove", "1"}, &out) == 0) {
            const size_t at = out.find(", ");
            ASSERT_NE(at, std::string::npos) << out;
            removed.push_back(static_cast<uint32_t>(std::stoul(out.substr(at + 2))));
        }
        EXPECT_EQ(tool(dir, {"reset"}), 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(node, &status, 0), node);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    champions::Store(storetest::places(dir)).save(1000ms, true); // what the node left
    std::map<uint32_t, int> seen;
    for (uint32_t s : removed)
        seen[s]++;
    for (uint32_t s : scores_in(storetest::read(dir + "/hiscore.dat")))
        seen[s]++;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("hiscore.dat.season-", 0) == 0)
            for (uint32_t s : scores_in(storetest::read(e.path().string())))
                seen[s]++;
    for (int i = 0; i < games; i++)
        EXPECT_EQ(seen[1000 + i], 1) << "game " << i;
    EXPECT_EQ(storetest::journalled(dir), 0);
    EXPECT_EQ(storetest::bulletin_names(dir + "/SCORES.TXT"), storetest::saved(dir));
}

} // namespace
