// Every file call of a scripted workload failed in turn (EIO, ENOSPC,
// EACCES) and, separately, the process crashed at it, as SQLite's I/O-error
// and crash tests do. The workload: three nodes' game ends, a visit's end
// merge, a visit without a game. After each case, and after the next
// visit, every invariant of champions/store.h is checked on what is on
// disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "champions/internal.h"
#include "platform/files/fault.h"
#include "tests/champions/store_fixture.h"
#include "tests/support/file_faults.h"

namespace {

namespace fs = std::filesystem;
using champions::Record;
using champions::Store;
using namespace std::chrono_literals;
using storetest::entry;

// Where the workload reports what returned and what was told: a pipe the
// child writes with plain write(2), outside the file layer.
int g_report = -1;

void report(const std::string &line)
{
    const std::string l = line + "\n";
    (void)!::write(g_report, l.data(), l.size());
}

void teller(const char *text) { report(std::string("TOLD ") + text); }

// The folder each case starts from: a table of three, its bulletins, one
// entry a dead node left in the journal.
std::string fresh_folder()
{
    const std::string dir = storetest::scratch_in_memory();
    storetest::write(dir + "/hiscore.dat", storetest::table_of({300, 200, 100}));
    Record tab[nhisc];
    std::string why;
    const std::string bytes = storetest::read(dir + "/hiscore.dat");
    champions::check_table(reinterpret_cast<const unsigned char *>(bytes.data()),
                           static_cast<int>(bytes.size()), tab, why);
    champions::write_bulletins(storetest::places(dir), tab, false);
    storetest::journal(dir, entry(150, "DEAD NODE"));
    return dir;
}

int workload(const std::string &dir)
{
    champions::set_teller(teller);
    const champions::Places places = storetest::places(dir);
    Record tab[nhisc];
    const char *nodes[] = {"NODE A", "NODE B", "NODE C"};
    Store first(places);
    for (int n = 0; n < 3; n++) {
        Store node(places);
        Store &s = n == 0 ? first : node;
        s.add(entry(250 - n * 20, nodes[n]));
        report(std::string("RETURNED ") + nodes[n]);
        s.view(tab);
        if (n > 0)
            s.save(0ms, true); // that visit ends
    }
    first.save(0ms, true); // the first visit's end: a merge
    Store visit(places);   // a visit without a game
    visit.mend();
    visit.view(tab);
    return 0;
}

struct Findings {
    std::set<std::string> returned;
    std::string told;
};

Findings read_reports(int fd)
{
    Findings f;
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        all.append(buf, static_cast<size_t>(n));
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos)
            end = all.size();
        const std::string line = all.substr(at, end - at);
        if (line.rfind("RETURNED ", 0) == 0)
            f.returned.insert(line.substr(9));
        else
            f.told += line + "\n";
        at = end + 1;
    }
    return f;
}

// The invariants on disk; "" when all hold, else the ones broken.
std::string broken(const std::string &dir, const Findings &f)
{
    std::string out;
    const auto fail = [&](const std::string &what) { out += what + "; "; };
    // 3: whatever the fault, hiscore.dat is a whole valid table.
    const std::string bytes = storetest::read(dir + "/hiscore.dat");
    Record tab[nhisc];
    std::string why;
    if (champions::check_table(reinterpret_cast<const unsigned char *>(bytes.data()),
                               static_cast<int>(bytes.size()), tab, why))
        fail("3 (table " + why + ")");

    // The next visit, without faults.
    testing::internal::CaptureStderr();
    Store next(storetest::places(dir));
    next.save(500ms, true);
    next.mend();
    testing::internal::GetCapturedStderr();
    const std::string after = storetest::read(dir + "/hiscore.dat");
    if (champions::check_table(reinterpret_cast<const unsigned char *>(after.data()),
                               static_cast<int>(after.size()), tab, why))
        fail("3 after the next visit (" + why + ")");
    const std::string names = " " + storetest::names(tab) + " ";
    // 1 and 5: every entry whose game end returned is in the table, unless
    // it was told as kept in memory only.
    for (const std::string &name : f.returned)
        if (names.find(" " + name + " ") == std::string::npos &&
            f.told.find("the entry of " + name) == std::string::npos)
            fail("1 (" + name + " lost untold)");
    if (names.find(" DEAD NODE ") == std::string::npos)
        fail("1 (the dead node's entry lost)");
    // 2: nothing twice.
    for (const char *name : {"NODE A", "NODE B", "NODE C", "DEAD NODE"}) {
        const std::string n = std::string(" ") + name + " ";
        const size_t first = names.find(n);
        if (first != std::string::npos && names.find(n, first + 1) != std::string::npos)
            fail(std::string("2 (") + name + " twice)");
    }
    // 4: the bulletins list the table.
    if (storetest::read(dir + "/SCORES.TXT") != champions::plain_bulletin(tab) ||
        storetest::read(dir + "/SCORES.ANS") != champions::ansi_bulletin(tab))
        fail("4 (bulletins unlike the table)");
    // 6 and 9: no temporary, no entry left behind.
    for (const std::string &left : storetest::leftovers(dir)) {
        if (left.find(".stk-tmp-") != std::string::npos)
            fail("6 (" + left + ")");
        if (left.size() > 4 && left.substr(left.size() - 4) == ".ent")
            fail("9 (" + left + " not merged)");
    }
    return out;
}

TEST(StoreFaults, EveryFileCallFailedOrCrashedInTurnKeepsEveryInvariant)
{
    const std::string counted = fresh_folder();
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    g_report = p[1];
    const test_support::FaultRun count =
        test_support::count_calls([&] { return workload(counted); });
    close(p[1]);
    const Findings clean = read_reports(p[0]);
    close(p[0]);
    ASSERT_GT(count.calls, 20);
    ASSERT_EQ(clean.returned.size(), 3u);
    EXPECT_EQ(broken(counted, clean), "");

    int cases = 0, failures = 0;
    for (const test_support::FaultCase &c : test_support::sweep_cases(count.calls)) {
        const std::string dir = fresh_folder();
        ASSERT_EQ(pipe(p), 0);
        g_report = p[1];
        files::FaultPlan plan;
        plan.fail_at = c.at;
        plan.error = c.error;
        plan.crash = c.error == 0;
        const test_support::FaultRun run =
            test_support::run_under_plan([&] { return workload(dir); }, plan, 10000);
        close(p[1]);
        const Findings f = read_reports(p[0]);
        close(p[0]);
        cases++;
        EXPECT_NE(run.exit_code, -2) << c.name() << ": the workload hung";
        const std::string b = broken(dir, f);
        if (!b.empty() && failures++ < 20)
            ADD_FAILURE() << c.name() << " (" << run.hit_call << "): invariant " << b << "\n"
                          << f.told;
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::printf("%ld file calls in the workload, %d cases run\n", count.calls, cases);
}

} // namespace
