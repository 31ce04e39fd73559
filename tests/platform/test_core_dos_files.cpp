// DOS files: names found without regard to case, access and sharing modes
// that hold between processes, and the handle calls.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/services/dos_files.h"
#include "tests/support/inline_machine.h"

namespace {

// Exercises DOS file handling against real files in a throwaway folder, looking at the results
// both through the DOS calls and through plain host calls. Most tests use a DosFiles object
// directly, while two go through the dos_ functions on an inline machine. Sharing is tested with a
// forked child that holds a file open, and with several handles in one process. Lock and rename
// tests depend on a file and its name being separate things: an open handle stays with the old
// file when another is renamed over the name.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp() writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/stakora-dos-XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    // Removes whatever the test left, including files made by the code under test. The (void)!
    // quiets the warning about an ignored result.
    ~TempDir() { (void)!std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string &path() const { return path_; }
    std::string file(const std::string &rel, const std::string &text = "") const
    {
        const std::string p = path_ + "/" + rel;
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before anyone opens the path. An existing file is emptied first, and the folder must
        // already have been made with dir().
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
    // Folders take the spelling found on disk, while a last name that does not exist keeps the
    // caller's: DATA/SUB/NEW.TXT becomes Data/Sub/NEW.TXT and is no error. For DATA/Abc neither
    // file matches exactly, and ABC wins because 'A' (0x41) sorts before 'a' (0x61). A missing
    // folder, or a file used as one, is a path error.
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
        {"Data/abc", 0, "Data/abc", true}, // the exact name first
        {"DATA/Abc", 0, "Data/ABC", true}, // then the first match in byte order
        {"DATA/MISSING/X.TXT", DOSERR_PATH_NOT_FOUND, "", false},
        {"DATA/SUB/HISCORE.DAT/X", DOSERR_PATH_NOT_FOUND, "", false},
    };
    for (const Case &c : cases) {
        std::string host;
        bool exists = false;
        const int err = pc::resolve_dos_path(t.path() + "/" + c.dos, host, exists);
        EXPECT_EQ(err, c.error) << c.dos;
        // The outputs are compared only on success; after an error they carry no promise here.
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

    // Three failures that callers can tell apart: the last name is missing, a folder on the way is
    // missing, or the path is itself a folder.
    EXPECT_EQ(files.open((base + "NONE.CFG").c_str(), DOS_RDONLY, false), -1);
    EXPECT_EQ(files.error(), DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(files.open((t.path() + "/NOPE/X").c_str(), DOS_RDONLY, false), -1);
    EXPECT_EQ(files.error(), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(files.open(t.path().c_str(), DOS_RDONLY, false), -1);
    EXPECT_EQ(files.error(), DOSERR_ACCESS_DENIED);
    // The handle was never opened, so the call must fail before it touches the null buffer.
    EXPECT_EQ(files.read(17, nullptr, 1), -1);
    EXPECT_EQ(files.error(), DOSERR_BAD_HANDLE);

    const int h = files.open((base + "STKR.CFG").c_str(), DOS_RDWR | DOS_DENYNONE, false);
    ASSERT_GE(h, pc::DosFiles::kFirstHandle);
    char buf[32] = {};
    EXPECT_EQ(files.read(h, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // The file has 11 bytes, so 5 back from the end is offset 6, the start of "world". Writing
    // "there" over it leaves the length at 11.
    EXPECT_EQ(files.seek(h, -5, DOS_SEEK_END), 6);
    EXPECT_EQ(files.write(h, "there", 5), 5);
    EXPECT_EQ(files.seek(h, 5, DOS_SEEK_SET), 5);
    // As in DOS, a write of zero bytes sets the file's length to the current position, here
    // cutting 11 bytes to 5. The seek to the end below confirms it.
    EXPECT_EQ(files.write(h, "", 0), 0) << "a write of nothing ends the file here";
    EXPECT_EQ(files.seek(h, 0, DOS_SEEK_END), 5);
    EXPECT_EQ(files.close(h), 0);
    EXPECT_EQ(files.close(h), -1);

    // Open-or-create through a case-blind folder finds the existing file
    // without regard to case and keeps its bytes; a missing one is made.
    const int c = files.open((base + "stkr.cfg").c_str(), DOS_WRONLY, true);
    ASSERT_GE(c, 0);
    // The position starts at 0 and nothing was truncated, so one byte turns "hello" into "xello".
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
        // The child reports over `ready` whether its open worked. The parent keeps the write end
        // of `go`, and closing that end is the signal to leave.
        int ready[2], go[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(go), 0);
        pid_ = ::fork();
        // The child must close its own copy of the write end of `go`, or its read below would
        // never see end of file.
        if (pid_ == 0) {
            ::close(go[1]);
            ::close(ready[0]);
            // Created after the fork, so the handle and its sharing claims belong to the child
            // process.
            pc::DosFiles files;
            const char ok = files.open(path.c_str(), mode, false) >= 0 ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            // Waits here with the file open. The _exit() that follows skips destructors, so the
            // child's copy of the test's TempDir does not delete the folder under the parent.
            char c;
            (void)!::read(go[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        // Starts as 'n' so that a child that dies before reporting counts as a failed open. The
        // read blocks until the report comes, so the file is already held when the constructor
        // returns.
        char ok = 'n';
        (void)!::read(ready[0], &ok, 1);
        ::close(ready[0]);
        opened_ = ok == 'y';
        go_ = go[1];
    }
    ~Holder() { release(); }
    void release()
    {
        // Makes a second call harmless: tests release by hand and the destructor releases again.
        if (go_ < 0)
            return;
        ::close(go_); // end of file tells the child to go
        go_ = -1;
        // Waiting for the child to exit means its handle is gone when release() returns, so a
        // retry right after cannot meet the old claim.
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
    // The check works in both directions: an open fails if it asks for access the first one
    // denies, or denies access the first one has. A first open for writing that denies nothing
    // still blocks a second that denies writing. In the deny read row the second open only writes,
    // so it gets in.
    struct Case {
        const char *name;
        unsigned first, second;
        bool second_opens;
    } cases[] = {
        {"deny none, both write", DOS_RDWR | DOS_DENYNONE, DOS_RDWR | DOS_DENYNONE, true},
        {"compatibility is deny none", DOS_RDWR | DOS_COMPAT, DOS_RDONLY | DOS_COMPAT, true},
        {"deny read/write blocks a reader", DOS_RDONLY | DOS_DENYRW, DOS_RDONLY | DOS_DENYNONE,
         false},
        {"deny read/write blocks a writer", DOS_WRONLY | DOS_DENYRW, DOS_WRONLY | DOS_DENYNONE,
         false},
        {"deny write lets a reader in", DOS_RDONLY | DOS_DENYWR, DOS_RDONLY | DOS_DENYNONE, true},
        {"deny write blocks a writer", DOS_RDONLY | DOS_DENYWR, DOS_RDWR | DOS_DENYNONE, false},
        {"a writer blocks a deny write", DOS_WRONLY | DOS_DENYNONE, DOS_RDONLY | DOS_DENYWR, false},
        {"a reader allows a deny write", DOS_RDONLY | DOS_DENYNONE, DOS_RDONLY | DOS_DENYWR, true},
        {"deny read blocks a reader", DOS_WRONLY | DOS_DENYRD, DOS_RDONLY | DOS_DENYNONE, false},
        {"deny read lets a writer in", DOS_WRONLY | DOS_DENYRD, DOS_WRONLY | DOS_DENYNONE, true},
        {"a reader blocks a deny read/write", DOS_RDONLY | DOS_DENYNONE, DOS_RDWR | DOS_DENYRW,
         false},
    };
    for (const Case &c : cases) {
        // A new child for each row, so no claim carries over from the row before.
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
            // Uses the same DosFiles that was just refused, which shows that a failed open leaves
            // no claim of its own behind.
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
    // Both opens go through one object in one process, so the rules must hold between handles and
    // not merely between processes.
    const int h = files.open(path.c_str(), DOS_RDWR | DOS_DENYRW, false);
    ASSERT_GE(h, 0);
    EXPECT_EQ(files.open(path.c_str(), DOS_RDONLY, false), -1);
    EXPECT_EQ(files.error(), DOSERR_SHARING);
    // The create flag must not touch the file before the sharing check has passed; the text read
    // back below proves it was left whole.
    EXPECT_EQ(files.open(path.c_str(), DOS_WRONLY, true), -1)
        << "a refused create truncates nothing";
    files.close(h);
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "keep");
}

std::string slurp(const std::string &path)
{
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> v;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                v.push_back(e->d_name);
        ::closedir(d);
    }
    // readdir() promises no order. Sorting by byte value puts dots first, then capitals, then
    // small letters, and the expected lists follow that. A folder that cannot be opened gives an
    // empty list.
    std::sort(v.begin(), v.end());
    return v;
}

TEST(DosFiles, RegionLocksAreExclusiveBetweenHandles)
{
    TempDir t;
    const std::string path = t.file("HISCORE.DAT", "table");
    pc::DosFiles files;
    const int a = files.open(path.c_str(), DOS_RDWR | DOS_DENYNONE, false);
    const int b = files.open(path.c_str(), DOS_RDWR | DOS_DENYNONE, false);
    const int r = files.open(path.c_str(), DOS_RDONLY | DOS_DENYNONE, false);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // The arguments are offset and length, so this covers bytes 0 to 599. Byte 599 therefore
    // collides and byte 600 does not. The file holds 5 bytes, so a region may lie beyond its end.
    EXPECT_EQ(files.lock(a, 0, 600), 0);
    EXPECT_EQ(files.lock(b, 0, 600), -1);
    EXPECT_EQ(files.error(), DOSERR_LOCK);
    EXPECT_EQ(files.lock(b, 599, 1), -1) << "overlapping by one byte";
    EXPECT_EQ(files.lock(b, 600, 10), 0) << "the bytes after it are free";
    // The refusal comes from the access mode: the error is access denied and not a lock conflict.
    EXPECT_EQ(files.lock(r, 0, 1), -1) << "a handle not open for writing";
    EXPECT_EQ(files.error(), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(files.unlock(a, 0, 600), 0);
    EXPECT_EQ(files.lock(b, 0, 600), 0);
    // Handle b holds two regions by now, 0 to 599 and 600 to 609; closing drops them without an
    // unlock.
    files.close(b); // closing lets go as well
    EXPECT_EQ(files.lock(a, 0, 600), 0);
}

// Another process renames a new file over the name while this handle
// waits: the lock it then gets is on the file the name holds now.
TEST(DosFiles, LockMovesToTheFileRenamedOverItsName)
{
    TempDir t;
    const std::string path = t.file("HISCORE.DAT", "old");
    pc::DosFiles files;
    const int holder = files.open(path.c_str(), DOS_RDWR | DOS_DENYNONE, false);
    // Both handles must be opened before the rename, so that both start out on the old file.
    const int waiter = files.open(path.c_str(), DOS_RDWR | DOS_DENYNONE, false);
    ASSERT_EQ(files.lock(holder, 0, 600), 0);
    ASSERT_EQ(files.lock(waiter, 0, 600), -1);
    const std::string fresh = t.file("new", "NEW");
    ASSERT_EQ(::rename(fresh.c_str(), path.c_str()), 0);
    // This frees the old file's lock, so a lock taken there would succeed but guard a file that no
    // longer has the name.
    files.close(holder);
    ASSERT_EQ(files.lock(waiter, 0, 600), 0);
    char buf[8] = {};
    // Three bytes from the start of the new text show that the handle itself has moved to the new
    // file, not just its lock.
    EXPECT_EQ(files.read(waiter, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "NEW");
    // and a third handle on the new file sees it locked
    const int third = files.open(path.c_str(), DOS_RDWR | DOS_DENYNONE, false);
    EXPECT_EQ(files.lock(third, 0, 600), -1);
}

TEST(DosFiles, TemporaryHasNoNameUntilRenamedIntoPlace)
{
    TempDir t;
    t.dir("Shared");
    const std::string target = t.file("Shared/SCORES.TXT", "old");
    ::chmod(target.c_str(), 0640);
    // The link's target is relative to the folder that holds the link, the temporary root.
    ASSERT_EQ(::symlink("Shared/SCORES.TXT", (t.path() + "/link.txt").c_str()), 0);
    t.dir("Folder");
    pc::DosFiles files;

    std::string name;
    const int h = files.create_temp((t.path() + "/SHARED").c_str(), name);
    ASSERT_GE(h, 0);
    // The name comes back with the folder's spelling on disk, though it was asked for as SHARED.
    // No entry of that name exists yet; it serves as the key that rename() takes.
    EXPECT_EQ(name.rfind(t.path() + "/Shared/.stk-tmp-", 0), 0u) << name;
    EXPECT_EQ(files.write(h, "new", 3), 3);
    EXPECT_EQ(names_in(t.path() + "/Shared"), std::vector<std::string>{"SCORES.TXT"})
        << "nothing in the folder while it is written";
    // The data is committed while the file is still nameless, so the name is moved to it only
    // after that.
    EXPECT_EQ(files.commit(h), 0);
    // The target is matched without regard to case and then followed through the link, so the file
    // in Shared is replaced and the link is left alone.
    EXPECT_EQ(files.rename(name.c_str(), (t.path() + "/LINK.TXT").c_str()), 0);
    files.close(h);
    EXPECT_EQ(slurp(target), "new");
    struct stat st;
    // lstat() looks at the link itself; the stat() below follows it to the file.
    ASSERT_EQ(::lstat((t.path() + "/link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions, which must be those set with
    // chmod() on the old file.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the mode of the file replaced";
    EXPECT_EQ(names_in(t.path() + "/Shared"), std::vector<std::string>{"SCORES.TXT"});

    // Closed without a rename, or renamed over what is no regular file: gone.
    const int dropped = files.create_temp((t.path() + "/Shared/").c_str(), name);
    ASSERT_GE(dropped, 0);
    files.write(dropped, "x", 1);
    files.close(dropped);
    // Made in the root this time, so the refused rename would leave its remains beside Folder,
    // where the list below would show them.
    const int refused = files.create_temp(t.path().c_str(), name);
    ASSERT_GE(refused, 0);
    EXPECT_EQ(files.rename(name.c_str(), (t.path() + "/Folder").c_str()), -1);
    EXPECT_EQ(files.error(), DOSERR_ACCESS_DENIED);
    files.close(refused);
    EXPECT_EQ(names_in(t.path() + "/Shared"), std::vector<std::string>{"SCORES.TXT"});
    EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"Folder", "Shared", "link.txt"}));
    EXPECT_EQ(files.create_temp((t.path() + "/NONE/").c_str(), name), -1);
    EXPECT_EQ(files.error(), DOSERR_PATH_NOT_FOUND);
}

TEST(DosFiles, TemporariesOfDeadProcessesAreSwept)
{
    TempDir t;
    // A child that exits at once and is waited for supplies a process number that no longer
    // belongs to a running process.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    int status;
    ::waitpid(dead, &status, 0);
    // Carries this test's own process number, so its owner is alive and the sweep must leave it.
    const std::string mine = ".stk-tmp-" + std::to_string(::getpid()) + "-900";
    t.file(".stk-tmp-" + std::to_string(dead) + "-3", "left by a kill");
    t.file(mine, "a live process's");
    t.file("hiscore.dat.Ab12Cd", "not ours to judge");
    pc::DosFiles files;
    std::string name;
    const int h = files.create_temp(t.path().c_str(), name);
    ASSERT_GE(h, 0);
    // Creating a temporary triggered the sweep. The new one is absent from the list because it has
    // no name yet, and the file with a foreign pattern stays.
    EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{mine, "hiscore.dat.Ab12Cd"}));
}

TEST(DosFiles, PcCallsOnTheMachine)
{
    TempDir t;
    t.dir("Node1");
    t.file("Node1/Door.Sys", "COM1:\r\n");
    char resolved[256] = {};
    // Each starts at a value the test does not expect, so a program that never ran would fail the
    // checks.
    int read_n = -1, resolve_rc = -1, tiny_rc = 0;
    char buf[16] = {};
    scenario::run_inline(scenario::inline_config(), [&] {
        const std::string dos = t.path() + "/NODE1/DOOR.SYS";
        resolve_rc = dos_resolve(dos.c_str(), resolved, sizeof resolved);
        char tiny[4];
        // Four bytes cannot hold the path, and the call reports that as a failure instead of
        // handing back a cut name.
        tiny_rc = dos_resolve(dos.c_str(), tiny, sizeof tiny);
        const int h = dos_open(dos.c_str(), DOS_RDONLY | DOS_DENYWR);
        // The file has 7 bytes, so a read of 16 comes back short with 7; the carriage return and
        // line feed are both counted, with no text translation.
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

TEST(DosFiles, LockIsRetriedForHostTimeOnTheVirtualClock)
{
    TempDir t;
    const std::string path = t.file("HISCORE.DAT", "table");
    // -2 is neither success nor failure, so a call that was never reached shows up.
    int held = -2, waited = -2, free_again = -2, error = 0;
    std::chrono::steady_clock::duration took{};
    scenario::run_inline(scenario::inline_config(), [&] {
        const int a = dos_opencreate(path.c_str(), DOS_RDWR | DOS_DENYNONE);
        const int b = dos_opencreate(path.c_str(), DOS_RDWR | DOS_DENYNONE);
        held = dos_lock(a, 0, 600, 0);
        const auto start = std::chrono::steady_clock::now();
        // The same program holds the first lock and cannot release it while it waits here, so the
        // wait must run its full 150 milliseconds.
        waited = dos_lock(b, 0, 600, 150);
        // Taken before the unlock, so that the error is still the one left by the failed wait.
        error = dos_error();
        took = std::chrono::steady_clock::now() - start;
        dos_unlock(a, 0, 600);
        free_again = dos_lock(b, 0, 600, 150);
        return 0;
    });
    EXPECT_EQ(held, 0);
    EXPECT_EQ(waited, -1);
    EXPECT_EQ(error, DOSERR_LOCK);
    EXPECT_GE(took, std::chrono::milliseconds(150))
        << "host time, though the machine's clock is virtual";
    EXPECT_EQ(free_again, 0);
}

// A tool renames a new table over the name while it still holds the old
// file's lock: the waiter does not wait for that old lock, it locks the new
// file at once.
TEST(DosFiles, LockHeldOnAReplacedFileDoesNotHoldTheNewOne)
{
    TempDir t;
    const std::string path = t.file("HISCORE.DAT", "old");
    pc::DosFiles files;
    const int tool = files.open(path.c_str(), DOS_RDWR | DOS_DENYNONE, false);
    const int node = files.open(path.c_str(), DOS_RDWR | DOS_DENYNONE, false);
    ASSERT_EQ(files.lock(tool, 0, 600), 0);
    const std::string fresh = t.file("new", "NEW");
    ASSERT_EQ(::rename(fresh.c_str(), path.c_str()), 0);
    // Unlike the earlier rename test, the first handle is neither closed nor unlocked. Success
    // here means the lock was judged on the file the name holds now.
    EXPECT_EQ(files.lock(node, 0, 600), 0) << "the tool still holds only the old file";
    char buf[8] = {};
    EXPECT_EQ(files.read(node, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "NEW");
}

// The sharing check never blocks: an flock() on the file, which an older
// build took for its check, does not hold an open back.
TEST(DosFiles, FlockHolderDoesNotHoldAnOpenBack)
{
    TempDir t;
    const std::string path = t.file("HISCORE.DAT", "table");
    // Opened with the host's own call, so DosFiles knows nothing of this descriptor and can meet
    // it only through the kernel's lock.
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    pc::DosFiles files;
    const auto start = std::chrono::steady_clock::now();
    const int h = files.open(path.c_str(), DOS_RDWR | DOS_DENYNONE, false);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(h, 0);
    // An open that waited for the flock() would never return, as it is released only below; the
    // limit also catches one that retries for a while before going on.
    EXPECT_LT(took, std::chrono::milliseconds(500));
    ::close(fd);
}

// A rename that never replaces: an existing name stays as it was; a
// temporary is linked in whole.
TEST(DosFiles, RenameNewNeverReplaces)
{
    TempDir t;
    t.file("TAKEN", "first");
    t.file("other", "second");
    pc::DosFiles files;
    EXPECT_EQ(files.rename_new((t.path() + "/other").c_str(), (t.path() + "/TAKEN").c_str()), -1);
    EXPECT_EQ(slurp(t.path() + "/TAKEN"), "first");
    // The text is the system's own message for a name that already exists, which the DOS error
    // codes are not asked for here.
    EXPECT_STREQ(files.error_text(), "File exists");
    std::string name;
    const int h = files.create_temp(t.path().c_str(), name);
    ASSERT_GE(h, 0);
    ASSERT_EQ(files.write(h, "whole", 5), 5);
    // The same call also gives a nameless temporary its first name, as long as that name is free.
    EXPECT_EQ(files.rename_new(name.c_str(), (t.path() + "/FRESH").c_str()), 0);
    files.close(h);
    EXPECT_EQ(slurp(t.path() + "/FRESH"), "whole");
    // The source of the refused rename is still there under its old name, and the temporary's own
    // name never appears.
    EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"FRESH", "TAKEN", "other"}));
}

TEST(DosFiles, FindFirstListsMatchingNamesInOrder)
{
    TempDir t;
    t.dir("jnl");
    // Made out of order so that the sorted result cannot come from the order of creation. The
    // pattern must leave out c.bad and the leftover temporary.
    for (const char *n : {"b.ent", "a.ent", "c.bad", ".stk-tmp-1-0", "d.ent"})
        t.file(std::string("jnl/") + n);
    pc::DosFiles files;
    std::vector<std::string> got;
    std::string name;
    // The first call starts the search and gives the first name; the others continue it until a
    // nonzero result ends the loop. The end of the list is reported as an error of its own,
    // checked below.
    for (int rc = files.find_first((t.path() + "/jnl/*.ent").c_str(), name); rc == 0;
         rc = files.find_next(name))
        got.push_back(name);
    EXPECT_EQ(got, (std::vector<std::string>{"a.ent", "b.ent", "d.ent"}));
    EXPECT_EQ(files.error(), DOSERR_NO_MORE_FILES);
    // A folder that does not exist fails on the first call and is not treated as an empty list.
    EXPECT_EQ(files.find_first((t.path() + "/nowhere/*.ent").c_str(), name), -1);
}

} // namespace
