// The champions table: ranking, the records on disk, loading a damaged
// file, and the save that merges with what other nodes saved meanwhile.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <random>
#include <vector>

#include "champions/internal.h"
#include "door/link/door.h"
#include "game/stkr.h"
#include "platform/machine.h"
#include "tests/game/game_fixture.h"
#include "tests/support/lock_holder.h"

namespace {

namespace fs = std::filesystem;

// Builds a record in memory from a zeroed struct, so the strncpy of one byte less than the field
// leaves a terminating zero and the height byte stays 0. With score 0 the result counts as an
// empty slot, though its date is still filled in.
hiscrec entry(uint32_t sc, const char *name = "A B", uint16_t rows = 1, uint8_t level = 0)
{
    hiscrec e = {};
    e.score = sc;
    e.rclr = rows;
    e.lvl = level;
    std::strncpy(e.name, name, sizeof e.name - 1);
    std::strcpy(e.date, "12/22/2026");
    return e;
}

// A table holding these scores, best first, names "#1", "#2", ...
void filltable(hiscrec *tab, std::initializer_list<uint32_t> scores)
{
    // Clearing all slots first matters: a score of 0 marks the end of the table for names(). The
    // scores are stored as given, without sorting, and there may be no more than nhisc of them.
    std::memset(tab, 0, sizeof(hiscrec) * nhisc);
    int i = 0;
    for (uint32_t s : scores) {
        std::string name = "#" + std::to_string(i + 1);
        tab[i++] = entry(s, name.c_str());
    }
}

// The whole records of a file's bytes, as they are.
void decodefile(const unsigned char *p, int n, hiscrec *tab)
{
    // Reads the bytes without checking them, so a test sees what is on disk and not what the
    // loader would make of it. A partial record at the end is left out: with 70 bytes, record 0
    // ends at 40 and is read, record 1 would end at 80 and stops the loop.
    std::memset(tab, 0, sizeof(hiscrec) * nhisc);
    for (int i = 0; i < nhisc && (i + 1) * hiscrec_size <= n; i++)
        champions::decode_record(p + i * hiscrec_size, &tab[i]);
}

// Joins the names with single spaces and stops at the first score of 0. An entry behind a gap
// therefore does not show up, which makes a comparison with this string a check for gaps as well.
std::string names(const hiscrec *tab)
{
    std::string s;
    for (int i = 0; i < nhisc && tab[i].score; i++)
        s += std::string(i ? " " : "") + tab[i].name;
    return s;
}

// Runs one new entry against each table and checks the returned place, the order and the mark.
// Places count from 0 and -1 means not entered. An equal score goes below those already there: 90
// into 100, 90, 90, 80 passes three entries and lands at place 3.
TEST(Champions, Ranking)
{
    struct Rank {
        const char *what;
        std::initializer_list<uint32_t> table;
        uint32_t score;
        int place;
        std::string after;
    } const cases[] = {
        {"into an empty table", {}, 50, 0, "new"},
        {"score 0 never enters", {}, 0, -1, ""},
        {"equal to the best: below it", {100, 90}, 100, 1, "#1 new #2"},
        {"equal to several: below all of them", {100, 90, 90, 80}, 90, 3, "#1 #2 #3 new #4"},
        {"lowest so far: at the end", {100, 90}, 10, 2, "#1 #2 new"},
        {"full table, equal to the 15th: not entered",
         {150, 140, 130, 120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10},
         10,
         -1,
         "#1 #2 #3 #4 #5 #6 #7 #8 #9 #10 #11 #12 #13 #14 #15"},
        {"full table, one above the 15th: takes its place",
         {150, 140, 130, 120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10},
         11,
         14,
         "#1 #2 #3 #4 #5 #6 #7 #8 #9 #10 #11 #12 #13 #14 new"},
        {"full table, new best: the 15th leaves",
         {150, 140, 130, 120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10},
         151,
         0,
         "new #1 #2 #3 #4 #5 #6 #7 #8 #9 #10 #11 #12 #13 #14"},
    };
    for (const Rank &r : cases) {
        hiscrec tab[nhisc];
        // The marks start at zero for each case, so a 1 at the returned place can only have been
        // set by this call.
        int marks[nhisc] = {};
        filltable(tab, r.table);
        hiscrec e = entry(r.score, "new");
        EXPECT_EQ(champions::rank_entry(tab, marks, &e), r.place) << r.what;
        EXPECT_EQ(names(tab), r.after) << r.what;
        // A place of -1 must not be used as an index, so the mark and the score are looked at for
        // entries that got in.
        if (r.place >= 0) {
            EXPECT_EQ(marks[r.place], 1) << r.what;
            EXPECT_EQ(tab[r.place].score, r.score) << r.what;
        }
    }
}

// Control bytes in a name would act on the terminal that shows the table. Ranking turns the escape
// byte and the 0x7f into one space each, so the name keeps its length and the rest of the sequence
// is harmless text.
TEST(Champions, EnteredNameIsCleanedAndTheSlotKeepsItsHeightByte)
{
    hiscrec tab[nhisc];
    filltable(tab, {100});
    tab[1].hgt = 7; // a byte the game never fills
    hiscrec e = entry(50, "EVIL\x1b[2JNAME\x7f!");
    // The marks may be left out by passing null. The new entry's own height byte is 0, so the 7
    // found afterwards shows that this byte is not copied into the slot.
    ASSERT_EQ(champions::rank_entry(tab, nullptr, &e), 1);
    EXPECT_STREQ(tab[1].name, "EVIL [2JNAME !");
    EXPECT_EQ(tab[1].hgt, 7);
}

// Pins the 40 bytes of a record on disk: score in 0 to 3 and rows in 4 to 5, both low byte first,
// level in 6, height in 7, name in 8 to 27, date in 28 to 38, and a zero in 39. Tables already on
// disk depend on this layout.
TEST(Champions, RecordBytes)
{
    hiscrec h = entry(0x01020304, "JOHN", 0x0506, 7);
    h.hgt = 8;
    unsigned char rec[hiscrec_size];
    champions::encode_record(&h, rec);
    // The score 0x01020304 comes out as 4, 3, 2, 1 and the rows 0x0506 as 6, 5, whatever the byte
    // order of the processor.
    const unsigned char head[8] = {4, 3, 2, 1, 6, 5, 7, 8};
    EXPECT_EQ(std::memcmp(rec, head, 8), 0);
    // The lengths are passed explicitly so that the terminating zero is compared too; a string
    // built from the pointer alone would stop before it.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(rec + 8), 5), std::string("JOHN\0", 5));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(rec + 28), 11), std::string("12/22/2026\0", 11));
    EXPECT_EQ(rec[39], 0);
    hiscrec back;
    champions::decode_record(rec, &back);
    EXPECT_EQ(back.score, h.score);
    EXPECT_EQ(back.rclr, h.rclr);
    EXPECT_EQ(back.lvl, 7);
    EXPECT_EQ(back.hgt, 8);
    EXPECT_STREQ(back.name, "JOHN");
}

// Runs body on a machine with the scratch folder as the current folder.
void infolder(const std::string &dir, const std::function<void()> &body)
{
    // savehisc() and loadhisc() take no path and work on the current folder, which is why the
    // tests go through here. A failed ASSERT in this function or in body returns from that
    // function alone, and the caller carries on, so callers start their results at a value that a
    // successful save does not give.
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    gt::onmachine(body);
    ASSERT_EQ(chdir(old), 0);
}

// hiscore.dat holding the first n records of tab.
void writetable(const std::string &path, const hiscrec *tab, int n)
{
    // n counts records, not entries. For the file the game would leave, pass one more than the
    // scores in use, to include the closing empty record: 2 for a table holding just 100.
    std::string bytes;
    for (int i = 0; i < n; i++) {
        unsigned char rec[hiscrec_size];
        champions::encode_record(&tab[i], rec);
        bytes.append(reinterpret_cast<char *>(rec), hiscrec_size);
    }
    gt::writefile(path, bytes);
}

void mytable(std::initializer_list<uint32_t> scores)
{
    // Fills the game's global table and marks each used entry as earned in this visit, which is
    // what makes savehisc() treat it as new. A test that wants an entry to count as loaded from
    // the file clears its mark afterwards.
    filltable(hisc, scores);
    for (int i = 0; i < nhisc; i++)
        hiscmine[i] = hisc[i].score != 0;
}

// A saved table is its entries plus one closing empty record, but no more than 15 records of 40
// bytes. No entries give 40 bytes, three give 160, fourteen give 600, and fifteen also give 600
// because there is no room left for the closing record.
TEST(Champions, FileSizes)
{
    struct Size {
        std::initializer_list<uint32_t> table;
        size_t bytes;
    } const cases[] = {
        {{}, 40},
        {{30, 20, 10}, 160},
        {{150, 140, 130, 120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10}, 600},
        {{150, 140, 130, 120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20}, 600},
    };
    std::string dir = gt::scratchdir();
    infolder(dir, [&] {
        for (const Size &s : cases) {
            // The file of the previous case has to go, or the save would merge its entries into
            // this one and the size would be wrong.
            fs::remove(dir + "/hiscore.dat");
            mytable(s.table);
            ASSERT_EQ(savehisc(), 0);
            std::string file = gt::readfile(dir + "/hiscore.dat");
            EXPECT_EQ(file.size(), s.bytes);
            // the records after the last entry in use are all zero bytes
            size_t used = s.table.size() * hiscrec_size;
            EXPECT_EQ(file.substr(used), std::string(file.size() - used, '\0'));
        }
    });
}

// A save must not simply write the table in memory over the file, or the 80 saved by the other
// node would be lost. The file is read again and the marked entry is ranked into it: 100, 80, 70,
// 50.
TEST(Champions, SaveMergesWhatAnotherNodeSavedMeanwhile)
{
    std::string dir = gt::scratchdir();
    infolder(dir, [&] {
        fs::remove(dir + "/hiscore.dat");
        // This visit: loaded 100 and 50, then played 70.
        filltable(hisc, {100, 50});
        ASSERT_EQ(savehisc(), 0);
        loadhisc();
        // The loaded entries are not this visit's own. With the marks cleared, the 70 ranked next
        // is the one entry the save has to add.
        std::memset(hiscmine, 0, sizeof hiscmine);
        hiscrec mine = entry(70, "MINE");
        champions::rank_entry(hisc, hiscmine, &mine);
        // Another node saved 80 in the meantime.
        hiscrec other[nhisc];
        filltable(other, {100, 80, 50});
        std::strcpy(other[1].name, "OTHER");
        // Four records: the three entries and the closing empty one.
        writetable(dir + "/hiscore.dat", other, 4);

        ASSERT_EQ(savehisc(), 0);
        // Empties the table in memory so that the names checked next must come from the file.
        std::memset(hisc, 0, sizeof hisc);
        loadhisc();
        EXPECT_EQ(names(hisc), "#1 OTHER MINE #3");
    });
}

// Follows the end of a visit through cleanup(): merge into the file, write both bulletins, update
// the table in memory. A second save with nothing new must then leave the files as they are.
TEST(Champions, SavedWithTheBulletinsWhenTheGameEnds)
{
    std::string dir = gt::scratchdir();
    infolder(dir, [&] {
        // This visit loaded 100 and played 70; another node has saved 80 since.
        filltable(hisc, {100});
        std::memset(hiscmine, 0, sizeof hiscmine);
        hiscrec mine = entry(70, "MINE");
        champions::rank_entry(hisc, hiscmine, &mine);
        hiscrec other[nhisc];
        filltable(other, {100, 80});
        std::strcpy(other[1].name, "OTHER");
        writetable(dir + "/hiscore.dat", other, 3);
        std::snprintf(bullbbsn, sizeof bullbbsn, "%s/SCORES.TXT", dir.c_str());
        std::snprintf(bullscrn, sizeof bullscrn, "%s/SCORES.ANS", dir.c_str());

        // A dropped caller: no screen, no question, the table and the bulletins.
        played = 0;
        DUMP_USER = 1;
        cleanup();
        // The flag is a global that outlives this test, so it is put back at once.
        DUMP_USER = 0;
        EXPECT_EQ(endgame, 1);

        hiscrec saved[nhisc] = {};
        std::string file = gt::readfile(dir + "/hiscore.dat");
        // Three entries and the closing empty record.
        EXPECT_EQ(file.size(), 4u * hiscrec_size);
        decodefile(reinterpret_cast<const unsigned char *>(file.data()), int(file.size()), saved);
        EXPECT_EQ(names(saved), "#1 OTHER MINE");
        std::string plain = gt::readfile(dir + "/SCORES.TXT");
        // Pins the columns of the plain bulletin: place, score, level, rows, name. bulletinnames()
        // cuts names out by these positions, so a change of layout has to be made there too.
        EXPECT_NE(plain.find("\r\n        2      80   0     1  OTHER "), std::string::npos)
            << plain;
        EXPECT_NE(plain.find("\r\n        3      70   0     1  MINE "), std::string::npos) << plain;
        std::string ansi = gt::readfile(dir + "/SCORES.ANS");
        // The ANSI bulletin moves the cursor to column 40 for the name, with place 2 on row 8 and
        // place 3 on row 9, so the row is the place plus 6.
        EXPECT_NE(ansi.find("\x1b[8;40HOTHER "), std::string::npos);
        EXPECT_NE(ansi.find("\x1b[9;40HMINE "), std::string::npos);
        // The caller is shown the merged table, other nodes' entries too.
        EXPECT_EQ(names(hisc), "#1 OTHER MINE");

        // Nothing new at the end of the visit: no file is replaced.
        struct stat before, after, bbefore, bafter;
        // A file swapped in by a rename brings its own inode number, so an unchanged number shows
        // that no new file took its place. The comparison of the contents below covers a rewrite
        // in place.
        ASSERT_EQ(stat((dir + "/hiscore.dat").c_str(), &before), 0);
        ASSERT_EQ(stat((dir + "/SCORES.TXT").c_str(), &bbefore), 0);
        EXPECT_EQ(savehisc(), 0);
        ASSERT_EQ(stat((dir + "/hiscore.dat").c_str(), &after), 0);
        ASSERT_EQ(stat((dir + "/SCORES.TXT").c_str(), &bafter), 0);
        EXPECT_EQ(before.st_ino, after.st_ino);
        EXPECT_EQ(bbefore.st_ino, bafter.st_ino);
        EXPECT_EQ(gt::readfile(dir + "/hiscore.dat"), file);
    });
}

// Nodes may share one table through a link in each node's folder. A rename onto the link itself
// would turn it into a private file and cut that node off, so the save has to reach the file
// behind it.
TEST(Champions, SymbolicLinkStaysALink)
{
    std::string dir = gt::scratchdir();
    fs::create_directories(dir + "/shared");
    fs::create_directories(dir + "/node1");
    // The target is relative to the folder holding the link, so it leads from node1 up and into
    // shared.
    fs::create_symlink("../shared/hiscore.dat", dir + "/node1/hiscore.dat");
    infolder(dir + "/node1", [&] {
        mytable({42});
        ASSERT_EQ(savehisc(), 0);
    });
    EXPECT_TRUE(fs::is_symlink(dir + "/node1/hiscore.dat"));
    // One entry and the closing empty record make 80 bytes, and the first byte is the low byte of
    // the score, 42.
    EXPECT_EQ(gt::readfile(dir + "/shared/hiscore.dat").size(), 80u);
    EXPECT_EQ(gt::readfile(dir + "/shared/hiscore.dat")[0], 42);
}

// ---- Between nodes: real processes, real locks -------------------------------

// Runs body in a child process; its exit code is body's result.
pid_t child(const std::function<int()> &body)
{
    // The child leaves by _exit, so it neither flushes output buffers inherited from the parent
    // nor runs the test program's exit handlers. Nothing but the exit code comes back, and that
    // holds 8 bits: a result of -1 arrives as 255. Failed EXPECTs in the child do not reach the
    // parent's test result.
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    return pid;
}

// Waits for the child and folds both ways of ending into one number. A normal exit gives its code,
// a signal gives 128 plus its number, so SIGKILL (9) gives 137. -1 means the wait itself failed.
int exitcode(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Files beside the table and the bulletins; the journal's as "hiscore.jnl/NAME".
std::vector<std::string> leftovers(const std::string &dir)
{
    // An empty journal folder adds nothing to the list, so an empty result means no temporary
    // file, no waiting entry and no damaged copy. The order of a directory listing is not defined,
    // hence the sort.
    std::vector<std::string> v;
    for (const auto &e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        // The folder is looked into instead of being listed itself. A plain file of the same name
        // falls through to the next branch and is listed.
        if (n == "hiscore.jnl" && fs::is_directory(e.path())) {
            for (const auto &j : fs::directory_iterator(e.path()))
                v.push_back("hiscore.jnl/" + j.path().filename().string());
        } else if (n != "hiscore.dat" && n != "SCORES.TXT" && n != "SCORES.ANS" && n != "blocker") {
            v.push_back(n);
        }
    }
    std::sort(v.begin(), v.end());
    return v;
}

// The journal's entries waiting to be merged.
int journalled(const std::string &dir)
{
    // Adds 1 for each name that starts with the journal folder and ends in .ent. Temporary files
    // in the journal have other endings and are not counted.
    int n = 0;
    for (const std::string &f : leftovers(dir))
        n += f.rfind("hiscore.jnl/", 0) == 0 && f.size() > 4 && f.substr(f.size() - 4) == ".ent";
    return n;
}

// Reads the table from disk without touching the game's globals. *records is the number of whole
// records in the file, the closing empty one included, so 120 bytes give 3. The best record is
// returned, with score 0 if the table is empty.
hiscrec fileTable(const std::string &dir, int *records, hiscrec *tab)
{
    std::memset(tab, 0, sizeof(hiscrec) * nhisc);
    std::string file = gt::readfile(dir + "/hiscore.dat");
    *records = int(file.size() / hiscrec_size);
    decodefile(reinterpret_cast<const unsigned char *>(file.data()), int(file.size()), tab);
    return tab[0];
}

void bulletinsat(const std::string &dir)
{
    // Both paths are globals of the process that saves, so this is called inside the body that
    // runs there, in a child process too.
    std::snprintf(bullbbsn, sizeof bullbbsn, "%s/SCORES.TXT", dir.c_str());
    std::snprintf(bullscrn, sizeof bullscrn, "%s/SCORES.ANS", dir.c_str());
}

// The names the plain bulletin lists, in its order.
std::string bulletinnames(const std::string &dir)
{
    std::string plain = gt::readfile(dir + "/SCORES.TXT"), out;
    // Looks for line starts followed by seven spaces, since a two-digit place fills columns 7 and
    // 8. The at + 1 moves past the match, otherwise the same line would be found again.
    for (size_t at = plain.find("\r\n       "); at != std::string::npos;
         at = plain.find("\r\n       ", at + 1)) {
        std::string line = plain.substr(at + 2, 79);
        // Column 8, counted from 0, holds the last digit of the place in a table row, both for 9
        // and for 10. Lines with a blank there, or too short to hold the name column, are not
        // entries.
        if (line.size() < 48 || line[8] == ' ')
            continue;
        // The name starts at column 29 and is 18 wide, padded with spaces that are cut off here. A
        // name of spaces alone becomes empty, because npos + 1 wraps to 0.
        std::string name = line.substr(29, 18);
        name.erase(name.find_last_not_of(' ') + 1);
        out += (out.empty() ? "" : " ") + name;
    }
    return out;
}

// Processor time this process has used, in seconds.
double cpuseconds()
{
    // User and system time of the whole process. Time spent asleep does not count, which lets a
    // test tell a sleeping wait from a busy one.
    rusage u = {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The game's end never waits for a lock: the entry goes into the journal,
// and the next save that gets the lock merges it onto the file the holder
// left.
TEST(ChampionsNodes, SlowLockHolderIsNotWaitedForAndTheJournalMergesLater)
{
    std::string dir = gt::scratchdir();
    hiscrec first[nhisc];
    filltable(first, {100});
    writetable(dir + "/hiscore.dat", first, 2);
    const std::string before = gt::readfile(dir + "/hiscore.dat");
    // The other node saves 80 when it lets go, which is when told.
    hiscrec theirs[nhisc];
    filltable(theirs, {100, 80});
    std::strcpy(theirs[1].name, "OTHER");
    const std::string table = dir + "/hiscore.dat";
    // On release the holder puts a new file in place by a rename, as another node's save would. A
    // save that went on using the file it had opened earlier would miss the 80.
    LockHolder holder(table, 60000, [&] {
        writetable(table + ".new", theirs, champions::records_to_write(theirs));
        rename((table + ".new").c_str(), table.c_str());
    });
    std::chrono::steady_clock::duration took{};
    std::string shown;
    infolder(dir, [&] {
        bulletinsat(dir);
        mytable({100, 70});
        // The 100 came from the file; the 70 alone is this visit's own.
        hiscmine[0] = 0;
        std::strcpy(hisc[1].name, "MINE");
        // Allows a wait of 30 seconds, so the limit of half a second checked below cannot be met
        // by a wait that merely ran out.
        hisclockwait = 30000;
        played = 0;
        DUMP_USER = 1;
        const auto start = std::chrono::steady_clock::now();
        cleanup();
        took = std::chrono::steady_clock::now() - start;
        DUMP_USER = 0;
        shown = names(hisc);
    });
    EXPECT_LT(took, std::chrono::milliseconds(500)) << "the game's end waited for the lock";
    EXPECT_EQ(shown, "#1 MINE");
    EXPECT_EQ(gt::readfile(dir + "/hiscore.dat"), before);
    EXPECT_EQ(journalled(dir), 1);
    // Bulletins are written from the merged table under the lock. Written without it, they could
    // replace those of a node that knows more entries.
    EXPECT_FALSE(fs::exists(dir + "/SCORES.TXT")) << "bulletins written without the lock";
    holder.release();
    int rc = -1;
    infolder(dir, [&] {
        bulletinsat(dir);
        // Table and marks are emptied, so this save brings nothing of its own and the 70 can only
        // come from the journal.
        std::memset(hisc, 0, sizeof hisc);
        std::memset(hiscmine, 0, sizeof hiscmine);
        rc = savehisc(); // the next save, here or on another node
    });
    EXPECT_EQ(rc, 0);
    hiscrec tab[nhisc];
    int records;
    fileTable(dir, &records, tab);
    EXPECT_EQ(names(tab), "#1 OTHER MINE");
    // 100, 80 and 70, and the closing empty record.
    EXPECT_EQ(records, 4);
    EXPECT_EQ(bulletinnames(dir), "#1 OTHER MINE");
    // The journal entry must be gone once it is merged, or a later save would enter it again.
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
}

// Nodes killed after journalling their entries and before merging them:
// the next visit's end merges them all, though that visit brought nothing of
// its own, and however many there are (more than one merge takes).
TEST(ChampionsNodes, AVisitsEndMergesWhatDeadNodesLeftInTheJournal)
{
    // One entry, and then 44 more than a single merge takes, so that the save has to go through
    // the journal more than once.
    for (int dead : {1, champions::merge_batch + 44}) {
        SCOPED_TRACE(std::to_string(dead) + " entries");
        std::string dir = gt::scratchdir();
        hiscrec full[nhisc];
        filltable(full, {1500, 1400, 1300, 1200, 1100, 1000, 900, 800, 700, 600, 500, 400, 300, 200,
                         100});
        writetable(dir + "/hiscore.dat", full, nhisc);
        infolder(dir, [&] {
            for (int i = 0; i < dead; i++) {
                // One entry earns a place: 1250 goes between 1300 (#3) and 1200 (#4) and pushes
                // out the 15th. The others, at 50, are below the lowest score of 100, so they
                // change nothing in the table but must still be cleared from the journal.
                hiscrec e = entry(i == 0 ? 1250 : 50, "DEAD NODE");
                std::string id;
                ASSERT_TRUE(champions::Journal(dir + "/hiscore.jnl").add(e, id));
            }
        });
        // An ASSERT that fails in the lambda above ends just that lambda, so the count is checked
        // here before the merge is judged.
        ASSERT_EQ(journalled(dir), dead);
        int rc = -1;
        infolder(dir, [&] {
            bulletinsat(dir);
            std::memset(hisc, 0, sizeof hisc);
            std::memset(hiscmine, 0, sizeof hiscmine);
            rc = savehisc();
        });
        EXPECT_EQ(rc, 0);
        hiscrec tab[nhisc];
        int records;
        fileTable(dir, &records, tab);
        EXPECT_EQ(names(tab), "#1 #2 #3 DEAD NODE #4 #5 #6 #7 #8 #9 #10 #11 #12 #13 #14");
        EXPECT_EQ(bulletinnames(dir), names(tab));
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    }
}

// Covers three saves: nothing new while the lock is held, which returns 0 in silence; a new entry
// while it is held, which waits, gives up with -1 and tells the caller; and one after the release,
// which takes the entry still owed.
TEST(ChampionsNodes, LockNeverHadWritesNothingAndSaysSo)
{
    std::string dir = gt::scratchdir();
    hiscrec old[nhisc];
    filltable(old, {100});
    writetable(dir + "/hiscore.dat", old, 2);
    const std::string before = gt::readfile(dir + "/hiscore.dat");
    std::string screen, err;
    int rc = 0, atexit = -1;
    double cpu = 0;
    std::chrono::steady_clock::duration waited{};
    {
        LockHolder holder(dir + "/hiscore.dat", 60000);
        infolder(dir, [&] {
            bulletinsat(dir);
            // Nothing new: the end of the visit neither waits nor complains.
            mytable({100});
            hiscmine[0] = 0;
            // With a wait this long, a save that waited for the lock despite having nothing new
            // would hold the test up plainly.
            hisclockwait = 60000;
            testing::internal::CaptureStderr();
            EXPECT_EQ(savehisc(), 0);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            mytable({100, 70});
            hiscmine[0] = 0;
            // Short enough to run out while the other process holds the lock. The time measured
            // below must be at least this long, which shows that the save did not give up early.
            hisclockwait = 500;
            testing::internal::CaptureStderr();
            const auto start = std::chrono::steady_clock::now();
            const double cpu0 = cpuseconds();
            rc = savehisc();
            cpu = cpuseconds() - cpu0;
            waited = std::chrono::steady_clock::now() - start;
            err = testing::internal::GetCapturedStderr();
            screen = pc::screen_text();
        });
        EXPECT_EQ(rc, -1);
        EXPECT_GE(waited, std::chrono::milliseconds(500));
        // The wait has to sleep between its attempts: a loop that keeps trying without a pause
        // would use about as much processor time as the half second it waits.
        EXPECT_LT(cpu, 0.15) << "a waiting node costs next to nothing";
        EXPECT_EQ(gt::readfile(dir + "/hiscore.dat"), before);
        EXPECT_FALSE(fs::exists(dir + "/SCORES.TXT"));
        holder.release();
        // Still unsaved at the end of the visit: the next save takes it.
        infolder(dir, [&] { atexit = savehisc(); });
    }
    // The wait is a global, so the short value is not left for the tests that follow.
    hisclockwait = 30000;
    EXPECT_NE(err.find("Champions not saved"), std::string::npos) << err;
    EXPECT_NE(screen.find("Champions not saved"), std::string::npos) << screen;
    EXPECT_EQ(atexit, 0);
    hiscrec tab[nhisc];
    int records;
    fileTable(dir, &records, tab);
    EXPECT_EQ(names(tab), "#1 #2");
    EXPECT_EQ(bulletinnames(dir), "#1 #2");
}

// Each child enters one score into an empty table and ends its visit at the same moment as the
// others. If two of them read the file before either wrote it, one entry would be lost. At most 14
// nodes are used, which fits the 15 places, so every entry has to be there at the end.
TEST(ChampionsNodes, ManyNodesEndingTogetherKeepEveryEntry)
{
    for (int nodes : {2, 14}) {
        std::string dir = gt::scratchdir();
        // A pipe serves as the starting gate. The children block in a read, and when the parent
        // closes its ends the last writer is gone and they all see the end of the pipe together.
        int barrier[2];
        ASSERT_EQ(pipe(barrier), 0);
        std::vector<pid_t> kids;
        for (int n = 0; n < nodes; n++)
            kids.push_back(child([&, n] {
                // Each child inherits the writing end. If one kept it open, the pipe would never
                // reach its end and the children would wait forever.
                close(barrier[1]);
                // A child that fails before its save exits with 1 and not with a false success.
                int rc = 1;
                infolder(dir, [&] {
                    bulletinsat(dir);
                    std::memset(hisc, 0, sizeof hisc);
                    std::memset(hiscmine, 0, sizeof hiscmine);
                    std::string name = "NODE " + std::to_string(n);
                    // Scores rise with the node number, so the expected order below counts down:
                    // with two nodes, NODE 1 (1010) and then NODE 0 (1000).
                    hiscrec e = entry(1000 + 10 * n, name.c_str());
                    champions::rank_entry(hisc, hiscmine, &e);
                    char c;
                    (void)!read(barrier[0], &c, 1); // all start at once
                    played = 0;
                    DUMP_USER = 1;
                    hisclockwait = 30000;
                    cleanup();
                    rc = savehisc(); // the visit's end
                });
                return rc;
            }));
        close(barrier[0]);
        close(barrier[1]);
        for (pid_t k : kids)
            EXPECT_EQ(exitcode(k), 0);
        hiscrec tab[nhisc];
        int records;
        fileTable(dir, &records, tab);
        std::string want;
        for (int n = nodes - 1; n >= 0; n--)
            want += (want.empty() ? "NODE " : " NODE ") + std::to_string(n);
        EXPECT_EQ(names(tab), want) << nodes << " nodes";
        // Two nodes leave 3 records, fourteen leave 15; a full table would have no closing record.
        EXPECT_EQ(records, nodes == nhisc ? nhisc : nodes + 1);
        EXPECT_EQ(bulletinnames(dir), want) << nodes << " nodes";
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    }
}

// Nodes saving over and over, each killed at a random moment: every file
// left is a whole table, and no temporary file outlives its process.
TEST(ChampionsNodes, KilledWhileSavingLeavesAWholeTableAndNoLitter)
{
    std::string dir = gt::scratchdir();
    // A fixed seed repeats the sequence of scores and delays. Where in a save the kill strikes
    // still depends on the scheduling of the processes.
    std::mt19937 rnd(9);
    int kills = 0, most = 0; // temporary files left at once
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) {
        // The child writes a byte once it is in its folder and about to save, so the random delay
        // is counted from there and not from the fork.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const uint32_t base = rnd() % 100000 + 1;
        pid_t pid = child([&] {
            close(ready[0]);
            infolder(dir, [&] {
                bulletinsat(dir);
                (void)!write(ready[1], "x", 1);
                // Has no end of its own; the kill stops it. Each round starts from an empty table
                // and enters a score one higher than the round before, so there is a new entry to
                // save.
                for (uint32_t i = 0;; i++) {
                    std::memset(hisc, 0, sizeof hisc);
                    std::memset(hiscmine, 0, sizeof hiscmine);
                    hiscrec e = entry(base + i, "KILLED");
                    champions::rank_entry(hisc, hiscmine, &e);
                    played = 0;
                    DUMP_USER = 1;
                    cleanup();
                }
            });
            return 0;
        });
        // Without this the read below would hang if the child died before writing its byte; now it
        // sees the end of the pipe and the ASSERT reports it.
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        usleep(rnd() % 3000); // the moment of the kill
        kill(pid, SIGKILL);
        // 137 shows that the child was still saving when it was killed. Any other value means it
        // ended or crashed by itself.
        ASSERT_EQ(exitcode(pid), 128 + SIGKILL);
        kills++;
        std::string file = gt::readfile(dir + "/hiscore.dat");
        if (file.empty())
            continue; // killed before its first save created the file
        ASSERT_EQ(file.size() % hiscrec_size, 0u) << "after kill " << kills;
        hiscrec tab[nhisc];
        int records;
        fileTable(dir, &records, tab);
        // A file cut off exactly between two records passes the size check above. This one catches
        // it, because the closing empty record would be missing or the count would not fit the
        // entries.
        ASSERT_EQ(records, champions::records_to_write(tab)) << "after kill " << kills;
        // Scores may be equal but must not rise. Empty slots count as 0, so an entry behind a gap
        // fails here as well.
        for (int i = 1; i < nhisc; i++)
            ASSERT_LE(tab[i].score, tab[i - 1].score);
        int temps = 0;
        // Counts temporary files in the folder and in the journal. Entries waiting in the journal
        // are allowed to survive a kill and are not counted.
        for (const std::string &f : leftovers(dir))
            temps += f.find(".stk-tmp-") != std::string::npos;
        most = std::max(most, temps);
    }
    // The next node's save finds every leftover of the dead.
    infolder(dir, [&] {
        bulletinsat(dir);
        std::memset(hisc, 0, sizeof hisc);
        std::memset(hiscmine, 0, sizeof hiscmine);
        hiscrec e = entry(1, "NEXT");
        champions::rank_entry(hisc, hiscmine, &e);
        EXPECT_EQ(savehisc(), 0);
    });
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    std::printf("%d kills, at most %d temporary file(s) left at once\n", kills, most);
    // Makes sure that the loop killed enough processes for the result to mean something.
    EXPECT_GE(kills, 5);
    EXPECT_LE(most, 1) << "each save removes what the dead left before";
}

// ---- File systems that refuse ----------------------------------------------

// Runs body in a child process as an ordinary user: root ignores the
// permission bits these cases need.
int asuser(const std::function<int()> &body)
{
    // The groups are given up before the user: after setuid the process would no longer be allowed
    // to change them. 99 means that the change failed, and since the callers expect 0 it shows up
    // as a failure. Started by an ordinary user, body runs as that user.
    return exitcode(child([&] {
        if (getuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            return 99;
        return body();
    }));
}

// Runs body in a child process with `dir` a mount of its own (a tiny tmpfs,
// or the folder itself read-only), as root only: 77 when the mount cannot be
// had.
int inmount(const std::string &dir, bool tmpfs, const std::function<int()> &body)
{
    // The child gets its own mount namespace, and the mounts are made private first so that
    // nothing spreads to the rest of the system. They vanish with the child, and so do the files
    // on the tmpfs, so body has to check those itself and answer by its return code.
    return exitcode(child([&] {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return 77;
        // Binding the folder onto itself makes it a mount point without changing what is in it. It
        // is still writable at this stage; body can then remount it read-only.
        if (tmpfs ? mount("stkr", dir.c_str(), "tmpfs", 0, "size=16k") != 0
                  : mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return 77;
        return body();
    }));
}

// The save of a new entry 70 on a table holding 100; 0 when it was saved.
int savenew(const std::string &dir)
{
    // -2 stands for a save that was not reached, so that a test expecting the -1 of a refused save
    // does not pass by mistake.
    int rc = -2;
    infolder(dir, [&] {
        bulletinsat(dir);
        mytable({100, 70});
        hiscmine[0] = 0;
        rc = savehisc();
    });
    return rc;
}

// hiscore.dat holding 100, in a folder an ordinary user reaches and writes.
void oldtable(const std::string &dir)
{
    // The modes are set with chmod because the umask does not cut them down. The parent folder
    // must be passable too, or the ordinary user could not get to this one. The file gets 0666 so
    // that it can be rewritten even when the folder takes no new files.
    chmod(fs::path(dir).parent_path().c_str(), 0755);
    chmod(dir.c_str(), 0777);
    hiscrec old[nhisc];
    filltable(old, {100});
    writetable(dir + "/hiscore.dat", old, 2);
    chmod((dir + "/hiscore.dat").c_str(), 0666);
}

// Returns 0 when the file cannot be examined, because st starts zeroed. Symbolic links are
// followed.
ino_t inode(const std::string &path)
{
    struct stat st = {};
    stat(path.c_str(), &st);
    return st.st_ino;
}

// Without write permission on the folder neither a temporary file nor a journal can be made, but
// the files themselves are writable. The save has to fall back to writing into them, which the
// unchanged inode number confirms.
TEST(ChampionsFiles, FolderThatTakesNoNewFileIsRewrittenInPlace)
{
    std::string dir = gt::scratchdir();
    oldtable(dir);
    gt::writefile(dir + "/SCORES.TXT", std::string(5000, 'x')); // longer than the new one
    chmod((dir + "/SCORES.TXT").c_str(), 0666);
    const ino_t before = inode(dir + "/hiscore.dat");
    // Takes away the right to create, rename or delete names in the folder; existing files can
    // still be opened for writing.
    chmod(dir.c_str(), 0555);
    EXPECT_EQ(asuser([&] { return savenew(dir) == 0 ? 0 : 1; }), 0);
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(inode(dir + "/hiscore.dat"), before);
    hiscrec tab[nhisc];
    int records;
    fileTable(dir, &records, tab);
    EXPECT_EQ(names(tab), "#1 #2");
    EXPECT_EQ(records, 3);
    EXPECT_EQ(bulletinnames(dir), "#1 #2");
    // The old bulletin of 5000 x is longer than the new one, so any x left over means that the
    // file was not cut to its new length.
    EXPECT_EQ(gt::readfile(dir + "/SCORES.TXT").find('x'), std::string::npos) << "the end is cut";
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
}

// A write that fails half-way (the file size limit here) leaves the old
// table, whether the new one was written beside it or in its place, and
// the entry is saved by the next save that can.
TEST(ChampionsFiles, FailedWriteKeepsTheOldFile)
{
    for (bool inplace : {false, true}) {
        std::string dir = gt::scratchdir();
        oldtable(dir);
        const std::string before = gt::readfile(dir + "/hiscore.dat");
        if (inplace)
            chmod(dir.c_str(), 0555);
        EXPECT_EQ(asuser([&] {
                      // Going over the size limit raises SIGXFSZ, which would end the process.
                      // With the signal ignored, write() fails with an error and the save can deal
                      // with it. Signal and limit are set in the child and end with it.
                      signal(SIGXFSZ, SIG_IGN);
                      // The old table has 80 bytes, so the limit lies between the two sizes. A
                      // rewrite in place can thus have changed part of the file before it fails,
                      // and the old bytes have to be put back.
                      struct rlimit lim = {100, 100}; // the new table is 120 bytes
                      setrlimit(RLIMIT_FSIZE, &lim);
                      int rc = savenew(dir);
                      std::string after = gt::readfile(dir + "/hiscore.dat");
                      return rc == -1 && after == before ? 0 : 1;
                  }),
                  0)
            << (inplace ? "in place" : "beside");
        chmod(dir.c_str(), 0755);
        EXPECT_EQ(gt::readfile(dir + "/hiscore.dat"), before);
        // Beside: the entry waits in the journal; in place there is no journal.
        EXPECT_EQ(journalled(dir), inplace ? 0 : 1);
        // Whatever is left must be a journal entry; a temporary file of the failed write would
        // make the first number larger.
        EXPECT_EQ(int(leftovers(dir).size()), journalled(dir)) << leftovers(dir).size();
    }
}

// On a disk with no room the save can write neither a new table nor a journal entry, so the new
// score survives in memory alone until there is room. The codes 1, 2 and 3 tell which step went
// wrong.
TEST(ChampionsFiles, FullDiskKeepsTheOldFile)
{
    if (getuid() != 0)
        GTEST_SKIP() << "a full disk needs a tiny tmpfs, which only root may mount";
    std::string dir = gt::scratchdir();
    int rc = inmount(dir, true, [&] {
        // Done inside the mount, because the tmpfs hides whatever the folder held before.
        oldtable(dir);
        const std::string before = gt::readfile(dir + "/hiscore.dat");
        int fd = open((dir + "/blocker").c_str(), O_WRONLY | O_CREAT, 0644);
        char block[512] = {};
        // Fills the disk with small blocks until a write no longer succeeds.
        while (write(fd, block, sizeof block) > 0) {
        }
        close(fd);
        if (savenew(dir) != -1 || gt::readfile(dir + "/hiscore.dat") != before)
            return 1;
        if (!leftovers(dir).empty())
            return 2;
        unlink((dir + "/blocker").c_str()); // room again: the entry is still to save
        int again = -1;
        // The journal was found empty above and no table is set up here, so the 70 can only come
        // from the table and marks still held by this process.
        infolder(dir, [&] { again = savehisc(); });
        hiscrec tab[nhisc];
        int records;
        fileTable(dir, &records, tab);
        return again == 0 && names(tab) == "#1 #2" ? 0 : 3;
    });
    if (rc == 77)
        GTEST_SKIP() << "no tmpfs could be mounted here";
    EXPECT_EQ(rc, 0);
}

// Neither way of saving is open here: the folder takes no new file and the table cannot be
// written. It is tried first with permission bits as an ordinary user and then, when run as root,
// with a read-only mount, which stops root as well.
TEST(ChampionsFiles, ReadOnlyFolderKeepsTheOldFile)
{
    std::string dir = gt::scratchdir();
    oldtable(dir);
    const std::string before = gt::readfile(dir + "/hiscore.dat");
    chmod((dir + "/hiscore.dat").c_str(), 0444);
    chmod(dir.c_str(), 0555);
    EXPECT_EQ(asuser([&] { return savenew(dir) == -1 ? 0 : 1; }), 0) << "permission bits";
    // The bits go back to writable before the second part, so that a refusal there is due to the
    // mount alone.
    chmod(dir.c_str(), 0755);
    chmod((dir + "/hiscore.dat").c_str(), 0666);
    EXPECT_EQ(gt::readfile(dir + "/hiscore.dat"), before);
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    if (getuid() != 0)
        GTEST_SKIP() << "a read-only mount needs root; checked with permission bits only";
    int rc = inmount(dir, false, [&] {
        // With MS_BIND, the remount makes this one mount read-only and leaves the file system
        // beneath it alone.
        if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return 77;
        return savenew(dir) == -1 && gt::readfile(dir + "/hiscore.dat") == before ? 0 : 1;
    });
    if (rc == 77)
        GTEST_SKIP() << "no read-only bind mount could be made here";
    EXPECT_EQ(rc, 0) << "read-only mount";
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
}

// A bulletin that cannot be written is told, with its name and the reason;
// the table and the other bulletin are saved all the same.
TEST(ChampionsFiles, BulletinThatCannotBeWrittenIsTold)
{
    std::string dir = gt::scratchdir();
    std::string err, screen;
    int rc = -1;
    infolder(dir, [&] {
        bulletinsat(dir);
        // Only the ANSI bulletin gets a folder that does not exist; the plain one stays writable,
        // to show that one failure does not stop the other.
        std::snprintf(bullscrn, sizeof bullscrn, "%s/missing/SCORES.ANS", dir.c_str());
        mytable({100});
        testing::internal::CaptureStderr();
        rc = savehisc();
        err = testing::internal::GetCapturedStderr();
        screen = pc::screen_text();
    });
    // The table itself was saved, so a bulletin that failed does not turn the result into an
    // error.
    EXPECT_EQ(rc, 0);
    EXPECT_NE(err.find("Score bulletin " + dir +
                       "/missing/SCORES.ANS not written: its folder "
                       "does not exist"),
              std::string::npos)
        << err;
    EXPECT_NE(screen.find("Score bulletin"), std::string::npos) << screen;
    EXPECT_EQ(bulletinnames(dir), "#1");
    hiscrec tab[nhisc];
    int n;
    fileTable(dir, &n, tab);
    EXPECT_EQ(names(tab), "#1");
}

// Guards the art against an accidental edit. It opens with a black background (5 characters) and a
// cleared screen (4 characters), and closes by setting the black background again.
TEST(Champions, ArtIs1732Characters)
{
    std::string art = champions::screen_art();
    EXPECT_EQ(art.size(), 1732u);
    EXPECT_EQ(art.substr(0, 9), "\x1b[40m\x1b[2J");
    EXPECT_EQ(art.substr(art.size() - 5), "\x1b[40m");
}

// ---- Damaged tables and the journal ------------------------------------------

std::string recbytes(const hiscrec &h)
{
    // The length is given explicitly because a record contains zero bytes.
    unsigned char rec[hiscrec_size];
    champions::encode_record(&h, rec);
    return std::string(reinterpret_cast<char *>(rec), hiscrec_size);
}

// One table as bytes, with what the check should make of it. The bytes come from a function, so
// they are built when the test runs and not while the cases are registered. The name becomes part
// of the test's name, so it has to be unique and made of letters, digits and underscores.
struct TableCase {
    const char *name;
    std::function<std::string()> bytes;
    bool damaged;
    std::string kept; // names of the records kept, best first
};

// GoogleTest finds this by its name and its parameter's namespace and uses it to print a case.
// Without it a failure would show the struct as raw bytes.
void PrintTo(const TableCase &c, std::ostream *os) { *os << c.name; }

class TableCheck : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableCheck, ValidRecordsAreKeptBestFirst)
{
    const TableCase &c = GetParam();
    const std::string b = c.bytes();
    hiscrec tab[nhisc];
    std::string why;
    EXPECT_EQ(champions::check_table(reinterpret_cast<const unsigned char *>(b.data()),
                                     int(b.size()), tab, why),
              c.damaged)
        << why;
    // A reason must be given exactly when the table is reported as damaged.
    EXPECT_EQ(c.damaged, !why.empty()) << why;
    EXPECT_EQ(names(tab), c.kept);
}

// Adds no closing empty record; a case that wants one passes entry(0, ""). Such a record still
// carries a date, so the check has to know it by its score of 0 and not by being all zeros.
std::string records(std::initializer_list<hiscrec> recs)
{
    std::string s;
    for (const hiscrec &h : recs)
        s += recbytes(h);
    return s;
}

hiscrec withlevel(hiscrec h, uint8_t level)
{
    h.lvl = level;
    return h;
}

// An empty file and a missing closing record do not count as damage. In the damaged cases the
// valid records are kept and sorted, and one bad record does not cost the others.
INSTANTIATE_TEST_SUITE_P(
    Tables, TableCheck,
    ::testing::Values(
        TableCase{"empty_file", [] { return std::string(); }, false, ""},
        TableCase{"as_the_game_writes_it",
                  [] {
                      return records({entry(30, "A"), entry(20, "B"), entry(0, "")});
                  },
                  false, "A B"},
        TableCase{"without_the_empty_record",
                  [] {
                      return records({entry(30, "A"), entry(20, "B")});
                  },
                  false, "A B"},
        TableCase{"partial_record",
                  [] {
                      // 70 bytes hold record A whole and 30 of the 40 bytes of B, so B is dropped.
                      return records({entry(30, "A"), entry(20, "B")}).substr(0, 70);
                  },
                  true, "A"},
        TableCase{"out_of_order",
                  [] {
                      return records({entry(1260, "LOW"), entry(90000, "HIGH"), entry(0, "")});
                  },
                  true, "HIGH LOW"},
        TableCase{"level_no_game_reaches",
                  [] {
                      // The record is whole and its score fits the order; the level of 11 alone
                      // gets it dropped.
                      return records({entry(30, "A"), withlevel(entry(20, "BAD"), 11)});
                  },
                  true, "A"},
        TableCase{"name_without_its_end",
                  [] {
                      std::string b = records({entry(30, "A"), entry(20, "B")});
                      // The second record starts at byte 40 and its name at 8 within it. Filling
                      // all 20 bytes leaves no terminating zero, and a reader of the name would
                      // run on into the date.
                      std::memset(&b[40 + 8], 'x', 20);
                      return b;
                  },
                  true, "A"},
        TableCase{"records_after_the_empty_one",
                  [] {
                      // An entry behind the empty record is still valid and is moved up, but its
                      // position makes the table count as damaged.
                      return records({entry(30, "A"), entry(0, ""), entry(20, "B")});
                  },
                  true, "A B"},
        TableCase{"bytes_beyond_fifteen_records",
                  [] { return records({entry(30, "A")}) + std::string(600, '\0'); }, true, "A"}),
    [](const auto &info) { return std::string(info.param.name); });

// The sorting puts copies in the order of their names. The test below takes the first one for the
// earlier copy, so it relies on the names rising in the order they are made.
std::vector<std::string> damagedcopies(const std::string &dir)
{
    std::vector<std::string> v;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("hiscore.dat.damaged-", 0) == 0)
            v.push_back(e.path().string());
    std::sort(v.begin(), v.end());
    return v;
}

// Each damaged table is set aside byte for byte under a name of its own,
// never over an earlier copy; the valid records stay, re-sorted.
TEST(ChampionsDamage, EveryDamagedTableIsKeptAsideUnderANewName)
{
    std::string dir = gt::scratchdir();
    // Two whole records in the wrong order and 4 bytes too many, 84 in all, so the loader has both
    // to sort and to report a partial record.
    const std::string first = records({entry(1260, "LOW"), entry(90000, "HIGH")}) + "junk";
    // The size is that of a full table, 15 records, so it is the contents that give it away. No
    // record is valid, and the table comes out empty.
    const std::string second = std::string(600, '\xff');
    std::string err;
    infolder(dir, [&] {
        bulletinsat(dir);
        testing::internal::CaptureStderr();
        gt::writefile(dir + "/hiscore.dat", first);
        loadhisc(); // the start: the lock is free, the table is mended at once
        EXPECT_EQ(names(hisc), "HIGH LOW");
        gt::writefile(dir + "/hiscore.dat", second);
        loadhisc();
        EXPECT_EQ(names(hisc), "");
        err = testing::internal::GetCapturedStderr();
    });
    std::vector<std::string> kept = damagedcopies(dir);
    ASSERT_EQ(kept.size(), 2u) << err;
    EXPECT_EQ(gt::readfile(kept[0]), first);
    EXPECT_EQ(gt::readfile(kept[1]), second);
    // Cuts off the folder and the slash after it; the message has to name the copy so that it can
    // be found.
    EXPECT_NE(err.find(kept[0].substr(dir.size() + 1)), std::string::npos) << err;
    EXPECT_NE(err.find("a partial record"), std::string::npos) << err;
    // After the second table nothing was left to keep, so the mended file is one empty record.
    EXPECT_EQ(gt::readfile(dir + "/hiscore.dat"), std::string(40, '\0'));
    EXPECT_EQ(bulletinnames(dir), "");
}

// Ranking expects a sorted table. Entered into 1260, 90000 as they stand, 5000 would go in above
// LOW and so above HIGH too. The save has to sort first, which gives HIGH, NEW, LOW.
TEST(ChampionsDamage, UnsortedTableIsReSortedBeforeTheNewEntry)
{
    std::string dir = gt::scratchdir();
    gt::writefile(dir + "/hiscore.dat",
                  records({entry(1260, "LOW"), entry(90000, "HIGH"), entry(0, "")}));
    infolder(dir, [&] {
        bulletinsat(dir);
        testing::internal::CaptureStderr();
        std::memset(hisc, 0, sizeof hisc);
        std::memset(hiscmine, 0, sizeof hiscmine);
        hiscrec e = entry(5000, "NEW");
        champions::rank_entry(hisc, hiscmine, &e);
        EXPECT_EQ(savehisc(), 0);
        // Ends the capture and drops the text; the message about the damage is expected here and
        // would clutter the test's output.
        testing::internal::GetCapturedStderr();
    });
    hiscrec tab[nhisc];
    int n;
    fileTable(dir, &n, tab);
    EXPECT_EQ(names(tab), "HIGH NEW LOW");
    EXPECT_EQ(bulletinnames(dir), "HIGH NEW LOW");
    EXPECT_EQ(damagedcopies(dir).size(), 1u);
}

} // namespace
