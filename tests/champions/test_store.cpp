// The champions store against a hostile world: damaged tables of any size,
// foreign locks of every span, a journal full of what is no entry, a
// replaced `applied`, stale bulletins. Each test names the invariants of
// champions/store.h it checks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "champions/internal.h"
#include "tests/champions/store_fixture.h"

namespace {

namespace fs = std::filesystem;
using champions::Places;
using champions::Record;
using champions::Store;
using namespace std::chrono_literals;
using storetest::entry;

// What the store told while f ran (its standard error).
std::string told(const std::function<void()> &f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Another process holding a lock on `path` of the kind a foreign program
// takes, until the object goes.
class ForeignLock {
public:
    enum Kind { whole_read, whole_write, lockf_whole, sharing_byte, table_span };
    ForeignLock(const std::string &path, Kind kind)
    {
        int ready[2], go[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(go), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(go[1]);
            const int fd = open(path.c_str(), kind == whole_read ? O_RDONLY : O_RDWR);
            bool ok = fd >= 0;
            struct flock fl = {};
            fl.l_whence = SEEK_SET;
            switch (kind) {
            case whole_read: fl.l_type = F_RDLCK; break;
            case whole_write: fl.l_type = F_WRLCK; break;
            case lockf_whole: ok = ok && lockf(fd, F_LOCK, 0) == 0; break;
            case sharing_byte:
                fl.l_type = F_WRLCK;
                fl.l_start = 0x7FFFFFFF00000000LL + 5;
                fl.l_len = 1;
                break;
            case table_span:
                fl.l_type = F_WRLCK;
                fl.l_len = 600;
                break;
            }
            if (kind != lockf_whole)
                ok = ok && fcntl(fd, F_SETLK, &fl) == 0;
            const char c = ok ? 'y' : 'n';
            (void)!write(ready[1], &c, 1);
            pollfd p = {go[0], POLLIN, 0};
            poll(&p, 1, 60000);
            _exit(0);
        }
        close(ready[1]);
        close(go[0]);
        char c = 'n';
        (void)!read(ready[0], &c, 1);
        close(ready[0]);
        EXPECT_EQ(c, 'y');
        go_ = go[1];
    }
    ~ForeignLock()
    {
        close(go_);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
};

double ms_of(const std::function<void()> &f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// ---- Invariant 7: what is set aside is kept whole ----------------------------------

TEST(StoreDamage, ADamagedTableOfAnySizeIsKeptWholeAndItsRecordsKept)
{
    for (size_t size : {size_t(641), size_t(4096), size_t(1) << 20}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        const std::string dir = storetest::scratch();
        std::string bytes = storetest::table_of({300, 200});
        bytes.resize(size, 'z'); // beyond fifteen records
        storetest::write(dir + "/hiscore.dat", bytes);
        Store store(storetest::places(dir));
        const std::string err = told([&] { store.add(entry(250, "NEW")); });
        EXPECT_EQ(storetest::saved(dir), "#1 NEW #2"); // invariant 3
        std::vector<std::string> aside;
        for (const auto &e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("hiscore.dat.damaged-", 0) == 0)
                aside.push_back(e.path().string());
        ASSERT_EQ(aside.size(), 1u) << err;
        EXPECT_EQ(storetest::read(aside[0]), bytes); // invariant 7
        EXPECT_NE(err.find("bytes beyond fifteen records"), std::string::npos) << err; // 5
        EXPECT_NE(err.find("kept whole as " + aside[0]), std::string::npos) << err;
    }
}

// Invariants 5 and 9: in a folder that takes no new file (read-only for
// the door's user), a damaged table cannot be kept aside: that is told, and
// merging goes on, the table rewritten in place.
TEST(StoreDamage, ADamagedTableInAReadOnlyFolderIsToldAndMergingGoesOn)
{
    const std::string dir = storetest::scratch();
    std::string bytes = storetest::table_of({300, 200});
    bytes += "xyz"; // a partial record
    storetest::write(dir + "/hiscore.dat", bytes);
    fs::permissions(dir + "/hiscore.dat", fs::perms(0666));
    fs::permissions(dir, fs::perms(0555));
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        dup2(p[1], 2);
        Store store(champions::Places{dir + "/hiscore.dat", "", ""});
        store.add(entry(250, "FIRST"));
        store.add(entry(50, "SECOND"));
        _exit(0);
    }
    close(p[1]);
    std::string err;
    char buf[4096];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
        err.append(buf, static_cast<size_t>(n));
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    fs::permissions(dir, fs::perms(0755));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(err.find("is damaged (a partial record) and cannot be kept aside"), std::string::npos)
        << err;
    EXPECT_EQ(storetest::saved(dir), "#1 FIRST #2 SECOND");
    EXPECT_EQ(storetest::read(dir + "/hiscore.dat").size(), 5u * hiscrec_size); // invariant 3
}

// ---- Invariant 8: the caller never waits -------------------------------------------

TEST(StoreLocks, NoForeignLockMakesTheCallerWaitOrHidesTheTable)
{
    const ForeignLock::Kind kinds[] = {ForeignLock::whole_read, ForeignLock::whole_write,
                                       ForeignLock::lockf_whole, ForeignLock::sharing_byte,
                                       ForeignLock::table_span};
    const char *names[] = {"whole-file read lock", "whole-file write lock", "lockf",
                           "the sharing byte", "bytes 0-599"};
    for (int k = 0; k < 5; k++) {
        SCOPED_TRACE(names[k]);
        const std::string dir = storetest::scratch();
        storetest::write(dir + "/hiscore.dat", storetest::table_of({300, 200, 100}));
        // A baseline node's game end in the same run, no lock held.
        const std::string base = storetest::scratch();
        storetest::write(base + "/hiscore.dat", storetest::table_of({300, 200, 100}));
        Store baseline(storetest::places(base));
        const double free_ms = ms_of([&] { told([&] { baseline.add(entry(150, "BASE")); }); });

        ForeignLock holder(dir + "/hiscore.dat", kinds[k]);
        Store store(storetest::places(dir));
        std::string err;
        const double held_ms = ms_of([&] {
            err = told([&] {
                store.add(entry(150, "MINE"));
                store.add(entry(50, "LATER"));
            });
        });
        Record tab[nhisc];
        const double view_ms = ms_of([&] { store.view(tab); });
        // A wait for the lock would take its whole bound (a second or more); a
        // loaded machine may slow either run by far less than that.
        EXPECT_LT(held_ms, free_ms * 2 + 250) << held_ms << " ms against " << free_ms;
        EXPECT_LT(view_ms, 250);
        EXPECT_EQ(storetest::names(tab), "#1 #2 MINE #3 LATER"); // the whole table
        EXPECT_EQ(storetest::journalled(dir), kinds[k] == ForeignLock::sharing_byte ? 0 : 2); // 1
        if (kinds[k] != ForeignLock::sharing_byte) {
            EXPECT_EQ(count_of(err, "stays locked"), 1) << err; // told once
        }
    }
}

// ---- Invariant 4: whoever finds the bulletins stale rewrites them ----------------------

TEST(StoreBulletins, StaleBulletinsWithAnEmptyJournalAreRewrittenByTheNextVisit)
{
    const std::string dir = storetest::scratch();
    storetest::write(dir + "/hiscore.dat", storetest::table_of({300, 200}));
    storetest::write(dir + "/SCORES.TXT", "before the kill");
    storetest::write(dir + "/SCORES.ANS", "before the kill");
    Store store(storetest::places(dir));
    store.mend(); // a visit refused at start-up does this much
    EXPECT_EQ(storetest::bulletin_names(dir + "/SCORES.TXT"), "#1 #2");
    Record tab[nhisc];
    store.view(tab);
    EXPECT_EQ(storetest::read(dir + "/SCORES.ANS"), champions::ansi_bulletin(tab));
}

// ---- Invariants 1, 9: the caller's own entry first ------------------------------------

TEST(StoreJournal, TheCallersEntryIsMergedFirstWhateverIsPending)
{
    for (int pending : {257, 2000}) {
        SCOPED_TRACE(std::to_string(pending) + " pending");
        const std::string dir = storetest::scratch_in_memory();
        storetest::write(dir + "/hiscore.dat", storetest::table_of({300, 200, 100}));
        for (int i = 0; i < pending; i++)
            storetest::journal(dir, entry(10 + i % 50, "DEAD"));
        // The lock held: the caller's entry waits in the journal behind the
        // others, yet the screen shows it.
        Store store(storetest::places(dir));
        {
            ForeignLock holder(dir + "/hiscore.dat", ForeignLock::table_span);
            told([&] { store.add(entry(250, "MINE")); });
            Record tab[nhisc];
            store.view(tab);
            EXPECT_EQ(std::string(tab[1].name), "MINE");
        }
        // The lock free at the visit's end: in the table.
        told([&] { store.save(1000ms, true); });
        EXPECT_EQ(storetest::saved(dir).substr(0, 11), "#1 MINE #2 ");
        EXPECT_EQ(storetest::bulletin_names(dir + "/SCORES.TXT"), storetest::saved(dir)); // 4
    }
}

// ---- Invariant 9: what is no entry never freezes merging ------------------------------

TEST(StoreJournal, UnreadableItemsNamedAsEntriesAreSetAsideAndToldOnce)
{
    const std::string dir = storetest::scratch();
    const std::string jnl = dir + "/hiscore.jnl";
    fs::create_directories(jnl);
    for (int i = 0; i < 300; i++) {
        char leaf[64];
        std::snprintf(leaf, sizeof leaf, "/0000-%04d.ent", i);
        if (i % 2)
            fs::create_directory(jnl + leaf);
        else
            ASSERT_EQ(mkfifo((jnl + leaf).c_str(), 0666), 0);
    }
    Store store(storetest::places(dir));
    std::string err;
    const double ms = ms_of([&] { err = told([&] { store.add(entry(70, "PLAYED")); }); });
    EXPECT_EQ(storetest::saved(dir), "PLAYED");
    EXPECT_LT(ms, 2000);
    EXPECT_NE(err.find("Is a FIFO"), std::string::npos) << err.substr(0, 400);
    EXPECT_NE(err.find("Is a directory"), std::string::npos) << err.substr(0, 400);
    // Three games in a row reach the table; the items are out of the way.
    told([&] {
        store.add(entry(80, "SECOND"));
        store.add(entry(90, "THIRD"));
    });
    EXPECT_EQ(storetest::saved(dir), "THIRD SECOND PLAYED");
    int left = 0;
    for (const auto &e : fs::directory_iterator(jnl))
        left += e.path().extension() == ".ent";
    EXPECT_EQ(left, 0);
}

TEST(StoreJournal, OneFifoNamedAsAnEntryNeitherBlocksNorStaysInTheWay)
{
    const std::string dir = storetest::scratch();
    fs::create_directories(dir + "/hiscore.jnl");
    ASSERT_EQ(mkfifo((dir + "/hiscore.jnl/0-fifo.ent").c_str(), 0666), 0);
    Store store(storetest::places(dir));
    Record tab[nhisc];
    store.view(tab); // never opens it for good
    const std::string err = told([&] { store.add(entry(70, "PLAYED")); });
    EXPECT_EQ(storetest::saved(dir), "PLAYED");
    EXPECT_NE(err.find("0-fifo.ent cannot be read (Is a FIFO)"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_fifo(dir + "/hiscore.jnl/aside/0-fifo.ent"));
}

TEST(StoreJournal, AppliedThatIsAFolderOrDamagedIsRecoveredAndTold)
{
    for (bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "a folder" : "damaged");
        const std::string dir = storetest::scratch();
        fs::create_directories(dir + "/hiscore.jnl");
        if (folder)
            fs::create_directory(dir + "/hiscore.jnl/applied");
        else
            storetest::write(dir + "/hiscore.jnl/applied", "STKRAPL1 garbage");
        storetest::journal(dir, entry(60, "WAITING"));
        Store store(storetest::places(dir));
        const std::string err = told([&] {
            store.add(entry(70, "ONE"));
            store.add(entry(80, "TWO"));
        });
        EXPECT_EQ(storetest::saved(dir), "TWO ONE WAITING");
        EXPECT_EQ(count_of(err, "applied is damaged or no file"), 1) << err;
    }
}

// Junk an older build left (its ".bad" files, never removed) is moved out of
// the journal's folder at a visit's start, so no game end lists it again.
TEST(StoreJournal, JunkInTheJournalIsMovedAsideAtTheVisitsStart)
{
    const std::string dir = storetest::scratch_in_memory();
    storetest::write(dir + "/hiscore.dat", storetest::table_of({300}));
    fs::create_directories(dir + "/hiscore.jnl");
    for (int i = 0; i < 2000; i++)
        storetest::write(dir + "/hiscore.jnl/" + std::to_string(i) + ".bad", "old");
    storetest::journal(dir, entry(200, "WAITING"));
    Store store(storetest::places(dir));
    std::string err = told([&] { store.mend(); });
    EXPECT_EQ(count_of(err, "2000 name(s) that are no entry moved into"), 1) << err;
    EXPECT_EQ(storetest::saved(dir), "#1 WAITING");
    err = told([&] { store.add(entry(100, "PLAYED")); });
    EXPECT_EQ(err, "");
    int hot = 0;
    for (const auto &e : fs::directory_iterator(dir + "/hiscore.jnl"))
        hot += e.path().filename() != "aside";
    EXPECT_EQ(hot, 0);
    EXPECT_TRUE(fs::exists(dir + "/hiscore.jnl/aside/1999.bad"));
}

// ---- Invariant 2: nothing entered twice ---------------------------------------------

// A merge killed after its table was renamed in, before it removed the
// journal's files: `applied` says those entries are in the table. When the
// table is another one (the rename never came), they are merged; when an
// older build replaced it since, keeping them as records, they are not
// entered again.
TEST(StoreJournal, AMergeKilledAfterItsRenameEntersNothingTwice)
{
    enum Case { landed, not_landed, older_build_saved };
    for (Case c : {landed, not_landed, older_build_saved}) {
        SCOPED_TRACE(c);
        const std::string dir = storetest::scratch();
        storetest::write(dir + "/hiscore.dat", storetest::table_of({100}));
        const Record e = entry(70, "JOURNALLED");
        const std::string id = storetest::journal(dir, e);
        Record merged[nhisc] = {};
        merged[0] = entry(100, "#1");
        merged[1] = e;
        const std::string image = champions::table_bytes(merged);
        champions::Journal(dir + "/hiscore.jnl").mark(champions::Applied{image, {id}});
        if (c == landed)
            storetest::write(dir + "/hiscore.dat", image);
        if (c == older_build_saved) {
            merged[2] = entry(50, "OLDER BUILD");
            storetest::write(dir + "/hiscore.dat", champions::table_bytes(merged));
        }
        Store store(storetest::places(dir));
        Record shown[nhisc];
        if (c != older_build_saved) {
            store.view(shown);
            EXPECT_EQ(storetest::names(shown), "#1 JOURNALLED");
        }
        told([&] { store.save(0ms, true); });
        EXPECT_EQ(storetest::saved(dir),
                  c == older_build_saved ? "#1 JOURNALLED OLDER BUILD" : "#1 JOURNALLED");
        EXPECT_EQ(storetest::leftovers(dir), std::vector<std::string>{}); // invariant 6
    }
}

// ---- Invariant 5: the true reasons ----------------------------------------------------

TEST(StoreReasons, ATableThatIsNoFileIsToldAsWhatItIs)
{
    for (bool fifo : {false, true}) {
        const std::string dir = storetest::scratch();
        if (fifo)
            ASSERT_EQ(mkfifo((dir + "/hiscore.dat").c_str(), 0666), 0);
        else
            fs::create_directory(dir + "/hiscore.dat");
        Store store(storetest::places(dir));
        const std::string err = told([&] { store.add(entry(70, "KEPT")); });
        EXPECT_NE(err.find(fifo ? "Is a FIFO" : "Is a directory"), std::string::npos) << err;
        EXPECT_EQ(storetest::journalled(dir), 1) << err; // invariant 1
    }
}

// ---- Invariant 6: no temporary outlives the next merge --------------------------------

TEST(StoreTemporaries, WhatADeadNodeLeftIsGoneAfterTheNextMerge)
{
    const std::string dir = storetest::scratch();
    storetest::write(dir + "/.stk-tmp-999999999-0", "half a table");
    Store store(storetest::places(dir));
    told([&] { store.add(entry(70, "NEXT")); });
    EXPECT_EQ(storetest::leftovers(dir), std::vector<std::string>{});
}

// ---- The view: one consistent reading ----------------------------------------------

// Invariant 8: a merge renaming its table in between the view's reading of
// the table and of the journal never hides an entry: the view reads again.
TEST(StoreView, TenNodesEndingAtOnceAllSeeTheirOwnEntry)
{
    const std::string dir = storetest::scratch();
    storetest::write(dir + "/hiscore.dat", storetest::table_of({}));
    constexpr int nodes = 10;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    int fds[nodes];
    pid_t pids[nodes];
    for (int n = 0; n < nodes; n++) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pids[n] = fork();
        if (pids[n] == 0) {
            close(p[0]);
            close(go[1]);
            char c;
            (void)!read(go[0], &c, 1); // all at once
            Store store(storetest::places(dir));
            const std::string name = "NODE " + std::to_string(n);
            store.add(entry(1000 + n * 10, name.c_str()));
            Record tab[nhisc];
            store.view(tab);
            char seen = 0;
            for (const Record &r : tab)
                seen += r.score == static_cast<uint32_t>(1000 + n * 10) && name == r.name;
            store.save(2000ms, true);
            (void)!write(p[1], &seen, 1);
            _exit(0);
        }
        close(p[1]);
        fds[n] = p[0];
    }
    close(go[0]);
    close(go[1]);
    int shown = 0;
    for (int n = 0; n < nodes; n++) {
        char c = 0;
        EXPECT_EQ(read(fds[n], &c, 1), 1);
        shown += c;
        close(fds[n]);
        waitpid(pids[n], nullptr, 0);
    }
    EXPECT_EQ(shown, nodes);
    EXPECT_EQ(storetest::journalled(dir), 0);
    const std::string saved = storetest::saved(dir);
    EXPECT_EQ(saved, "NODE 9 NODE 8 NODE 7 NODE 6 NODE 5 NODE 4 NODE 3 NODE 2 NODE 1 NODE 0");
    EXPECT_EQ(storetest::bulletin_names(dir + "/SCORES.TXT"), saved); // invariant 4
}

} // namespace
