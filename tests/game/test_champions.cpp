// The champions table: ranking, the records on disk, loading a damaged
// file, and the save that merges with what other nodes saved meanwhile.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "door/link/door.h"
#include "game/stkr.h"
#include "tests/game/game_fixture.h"

namespace {

namespace fs = std::filesystem;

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
    std::memset(tab, 0, sizeof(hiscrec) * nhisc);
    int i = 0;
    for (uint32_t s : scores) {
        std::string name = "#" + std::to_string(i + 1);
        tab[i++] = entry(s, name.c_str());
    }
}

std::string names(const hiscrec *tab)
{
    std::string s;
    for (int i = 0; i < nhisc && tab[i].score; i++)
        s += std::string(i ? " " : "") + tab[i].name;
    return s;
}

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
         {150, 140, 130, 120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10}, 10, -1,
         "#1 #2 #3 #4 #5 #6 #7 #8 #9 #10 #11 #12 #13 #14 #15"},
        {"full table, one above the 15th: takes its place",
         {150, 140, 130, 120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10}, 11, 14,
         "#1 #2 #3 #4 #5 #6 #7 #8 #9 #10 #11 #12 #13 #14 new"},
        {"full table, new best: the 15th leaves",
         {150, 140, 130, 120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10}, 151, 0,
         "new #1 #2 #3 #4 #5 #6 #7 #8 #9 #10 #11 #12 #13 #14"},
    };
    for (const Rank &r : cases) {
        hiscrec tab[nhisc];
        int marks[nhisc] = {};
        filltable(tab, r.table);
        hiscrec e = entry(r.score, "new");
        EXPECT_EQ(rankentry(tab, marks, &e), r.place) << r.what;
        EXPECT_EQ(names(tab), r.after) << r.what;
        if (r.place >= 0) {
            EXPECT_EQ(marks[r.place], 1) << r.what;
            EXPECT_EQ(tab[r.place].score, r.score) << r.what;
        }
    }
}

TEST(Champions, EnteredNameIsCleanedAndTheSlotKeepsItsHeightByte)
{
    hiscrec tab[nhisc];
    filltable(tab, {100});
    tab[1].hgt = 7; // a byte the game never fills
    hiscrec e = entry(50, "EVIL\x1b[2JNAME\x7f!");
    ASSERT_EQ(rankentry(tab, nullptr, &e), 1);
    EXPECT_STREQ(tab[1].name, "EVIL [2JNAME !");
    EXPECT_EQ(tab[1].hgt, 7);
}

TEST(Champions, RecordBytes)
{
    hiscrec h = entry(0x01020304, "JOHN", 0x0506, 7);
    h.hgt = 8;
    unsigned char rec[hiscrec_size];
    putrec(&h, rec);
    const unsigned char head[8] = {4, 3, 2, 1, 6, 5, 7, 8};
    EXPECT_EQ(std::memcmp(rec, head, 8), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(rec + 8), 5), std::string("JOHN\0", 5));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(rec + 28), 11), std::string("12/22/2026\0", 11));
    EXPECT_EQ(rec[39], 0);
    hiscrec back;
    getrec(rec, &back);
    EXPECT_EQ(back.score, h.score);
    EXPECT_EQ(back.rclr, h.rclr);
    EXPECT_EQ(back.lvl, 7);
    EXPECT_EQ(back.hgt, 8);
    EXPECT_STREQ(back.name, "JOHN");
}

TEST(Champions, LoadedRecordsAreTerminatedAndCleaned)
{
    unsigned char buf[2 * hiscrec_size + 25];
    std::memset(buf, 'x', sizeof buf);
    buf[0] = 100; buf[1] = buf[2] = buf[3] = 0;
    buf[40] = 50; buf[41] = buf[42] = buf[43] = 0;
    buf[8] = 0x1b; // an escape in the first name
    hiscrec tab[nhisc] = {};
    EXPECT_EQ(parsehisc(buf, sizeof buf, tab), 2);
    EXPECT_EQ(tab[0].score, 100u);
    EXPECT_EQ(std::strlen(tab[0].name), 19u);
    EXPECT_EQ(tab[0].name[0], ' ');
    EXPECT_EQ(std::strlen(tab[0].date), 10u);
    EXPECT_EQ(tab[1].score, 50u);
    EXPECT_EQ(tab[2].score, 0u); // the record cut short is empty
    EXPECT_EQ(tab[14].score, 0u);
}

// Runs body on a machine with the scratch folder as the current folder.
void infolder(const std::string &dir, const std::function<void()> &body)
{
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    gt::onmachine(body);
    ASSERT_EQ(chdir(old), 0);
}

// hiscore.dat holding the first n records of tab.
void writetable(const std::string &path, const hiscrec *tab, int n)
{
    std::string bytes;
    for (int i = 0; i < n; i++) {
        unsigned char rec[hiscrec_size];
        putrec(&tab[i], rec);
        bytes.append(reinterpret_cast<char *>(rec), hiscrec_size);
    }
    gt::writefile(path, bytes);
}

void mytable(std::initializer_list<uint32_t> scores)
{
    filltable(hisc, scores);
    for (int i = 0; i < nhisc; i++)
        hiscmine[i] = hisc[i].score != 0;
}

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

TEST(Champions, SaveMergesWhatAnotherNodeSavedMeanwhile)
{
    std::string dir = gt::scratchdir();
    infolder(dir, [&] {
        fs::remove(dir + "/hiscore.dat");
        // This visit: loaded 100 and 50, then played 70.
        filltable(hisc, {100, 50});
        ASSERT_EQ(savehisc(), 0);
        loadhisc();
        std::memset(hiscmine, 0, sizeof hiscmine);
        hiscrec mine = entry(70, "MINE");
        rankentry(hisc, hiscmine, &mine);
        // Another node saved 80 in the meantime.
        hiscrec other[nhisc];
        filltable(other, {100, 80, 50});
        std::strcpy(other[1].name, "OTHER");
        writetable(dir + "/hiscore.dat", other, 4);

        ASSERT_EQ(savehisc(), 0);
        std::memset(hisc, 0, sizeof hisc);
        loadhisc();
        EXPECT_EQ(names(hisc), "#1 OTHER MINE #3");
    });
}

TEST(Champions, SavedWithTheBulletinsWhenTheGameEnds)
{
    std::string dir = gt::scratchdir();
    infolder(dir, [&] {
        // This visit loaded 100 and played 70; another node has saved 80 since.
        filltable(hisc, {100});
        std::memset(hiscmine, 0, sizeof hiscmine);
        hiscrec mine = entry(70, "MINE");
        rankentry(hisc, hiscmine, &mine);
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
        DUMP_USER = 0;
        EXPECT_EQ(endgame, 1);

        hiscrec saved[nhisc] = {};
        std::string file = gt::readfile(dir + "/hiscore.dat");
        EXPECT_EQ(file.size(), 4u * hiscrec_size);
        parsehisc(reinterpret_cast<const unsigned char *>(file.data()), int(file.size()), saved);
        EXPECT_EQ(names(saved), "#1 OTHER MINE");
        std::string plain = gt::readfile(dir + "/SCORES.TXT");
        EXPECT_NE(plain.find("\r\n        2      80   0     1  OTHER "), std::string::npos) << plain;
        EXPECT_NE(plain.find("\r\n        3      70   0     1  MINE "), std::string::npos) << plain;
        std::string ansi = gt::readfile(dir + "/SCORES.ANS");
        EXPECT_NE(ansi.find("\x1b[8;40HOTHER "), std::string::npos);
        EXPECT_NE(ansi.find("\x1b[9;40HMINE "), std::string::npos);
        // The caller's own table is unchanged.
        EXPECT_EQ(names(hisc), "#1 MINE");

        // Nothing new at the end of the visit: no file is replaced.
        struct stat before, after, bbefore, bafter;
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

TEST(Champions, SymbolicLinkStaysALink)
{
    std::string dir = gt::scratchdir();
    fs::create_directories(dir + "/shared");
    fs::create_directories(dir + "/node1");
    fs::create_symlink("../shared/hiscore.dat", dir + "/node1/hiscore.dat");
    infolder(dir + "/node1", [&] {
        mytable({42});
        ASSERT_EQ(savehisc(), 0);
    });
    EXPECT_TRUE(fs::is_symlink(dir + "/node1/hiscore.dat"));
    EXPECT_EQ(gt::readfile(dir + "/shared/hiscore.dat").size(), 80u);
    EXPECT_EQ(gt::readfile(dir + "/shared/hiscore.dat")[0], 42);
}

TEST(Champions, ReplacedFileIsWholeUntilTheNewOneIsComplete)
{
    std::string dir = gt::scratchdir();
    gt::writefile(dir + "/board.txt", "old table");
    infolder(dir, [&] {
        outfile f;
        ASSERT_EQ(outopen(&f, "board.txt"), 0);
        outtext(&f, "new\ntable\n");
        // Until the file is complete, the old one stands.
        EXPECT_EQ(gt::readfile(dir + "/board.txt"), "old table");
        ASSERT_EQ(outclose(&f), 0);
        EXPECT_EQ(gt::readfile(dir + "/board.txt"), "new\r\ntable\r\n");
        // Nothing is left beside it.
        int files = 0;
        for (const auto &e : fs::directory_iterator(dir)) {
            (void)e;
            files++;
        }
        EXPECT_EQ(files, 1);
    });
}

TEST(Champions, ArtIs1732Characters)
{
    std::string art = champart();
    EXPECT_EQ(art.size(), 1732u);
    EXPECT_EQ(art.substr(0, 9), "\x1b[40m\x1b[2J");
    EXPECT_EQ(art.substr(art.size() - 5), "\x1b[40m");
}

} // namespace
