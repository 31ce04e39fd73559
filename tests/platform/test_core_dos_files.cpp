// DOS files: names found without regard to case, access and sharing modes
// that hold between processes, and the handle calls.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/dos_files.h"
#include "platform/pc.h"
#include "tests/support/inline_machine.h"

namespace {

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/stakora-dos-XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~TempDir() { (void)!std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string &path() const { return path_; }
    std::string file(const std::string &rel, const std::string &text = "") const
    {
        const std::string p = path_ + "/" + rel;
        std::ofstream(p) << text;
        return p;
    }
    void dir(const std::string &rel) const { ::mkdir((path_ + "/" + rel).c_str(), 0755); }

private:
    std::string path_;
};

TEST(DosNames, CaseBlindLookup)
{
    TempDir t;
    t.dir("Data");
    t.dir("Data/Sub");
    t.file("Data/Sub/Hiscore.DAT");
    t.file("Data/abc");
    t.file("Data/ABC");
    struct Case {
        const char *dos;
        int error;
        const char *host; // relative to the folder
        bool exists;
    } cases[] = {
        {"Data/Sub/Hiscore.DAT", 0, "Data/Sub/Hiscore.DAT", true},
        {"DATA/SUB/HISCORE.DAT", 0, "Data/Sub/Hiscore.DAT", true},
        {"data\\sub\\hiscore.dat", 0, "Data/Sub/Hiscore.DAT", true},
        {"DATA/SUB/NEW.TXT", 0, "Data/Sub/NEW.TXT", false},
        {"Data/abc", 0, "Data/abc", true},         // the exact name first
        {"DATA/Abc", 0, "Data/ABC", true},         // then the first match in byte order
        {"DATA/MISSING/X.TXT", DOSERR_PATH_NOT_FOUND, "", false},
        {"DATA/SUB/HISCORE.DAT/X", DOSERR_PATH_NOT_FOUND, "", false},
    };
    for (const Case &c : cases) {
        std::string host;
        bool exists = false;
        const int err = pc::resolve_dos_path(t.path() + "/" + c.dos, host, exists);
        EXPECT_EQ(err, c.error) << c.dos;
        if (err == 0) {
            EXPECT_EQ(host, t.path() + "/" + c.host) << c.dos;
            EXPECT_EQ(exists, c.exists) << c.dos;
        }
    }
}

TEST(DosFiles, HandleCalls)
{
    TempDir t;
    t.dir("Door");
    t.file("Door/Stkr.Cfg", "hello world");
    pc::DosFiles files;
    const std::string base = t.path() + "/DOOR/";

    EXPECT_EQ(files.open((base + "NONE.CFG").c_str(), DOS_RDONLY, false), -1);
    EXPECT_EQ(files.error(), DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(files.open((t.path() + "/NOPE/X").c_str(), DOS_RDONLY, false), -1);
    EXPECT_EQ(files.error(), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(files.open(t.path().c_str(), DOS_RDONLY, false), -1);
    EXPECT_EQ(files.error(), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(files.read(17, nullptr, 1), -1);
    EXPECT_EQ(files.error(), DOSERR_BAD_HANDLE);

    const int h = files.open((base + "STKR.CFG").c_str(), DOS_RDWR | DOS_DENYNONE, false);
    ASSERT_GE(h, pc::DosFiles::kFirstHandle);
    char buf[32] = {};
    EXPECT_EQ(files.read(h, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(files.seek(h, -5, DOS_SEEK_END), 6);
    EXPECT_EQ(files.write(h, "there", 5), 5);
    EXPECT_EQ(files.seek(h, 5, DOS_SEEK_SET), 5);
    EXPECT_EQ(files.write(h, "", 0), 0) << "a write of nothing ends the file here";
    EXPECT_EQ(files.seek(h, 0, DOS_SEEK_END), 5);
    EXPECT_EQ(files.close(h), 0);
    EXPECT_EQ(files.close(h), -1);

    // Open-or-create through a case-blind folder finds the existing file
    // without regard to case and keeps its bytes; a missing one is made.
    const int c = files.open((base + "stkr.cfg").c_str(), DOS_WRONLY, true);
    ASSERT_GE(c, 0);
    EXPECT_EQ(files.write(c, "x", 1), 1);
    files.close(c);
    std::ifstream in(t.path() + "/Door/Stkr.Cfg");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "xello");
    const int n = files.open((base + "NEW.DAT").c_str(), DOS_RDONLY, true);
    ASSERT_GE(n, 0);
    EXPECT_EQ(files.write(n, "ab", 2), 2) << "a created file is open for writing";
    files.close(n);
    EXPECT_EQ(files.open((t.path() + "/DOOR").c_str(), DOS_RDONLY, true), -1);
    EXPECT_EQ(files.error(), DOSERR_ACCESS_DENIED);
}

// Opens `path` with `mode` in a child process that holds it until told to go.
class Holder {
public:
    Holder(const std::string &path, unsigned mode)
    {
        int ready[2], go[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(go), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(go[1]);
            ::close(ready[0]);
            pc::DosFiles files;
            const char ok = files.open(path.c_str(), mode, false) >= 0 ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            char c;
            (void)!::read(go[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        char ok = 'n';
        (void)!::read(ready[0], &ok, 1);
        ::close(ready[0]);
        opened_ = ok == 'y';
        go_ = go[1];
    }
    ~Holder() { release(); }
    void release()
    {
        if (go_ < 0)
            return;
        ::close(go_); // end of file tells the child to go
        go_ = -1;
        int status;
        ::waitpid(pid_, &status, 0);
    }
    bool opened() const { return opened_; }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool opened_ = false;
};

TEST(DosFiles, SharingModesHoldBetweenProcesses)
{
    TempDir t;
    const std::string path = t.file("PCBOARD.SYS", "data");
    struct Case {
        const char *name;
        unsigned first, second;
        bool second_opens;
    } cases[] = {
        {"deny none, both write", DOS_RDWR | DOS_DENYNONE, DOS_RDWR | DOS_DENYNONE, true},
        {"compatibility is deny none", DOS_RDWR | DOS_COMPAT, DOS_RDONLY | DOS_COMPAT, true},
        {"deny read/write blocks a reader", DOS_RDONLY | DOS_DENYRW, DOS_RDONLY | DOS_DENYNONE, false},
        {"deny read/write blocks a writer", DOS_WRONLY | DOS_DENYRW, DOS_WRONLY | DOS_DENYNONE, false},
        {"deny write lets a reader in", DOS_RDONLY | DOS_DENYWR, DOS_RDONLY | DOS_DENYNONE, true},
        {"deny write blocks a writer", DOS_RDONLY | DOS_DENYWR, DOS_RDWR | DOS_DENYNONE, false},
        {"a writer blocks a deny write", DOS_WRONLY | DOS_DENYNONE, DOS_RDONLY | DOS_DENYWR, false},
        {"a reader allows a deny write", DOS_RDONLY | DOS_DENYNONE, DOS_RDONLY | DOS_DENYWR, true},
        {"deny read blocks a reader", DOS_WRONLY | DOS_DENYRD, DOS_RDONLY | DOS_DENYNONE, false},
        {"deny read lets a writer in", DOS_WRONLY | DOS_DENYRD, DOS_WRONLY | DOS_DENYNONE, true},
        {"a reader blocks a deny read/write", DOS_RDONLY | DOS_DENYNONE, DOS_RDWR | DOS_DENYRW, false},
    };
    for (const Case &c : cases) {
        Holder other(path, c.first);
        ASSERT_TRUE(other.opened()) << c.name;
        pc::DosFiles files;
        const int h = files.open(path.c_str(), c.second, false);
        EXPECT_EQ(h >= 0, c.second_opens) << c.name;
        if (h < 0)
            EXPECT_EQ(files.error(), DOSERR_SHARING) << c.name;
        else
            files.close(h);
        other.release();
        if (!c.second_opens) { // the locks go with the other process's handle
            const int again = files.open(path.c_str(), c.second, false);
            EXPECT_GE(again, 0) << c.name << " after the other closed";
            files.close(again);
        }
    }
}

TEST(DosFiles, SharingHoldsBetweenHandlesOfOneProcessAndOnCreate)
{
    TempDir t;
    const std::string path = t.file("HISCORE.DAT", "keep");
    pc::DosFiles files;
    const int h = files.open(path.c_str(), DOS_RDWR | DOS_DENYRW, false);
    ASSERT_GE(h, 0);
    EXPECT_EQ(files.open(path.c_str(), DOS_RDONLY, false), -1);
    EXPECT_EQ(files.error(), DOSERR_SHARING);
    EXPECT_EQ(files.open(path.c_str(), DOS_WRONLY, true), -1) << "a refused create truncates nothing";
    files.close(h);
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "keep");
}

TEST(DosFiles, PcCallsOnTheMachine)
{
    TempDir t;
    t.dir("Node1");
    t.file("Node1/Door.Sys", "COM1:\r\n");
    char resolved[256] = {};
    int read_n = -1, resolve_rc = -1, tiny_rc = 0;
    char buf[16] = {};
    scenario::run_inline(scenario::inline_config(), [&] {
        const std::string dos = t.path() + "/NODE1/DOOR.SYS";
        resolve_rc = dos_resolve(dos.c_str(), resolved, sizeof resolved);
        char tiny[4];
        tiny_rc = dos_resolve(dos.c_str(), tiny, sizeof tiny);
        const int h = dos_open(dos.c_str(), DOS_RDONLY | DOS_DENYWR);
        read_n = dos_read(h, buf, sizeof buf);
        dos_close(h);
        return 0;
    });
    EXPECT_EQ(resolve_rc, 0);
    EXPECT_EQ(std::string(resolved), t.path() + "/Node1/Door.Sys");
    EXPECT_EQ(tiny_rc, -1);
    EXPECT_EQ(read_n, 7);
    EXPECT_EQ(std::string(buf, 5), "COM1:");
}

} // namespace
