// The file layer: opens that never block and refuse what is no regular file
// with its true reason, capped reads, atomic replacement, set-aside by
// rename, bounded locks, the fault seam, zlib's CRC-32.
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/files/crc32.h"
#include "platform/files/fault.h"
#include "platform/files/files.h"
#include "platform/pc.h"
#include "tests/support/file_faults.h"
#include "tests/support/inline_machine.h"
#include "tests/support/test_names.h"

namespace {

namespace fs = std::filesystem;
using files::Status;
using Clock = std::chrono::steady_clock;

// Tries the file layer on real files: opens, capped reads, replacement, setting aside, locks,
// injected faults and the CRC-32. Each test that touches the disk makes its own Folder, acts
// through files:: or the DOS calls, and mostly looks at the result with plain streams and
// std::filesystem, so the layer does not vouch for itself. The Folder is declared first, so
// descriptors and temporaries made after it are released before its destructor removes the
// directory. Fault tests go through a shared seam that counts calls and fails a chosen one.
struct Folder {
    std::string dir;
    Folder()
    {
        // mkdtemp fills in the X's in place, so this must be a writable array.
        char t[] = "/tmp/stk-files-XXXXXX";
        dir = ::mkdtemp(t);
    }
    ~Folder() { fs::remove_all(dir); }
    std::string path(const std::string &leaf) const { return dir + "/" + leaf; }
};

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the bytes can be read back as soon as put returns.
void put(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, which differs from the contents the tests
// expect.
std::string get(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir))
        out.push_back(e.path().filename());
    // A directory is listed in no fixed order; sorting lets the result be compared with a literal
    // list.
    std::sort(out.begin(), out.end());
    return out;
}

// ---- Opening: never blocking, the true reason -------------------------------

struct OpenCase {
    const char *name;
    // Called inside the test with that test's own Folder, so each case builds its object afresh
    // and leaves nothing for the next.
    std::string (*make)(const Folder &); // the path to open
    files::Mode mode;
    const char *reason;
};

std::string a_folder(const Folder &f)
{
    fs::create_directory(f.path("sub"));
    return f.path("sub");
}
// Nobody holds the other end, so a plain blocking open for reading or for writing would wait here
// for a partner.
std::string a_fifo(const Folder &f)
{
    ::mkfifo(f.path("fifo").c_str(), 0600);
    return f.path("fifo");
}
// Closing the socket does not remove the name bind made, and that name is what the case opens.
std::string a_socket(const Folder &f)
{
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", f.path("sock").c_str());
    ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::close(s);
    return f.path("sock");
}
// The target is a regular file, so a refusal can only be about the link; with a mode that follows
// links the same path opens.
std::string a_link(const Folder &f)
{
    put(f.path("real"), "x");
    fs::create_symlink(f.path("real"), f.path("link"));
    return f.path("link");
}
std::string dev_zero(const Folder &) { return "/dev/zero"; }
std::string missing(const Folder &f) { return f.path("none"); }

// The flags are given by position, so this line depends on the order files::Mode takes them in.
const files::Mode kNoFollow{true, false, false, false, false, false, false};

const OpenCase kOpenCases[] = {
    {"folder read", a_folder, files::Mode::reading(), "Is a directory"},
    {"folder write", a_folder, files::Mode::writing(), "Is a directory"},
    {"FIFO read", a_fifo, files::Mode::reading(), "Is a FIFO"},
    {"FIFO write without reader", a_fifo, files::Mode::writing(), "Is a FIFO"},
    {"FIFO read write", a_fifo, files::Mode::read_write(), "Is a FIFO"},
    {"dev zero", dev_zero, files::Mode::reading(), "Is a device"},
    {"socket", a_socket, files::Mode::reading(), "Is a socket"},
    {"link refused", a_link, kNoFollow, "Is a symbolic link"},
    {"missing", missing, files::Mode::reading(), "No such file or directory"},
};

class OpenRefuses : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenRefuses, AtOnceWithTheTrueReason)
{
    Folder f;
    const std::string path = GetParam().make(f);
    files::Fd fd;
    const auto t0 = Clock::now();
    const Status s = files::open_file(path, GetParam().mode, fd);
    // Catches an open that waits or retries for a while before it refuses.
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_FALSE(s.ok());
    // A refused open must leave the descriptor empty, so the caller has nothing to close.
    EXPECT_FALSE(fd);
    EXPECT_EQ(s.reason(), GetParam().reason);
}

// Each row runs as a test of its own, so one wrong reason does not hide the others.
INSTANTIATE_TEST_SUITE_P(Files, OpenRefuses, ::testing::ValuesIn(kOpenCases),
                         test_names::case_name);

TEST(Files, OpensALinkToARegularFileAndClearsNonBlocking)
{
    Folder f;
    const std::string link = a_link(f);
    files::Fd fd;
    ASSERT_TRUE(files::open_file(link, files::Mode::reading(), fd).ok());
    // Nonblocking mode serves the open alone; the descriptor handed out must not carry it.
    EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
    files::Kind k;
    ASSERT_TRUE(files::kind_of(f.path("sub-none"), k).error == ENOENT);
}

// ---- Reading within a limit -------------------------------------------------

TEST(Files, AReadStopsAtTheLimitAndSaysSo)
{
    Folder f;
    put(f.path("a"), std::string(640, 'x'));
    std::string bytes;
    // The limit is inclusive: 640 bytes fit a limit of 640, and the 641 bytes below do not.
    EXPECT_TRUE(files::read_file(f.path("a"), bytes, 640).ok());
    EXPECT_EQ(bytes.size(), 640u);
    put(f.path("b"), std::string(641, 'y'));
    const Status s = files::read_file(f.path("b"), bytes, 640);
    EXPECT_EQ(s.error, EFBIG);
    EXPECT_EQ(s.reason(), "larger than 640 bytes");
    // The bytes up to the limit are handed over even with EFBIG, so a caller must look at the
    // status and not just at the data.
    EXPECT_EQ(bytes.size(), 640u);
    // A device read through an open descriptor costs the limit, not forever.
    files::Fd zero(::open("/dev/zero", O_RDONLY));
    EXPECT_EQ(files::read_capped(zero.get(), bytes, 1 << 20).error, EFBIG);
    EXPECT_TRUE(files::read_file(f.path("empty-none"), bytes, 10).error == ENOENT);
}

// ---- Replacing, linking in, setting aside -----------------------------------

TEST(Files, ReplaceKeepsPermissionsAndLeavesNoTemporary)
{
    Folder f;
    put(f.path("t"), "old");
    ::chmod(f.path("t").c_str(), 0640);
    ASSERT_TRUE(files::replace_file(f.path("t"), "new bytes").ok());
    EXPECT_EQ(get(f.path("t")), "new bytes");
    // Replacing a file by a new one would give it fresh permissions unless the old ones are
    // carried over.
    EXPECT_EQ(fs::status(f.path("t")).permissions(), fs::perms(0640));
    EXPECT_EQ(names_in(f.dir), std::vector<std::string>{"t"});
}

TEST(Files, ReplaceThroughALinkKeepsTheLink)
{
    Folder f;
    put(f.path("real"), "old");
    // A relative target is resolved from the link's own folder, not from the directory the test
    // runs in.
    fs::create_symlink("real", f.path("link"));
    ASSERT_TRUE(files::replace_file(f.path("link"), "new").ok());
    // Renaming a new file onto the link's own name would turn the link into a plain file and leave
    // "real" with the old bytes.
    EXPECT_TRUE(fs::is_symlink(f.path("link")));
    EXPECT_EQ(get(f.path("real")), "new");
}

TEST(Files, AFileWrittenNewNeverReplacesAnother)
{
    Folder f;
    ASSERT_TRUE(files::write_new_file(f.path("e"), "one").ok());
    const Status s = files::write_new_file(f.path("e"), "two");
    EXPECT_EQ(s.error, EEXIST);
    EXPECT_EQ(get(f.path("e")), "one");
    // The refused second write must not leave a temporary behind either.
    EXPECT_EQ(names_in(f.dir), std::vector<std::string>{"e"});
}

TEST(Files, SetAsideKeepsTheWholeFileAndNeverOverwrites)
{
    Folder f;
    // One mebibyte, so a file cut short on the way would show.
    const std::string big(1 << 20, 'z');
    put(f.path("hiscore.dat"), big);
    std::string aside;
    ASSERT_TRUE(files::rename_aside(f.path("hiscore.dat"), "bad", aside).ok());
    EXPECT_EQ(aside, f.path("hiscore.dat.bad"));
    EXPECT_EQ(get(aside), big);
    put(f.path("hiscore.dat"), "second");
    ASSERT_TRUE(files::rename_aside(f.path("hiscore.dat"), "bad", aside).ok());
    // The name with "bad" is taken by the first file, so the second gets a number after it.
    EXPECT_EQ(aside, f.path("hiscore.dat.bad.1"));
    EXPECT_EQ(get(aside), "second");
    EXPECT_EQ(get(f.path("hiscore.dat.bad")), big);
}

TEST(Files, SweepRemovesTheTemporariesOfADeadProcessOnly)
{
    Folder f;
    const pid_t child = ::fork();
    if (child == 0) {
        files::TempFile t;
        t.create(f.path("x"));
        ::_exit(0); // killed while it wrote: no destructor runs
    }
    // The child must be gone, with its temporary left behind, before the folder is looked at.
    int status;
    ::waitpid(child, &status, 0);
    files::TempFile mine;
    ASSERT_TRUE(mine.create(f.path("y")).ok());
    ASSERT_EQ(names_in(f.dir).size(), 2u);
    EXPECT_EQ(files::sweep_temps(f.dir), 1);
    ASSERT_EQ(names_in(f.dir).size(), 1u);
    // The survivor is this process's own temporary, which a sweep must spare while its owner still
    // runs.
    EXPECT_EQ(f.path(names_in(f.dir)[0]), mine.name());
}

// ---- Locks: bounded, ended by a signal --------------------------------------

bool g_end_waits = false;

TEST(Files, ALockWaitEndsAtItsBoundOrAtASignal)
{
    Folder f;
    put(f.path("l"), "");
    // Two opens of one file in one process have to conflict, so the locks must belong to the open
    // file; locks owned by the process would not stand in each other's way here.
    files::Fd holder, waiter;
    ASSERT_TRUE(files::open_file(f.path("l"), files::Mode::read_write(), holder).ok());
    ASSERT_TRUE(files::open_file(f.path("l"), files::Mode::read_write(), waiter).ok());
    // Offset 0 with length 0 covers the whole file. The file is empty, and the ranges locked below
    // lie past its end, which is allowed.
    ASSERT_TRUE(files::try_lock(holder.get(), 0, 0, files::Lock::shared).ok());
    EXPECT_TRUE(files::locked_by_other(waiter.get(), 0, 600, files::Lock::exclusive));
    // Shared locks go together; only the exclusive request is held up by the holder.
    EXPECT_TRUE(files::try_lock(waiter.get(), 0, 600, files::Lock::shared).ok());

    auto t0 = Clock::now();
    EXPECT_EQ(files::lock_within(waiter.get(), 0, 600, files::Lock::exclusive,
                                 std::chrono::milliseconds(50))
                  .error,
              EAGAIN);
    const auto waited = Clock::now() - t0;
    // It may give up neither before the 50 ms are over nor long after.
    EXPECT_GE(waited, std::chrono::milliseconds(50));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));

    files::set_wait_abort([] { return g_end_waits; });
    // Set before the wait starts, so a 30 s wait can end this early only by asking the hook.
    g_end_waits = true;
    t0 = Clock::now();
    EXPECT_EQ(
        files::lock_within(waiter.get(), 0, 600, files::Lock::exclusive, std::chrono::seconds(30))
            .error,
        EINTR);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
    // The hook belongs to the whole layer and g_end_waits stays true, so leaving it in place would
    // cut short the lock waits of later tests.
    files::set_wait_abort(nullptr);

    ASSERT_TRUE(files::unlock(holder.get(), 0, 0).ok());
    EXPECT_TRUE(files::lock_within(waiter.get(), 0, 600, files::Lock::exclusive,
                                   std::chrono::milliseconds(50))
                    .ok());
}

// On the machine: another tool's whole-file lock (a write lock, or a read
// lock as lockf or NFS's flock take them) is no DOS sharing mode, so the
// open is neither refused nor held back; and a hang-up or terminating
// signal ends the door's lock wait (dos_lock) at once.
TEST(Files, TheDoorsLockWaitsEndAtASignal)
{
    for (files::Lock kind : {files::Lock::exclusive, files::Lock::shared}) {
        SCOPED_TRACE(kind == files::Lock::exclusive ? "whole-file write lock" : "read lock");
        Folder f;
        put(f.path("hiscore.dat"), std::string(600, 'x'));
        files::Fd other;
        ASSERT_TRUE(files::open_file(f.path("hiscore.dat"), files::Mode::read_write(), other).ok());
        // Held for the whole run, so dos_lock cannot succeed and has to wait until the signal ends
        // it.
        ASSERT_TRUE(files::try_lock(other.get(), 0, 0, kind).ok());
        int rc = 0, opened = -1;
        Clock::duration to_open{}, to_lock{};
        scenario::run_inline(scenario::inline_config(), [&] {
            auto t0 = Clock::now();
            opened = dos_open(f.path("hiscore.dat").c_str(), DOS_RDWR | DOS_DENYNONE);
            to_open = Clock::now() - t0;
            ::raise(SIGTERM); // held pending by the machine until it sleeps
            t0 = Clock::now();
            // -2 tells a failed open from a lock that was refused with -1.
            rc = opened >= 0 ? dos_lock(opened, 0, 600, 30000) : -2;
            to_lock = Clock::now() - t0;
            return 0;
        });
        EXPECT_GE(opened, 0);
        EXPECT_LT(to_open, std::chrono::milliseconds(100));
        EXPECT_EQ(rc, -1);
        EXPECT_LT(to_lock, std::chrono::milliseconds(500));
    }
}

// ---- The fault seam over the layer's own replacement ------------------------

// Replacing a file, failed or crashed at each of its calls in turn: the
// target is always the old bytes or the new ones, whole, the failure is
// told, and no temporary outlives the next sweep.
TEST(FileFaults, EveryCallOfAReplacementFailedOrCrashedInTurn)
{
    Folder f;
    const std::string target = f.path("table");
    // Equal in length but different in every byte, so neither a file cut short nor a mixture of
    // the two can pass for whole.
    const std::string old_bytes(600, 'o'), new_bytes(600, 'n');
    put(target, old_bytes);
    auto replace = [&] { return files::replace_file(target, new_bytes).ok() ? 0 : 1; };
    // A run without faults counts the calls first; the cases are then made from that number, so
    // they follow the replacement when its steps change.
    const test_support::FaultRun counted = test_support::count_calls(replace);
    ASSERT_EQ(counted.exit_code, 0);
    // Guards against a sweep over next to nothing, which would pass without having tested much.
    ASSERT_GT(counted.calls, 3) << counted.calls_seen;
    int cases = 0;
    for (const auto &c : test_support::sweep_cases(counted.calls)) {
        SCOPED_TRACE(c.name() + " of: " + counted.calls_seen);
        // The case before may have put the new bytes in place, so each starts again from the old
        // ones.
        put(target, old_bytes);
        files::FaultPlan plan;
        plan.fail_at = c.at;
        plan.error = c.error;
        // In a sweep case, error 0 stands for a crash at that call and not for a failure.
        plan.crash = c.error == 0;
        const test_support::FaultRun r = test_support::run_under_plan(replace, plan);
        // A plan that did not reach its call would have tested nothing.
        EXPECT_TRUE(r.hit);
        if (plan.crash) {
            EXPECT_TRUE(r.crashed);
        }
        const std::string now = get(target);
        EXPECT_TRUE(now == old_bytes || now == new_bytes) << now.size();
        // A failure that left the old bytes said so.
        if (!plan.crash && now == old_bytes) {
            // The new bytes may be in place although a later call failed, so an exit code is asked
            // for only when the old ones are still there.
            EXPECT_EQ(r.exit_code, 1);
        }
        files::sweep_temps(f.dir);
        EXPECT_EQ(names_in(f.dir), std::vector<std::string>{"table"});
        ++cases;
    }
    RecordProperty("calls", static_cast<int>(counted.calls));
    RecordProperty("cases", cases);
}

TEST(FileFaults, TheSeamCountsAndFailsInPlace)
{
    Folder f;
    put(f.path("a"), "abc");
    files::FaultPlan plan;
    // Calls are counted from 1, and the second one read_file makes is its fstat.
    plan.fail_at = 2;
    plan.error = EIO;
    std::string bytes;
    {
        // The plan itself lives outside this block, because its counters are read after the scope
        // has taken it out of use.
        test_support::ScopedFaultPlan scoped(plan);
        EXPECT_EQ(files::read_file(f.path("a"), bytes, 10).error, EIO);
    }
    EXPECT_STREQ(plan.hit_call, "fstat");
    EXPECT_EQ(plan.failed, 1);
    EXPECT_TRUE(files::read_file(f.path("a"), bytes, 10).ok());
    EXPECT_EQ(plan.calls, 2); // not counted once the plan is gone
}

// ---- CRC-32 -----------------------------------------------------------------

TEST(Files, Crc32IsTheOneTheFilesWereWrittenWith)
{
    // This is the well-known check value of CRC-32 for these nine digits; the length leaves out
    // the closing zero.
    EXPECT_EQ(files::crc32_of("123456789", 9), 0xCBF43926u);
    // A journal entry file as the hand-written CRC-32 made it: its check holds.
    static const unsigned char entry[52] = {
        0x53, 0x54, 0x4b, 0x52, 0x4a, 0x4e, 0x4c, 0x31, 0x52, 0xbc, 0x00, 0x00, 0x39,
        0x00, 0x06, 0x00, 0x41, 0x4c, 0x49, 0x43, 0x45, 0x20, 0x53, 0x4d, 0x49, 0x54,
        0x48, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x31, 0x2f,
        0x30, 0x34, 0x2f, 0x32, 0x30, 0x32, 0x37, 0x00, 0x00, 0xda, 0xe5, 0x3d, 0x9d};
    // The check is stored lowest byte first. The last byte is widened before the shift, as a value
    // of 0x80 or more moved up by 24 would not fit an int.
    const uint32_t stored =
        entry[48] | entry[49] << 8 | entry[50] << 16 | uint32_t(entry[51]) << 24;
    // Covers the first 48 bytes only, as the last four hold the check itself.
    EXPECT_EQ(files::crc32_of(entry, 48), stored);
    EXPECT_EQ(files::crc32_of("", 0), 0u);
}

} // namespace
