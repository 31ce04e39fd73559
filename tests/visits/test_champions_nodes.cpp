// The champions between nodes, with the built game on real lines: a lock
// holder that outlasts the caller, saves that overlap, a flock() holder, a
// file size limit and a damaged table. Lock holders are processes of the
// test, let go by event, never after a sleep.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "tests/support/lock_holder.h"
#include "tests/visits/door_run.h"

namespace {

namespace fs = std::filesystem;
using visit::CallerEnd;
using visit::Door;

const std::string kGame = STAKORA_BIN;
const std::string kOptionsShown = "Brought to you by";
const std::string kTryAgain = "Try Again (y/n)? ";
const std::string kNewPiece = "\x1b[12;12H\xDB\xDB"; // the next piece's preview

visit::Caller named(const std::string &name)
{
    visit::Caller c;
    c.name = name;
    return c;
}

// One node's visit on a listening socket, the caller connected.
struct Node {
    // `fsize`: the door runs under that file size limit (as prlimit --fsize).
    explicit Node(const std::string &folder, long fsize = -1, std::vector<std::string> args = {})
        : dir(folder)
    {
        int port = 0;
        close(visit::listen_loopback(port));
        args.push_back("--com1=listen:127.0.0.1:" + std::to_string(port));
        args.push_back("--");
        door = std::make_unique<Door>(kGame, dir, args);
        rlimit was = {};
        getrlimit(RLIMIT_FSIZE, &was);
        if (fsize >= 0) {
            rlimit lim = was;
            lim.rlim_cur = static_cast<rlim_t>(fsize);
            setrlimit(RLIMIT_FSIZE, &lim); // the child takes it with it
        }
        door->start();
        setrlimit(RLIMIT_FSIZE, &was);
        EXPECT_TRUE(door->wait_stderr("waiting for a caller")) << door->stderr_text();
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
        caller = CallerEnd(fd);
        caller.watch(*door);
    }
    std::string dir;
    std::unique_ptr<Door> door;
    CallerEnd caller;
};

// Level 10 over ten rows of rubble, each piece dropped as it comes: over in
// a few seconds. Returns at "Try Again", or when `stop_fd` becomes readable
// (then false).
bool play_short_game(Node &n, int stop_fd = -1)
{
    EXPECT_TRUE(n.caller.wait_for(kOptionsShown)) << n.door->stderr_text();
    n.caller.send(std::string(10, ' ') + "\t" + std::string(10, ' ') + "\r");
    size_t seen = n.caller.received().size();
    for (int rounds = 0; rounds < 1000; rounds++) {
        if (stop_fd >= 0) {
            pollfd p = {stop_fd, POLLIN, 0};
            if (poll(&p, 1, 0) == 1)
                return false;
        }
        const int got =
            n.caller.wait_for_any({kTryAgain, kNewPiece}, stop_fd >= 0 ? 50 : 30000, seen);
        if (got == 0)
            return true;
        if (got < 0) {
            if (stop_fd >= 0)
                continue;
            ADD_FAILURE() << "the game stalled";
            return false;
        }
        seen = n.caller.received().find(kNewPiece, seen) + kNewPiece.size();
        n.caller.send(" ");
    }
    ADD_FAILURE() << "no end of the game";
    return false;
}

// "N" at "Try Again": the visit ends normally.
int say_no(Node &n)
{
    n.caller.send("N");
    EXPECT_TRUE(n.caller.wait_closed());
    return n.door->wait_exit();
}

// The names hiscore.dat lists, in its order.
std::string table_names(const std::string &file)
{
    std::string bytes = visit::file_text(file), out;
    for (size_t at = 0; at + 40 <= bytes.size(); at += 40) {
        if (bytes.compare(at, 4, std::string(4, '\0')) == 0)
            break;
        out += (out.empty() ? "" : ",") + std::string(bytes.c_str() + at + 8);
    }
    return out;
}

// The names the plain bulletin lists, in its order.
std::string bulletin_names(const std::string &file)
{
    std::string plain = visit::file_text(file), out;
    for (size_t at = plain.find("\r\n       "); at != std::string::npos;
         at = plain.find("\r\n       ", at + 1)) {
        std::string line = plain.substr(at + 2, 79);
        if (line.size() < 48 || line[8] == ' ')
            continue;
        std::string name = line.substr(29, 18);
        name.erase(name.find_last_not_of(' ') + 1);
        out += (out.empty() ? "" : ",") + name;
    }
    return out;
}

// The names of the entries waiting in the journal.
std::string journal_names(const std::string &dir)
{
    std::string out;
    if (fs::is_directory(dir + "/hiscore.jnl"))
        for (const auto &e : fs::directory_iterator(dir + "/hiscore.jnl"))
            if (e.path().extension() == ".ent") {
                std::string bytes = visit::file_text(e.path().string());
                if (bytes.size() >= 48)
                    out += (out.empty() ? "" : ",") + std::string(bytes.c_str() + 16);
            }
    return out;
}

int journal_entries(const std::string &dir)
{
    int n = 0;
    if (fs::is_directory(dir + "/hiscore.jnl"))
        for (const auto &e : fs::directory_iterator(dir + "/hiscore.jnl"))
            n += e.path().extension() == ".ent";
    return n;
}

// A second node sharing the first one's table and bulletins.
std::string sharing_node(const std::string &first, const std::string &name)
{
    std::string dir = visit::make_node(named(name));
    fs::create_symlink(first + "/hiscore.dat", dir + "/hiscore.dat");
    doorsys::put(dir + "/stkr.cfg", "Visit BBS\r\nDOOR.SYS\r\n" + first + "/SCORES.TXT\r\n" +
                                        first + "/SCORES.ANS\r\n");
    return dir;
}

// A caller who hangs up after a game that scored, while another process
// holds the lock the whole time (as a 12 s holder would): the door neither
// waits past the BBS's kill nor loses the entry; the next node's visit puts
// it in the table.
TEST(ChampionsNodes, HangupWhileAnotherHoldsTheLockKeepsTheEntry)
{
    std::string first = visit::make_node(named("FIRST CALLER"));
    doorsys::put(first + "/hiscore.dat", std::string(40, '\0'));
    LockHolder holder(first + "/hiscore.dat");
    {
        Node a(first, -1, {"--log=" + first + "/door.log"});
        ASSERT_TRUE(play_short_game(a));
        EXPECT_EQ(journal_entries(first), 1) << "the entry is not in the journal at the game's end";
        const uint64_t start = visit::monotonic_us();
        a.caller.close();
        kill(a.door->pid(), SIGHUP);
        int code = a.door->wait_exit(2000); // the BBS's kill comes 2 s later
        if (code < 0) {
            kill(a.door->pid(), SIGKILL);
            a.door->wait_exit();
        }
        EXPECT_EQ(code, 1) << "still running 2 s after the hang-up";
        EXPECT_LT(visit::monotonic_us() - start, 2000000u);
        const std::string &err = a.door->stderr_text();
        EXPECT_NE(err.find("Champions not saved to"), std::string::npos) << err;
        EXPECT_NE(err.find("locked by another node"), std::string::npos) << err;
        EXPECT_NE(err.find("kept in the journal"), std::string::npos) << err;
        const std::string log = visit::file_text(first + "/door.log");
        EXPECT_NE(log.find("Champions not saved to"), std::string::npos) << log;
    }
    EXPECT_EQ(table_names(first + "/hiscore.dat"), "");
    EXPECT_EQ(journal_entries(first), 1);
    holder.release(); // the holder lets go once the door is gone

    std::string second = sharing_node(first, "SECOND CALLER");
    Node b(second);
    ASSERT_TRUE(b.caller.wait_for(kOptionsShown)) << b.door->stderr_text();
    // Merged at the next node's start, before its caller has played.
    EXPECT_EQ(table_names(first + "/hiscore.dat"), "FIRST CALLER");
    EXPECT_EQ(bulletin_names(first + "/SCORES.TXT"), "FIRST CALLER");
    EXPECT_EQ(journal_entries(first), 0);
    b.caller.close();
    EXPECT_GE(b.door->wait_exit(), 0);
}

// Node A is stopped right after it renamed its new table in, before its
// bulletins: node B's save cannot slip past A's lock, and after both the
// bulletins list exactly the table.
TEST(ChampionsNodes, OverlappingSavesLeaveTheBulletinsEqualToTheTable)
{
    std::string first = visit::make_node(named("NODE A"));
    std::string second = sharing_node(first, "NODE B");
    Node a(first);
    // A watcher stops A the moment hiscore.dat is renamed in.
    int stopped[2], ready[2];
    ASSERT_EQ(pipe(stopped), 0);
    ASSERT_EQ(pipe(ready), 0);
    const pid_t apid = a.door->pid();
    pid_t watcher = fork();
    if (watcher == 0) {
        int in = inotify_init1(IN_CLOEXEC);
        inotify_add_watch(in, first.c_str(), IN_MOVED_TO);
        (void)!write(ready[1], "r", 1);
        alignas(inotify_event) char buf[4096];
        for (;;) {
            ssize_t n = read(in, buf, sizeof buf);
            if (n <= 0)
                _exit(1);
            for (char *p = buf; p < buf + n;) {
                auto *ev = reinterpret_cast<inotify_event *>(p);
                if (ev->len && std::strcmp(ev->name, "hiscore.dat") == 0) {
                    kill(apid, SIGSTOP);
                    (void)!write(stopped[1], "s", 1);
                    _exit(0);
                }
                p += sizeof(inotify_event) + ev->len;
            }
        }
    }
    close(stopped[1]);
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    const bool finished = play_short_game(a, stopped[0]);
    waitpid(watcher, nullptr, 0);
    close(stopped[0]);
    if (finished) {
        // The watcher's stop came after A's whole save (a loaded machine).
        kill(apid, SIGCONT);
        EXPECT_EQ(say_no(a), 0) << a.door->stderr_text();
        GTEST_SKIP() << "A saved table and bulletins before it could be stopped; the overlap "
                        "was not checked";
    }
    const bool between = bulletin_names(first + "/SCORES.TXT").find("NODE A") == std::string::npos;
    EXPECT_EQ(table_names(first + "/hiscore.dat"), "NODE A");

    // B's game ends while A is stopped: its save finds A's lock on the new file.
    Node b(second);
    EXPECT_TRUE(play_short_game(b));
    EXPECT_EQ(table_names(first + "/hiscore.dat"), "NODE A") << "B slipped past A's lock";
    if (between) {
        EXPECT_EQ(bulletin_names(first + "/SCORES.TXT"), "") << "B wrote the bulletins";
    }
    EXPECT_NE(journal_names(first).find("NODE B"), std::string::npos) << journal_names(first);

    kill(apid, SIGCONT);
    ASSERT_TRUE(a.caller.wait_for(kTryAgain));
    EXPECT_EQ(say_no(a), 0) << a.door->stderr_text();
    EXPECT_EQ(say_no(b), 0) << b.door->stderr_text();
    const std::string table = table_names(first + "/hiscore.dat");
    EXPECT_NE(table.find("NODE A"), std::string::npos) << table;
    EXPECT_NE(table.find("NODE B"), std::string::npos) << table;
    EXPECT_EQ(bulletin_names(first + "/SCORES.TXT"), table);
    EXPECT_NE(visit::file_text(first + "/SCORES.ANS").find("NODE B"), std::string::npos);
    EXPECT_EQ(journal_entries(first), 0);
    if (!between)
        GTEST_SKIP() << "A was stopped only after its bulletins; the order was checked, the "
                        "overlap was not";
}

// An flock() on hiscore.dat (an older build's sharing check, a sysop's
// tool) does not hold the caller back.
TEST(ChampionsNodes, FlockHolderDoesNotStallTheStart)
{
    std::string dir = visit::make_node(named("FLOCK CALLER"));
    doorsys::put(dir + "/hiscore.dat", std::string(40, '\0'));
    int fd = open((dir + "/hiscore.dat").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    Node n(dir);
    const uint64_t start = visit::monotonic_us();
    EXPECT_TRUE(n.caller.wait_for(kOptionsShown, 5000)) << n.door->stderr_text();
    EXPECT_LT(visit::monotonic_us() - start, 5000000u);
    ASSERT_TRUE(play_short_game(n));
    EXPECT_EQ(say_no(n), 0) << n.door->stderr_text();
    close(fd);
    EXPECT_EQ(table_names(dir + "/hiscore.dat"), "FLOCK CALLER");
}

// Champions invariant 8: a whole-file read lock on hiscore.dat (what lockf()
// and flock() on NFS become) held through a visit neither holds the caller
// back nor hides the table: the start and the game's end take what a
// baseline node's take in the same run, and the champions screen lists the
// table with the caller's entry.
TEST(ChampionsNodes, WholeFileReadLockHolderNeitherStallsNorHidesTheTable)
{
    std::string table;
    for (int i = 0; i < 3; i++) {
        std::string rec(40, '\0');
        rec[0] = static_cast<char>(200 - i);
        rec[1] = 0x7F; // scores no short game reaches
        std::memcpy(&rec[8], i == 0 ? "FIRST" : i == 1 ? "SECOND" : "THIRD", 6);
        std::memcpy(&rec[28], "12/24/2026", 10);
        table += rec;
    }
    table += std::string(40, '\0');
    auto visit_ms = [&](const std::string &dir, bool locked, std::string *screen) {
        doorsys::put(dir + "/hiscore.dat", table);
        int fd = open((dir + "/hiscore.dat").c_str(), O_RDONLY | O_CLOEXEC);
        struct flock fl = {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET; // l_len 0: the whole file
        if (locked) {
            EXPECT_EQ(fcntl(fd, F_SETLK, &fl), 0);
        }
        const uint64_t start = visit::monotonic_us();
        Node n(dir);
        EXPECT_TRUE(play_short_game(n));
        const uint64_t took = visit::monotonic_us() - start;
        *screen = n.caller.received();
        EXPECT_EQ(say_no(n), 0) << n.door->stderr_text();
        close(fd); // the lock goes
        return static_cast<double>(took) / 1000;
    };
    std::string base_screen, held_screen;
    const double base = visit_ms(visit::make_node(named("BASE CALLER")), false, &base_screen);
    const std::string dir = visit::make_node(named("LOCKED OUT"));
    const double held = visit_ms(dir, true, &held_screen);
    EXPECT_LT(held, base + 500) << held << " ms against " << base << " ms";
    std::printf("a visit with a whole-file read lock held: %.0f ms, a baseline visit %.0f ms\n",
                held, base);
    const size_t champs = held_screen.rfind("Stakora Champions");
    ASSERT_NE(champs, std::string::npos);
    for (const char *name : {"FIRST", "SECOND", "THIRD", "LOCKED OUT"})
        EXPECT_NE(held_screen.find(name, champs), std::string::npos) << name;
    // Held to the visit's end: the entry waits in the journal (invariant 1).
    EXPECT_EQ(table_names(dir + "/hiscore.dat"), "FIRST,SECOND,THIRD");
    EXPECT_EQ(journal_names(dir), "LOCKED OUT");
}

struct SizeLimit {
    const char *name;
    long limit; // bytes
    bool table_saved;
    const char *told; // what standard error must hold
};

void PrintTo(const SizeLimit &s, std::ostream *os) { *os << s.name; }

class FileSizeLimit : public ::testing::TestWithParam<SizeLimit> {};

// Under a file size limit (prlimit --fsize) the door lives on: the exit code is the visit's,
// and what could not be written is told with the reason.
TEST_P(FileSizeLimit, WritesFailAndAreTold)
{
    const SizeLimit &s = GetParam();
    std::string dir = visit::make_node(named("LIMITED CALLER"));
    Node n(dir, s.limit);
    ASSERT_TRUE(play_short_game(n));
    EXPECT_EQ(say_no(n), 0) << n.door->stderr_text();
    const std::string &err = n.door->stderr_text();
    EXPECT_NE(err.find(s.told), std::string::npos) << err;
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    EXPECT_EQ(table_names(dir + "/hiscore.dat") == "LIMITED CALLER", s.table_saved) << err;
}

INSTANTIATE_TEST_SUITE_P(Limits, FileSizeLimit,
                         ::testing::Values(SizeLimit{"nothing", 0, false, "Champions not saved to"},
                                           SizeLimit{"table_not_bulletins", 1024, true,
                                                     "Score bulletin "}),
                         [](const auto &info) { return std::string(info.param.name); });

// 600 random bytes as the table: kept aside byte for byte, and the new
// entry goes into a table of its own.
TEST(ChampionsNodes, DamagedTableIsSetAsideAndTheEntryKept)
{
    std::string dir = visit::make_node(named("AFTER DAMAGE"));
    std::mt19937 rnd(22);
    std::string junk(600, '\0');
    for (char &ch : junk)
        ch = static_cast<char>(rnd());
    doorsys::put(dir + "/hiscore.dat", junk);
    Node n(dir);
    ASSERT_TRUE(play_short_game(n));
    EXPECT_EQ(say_no(n), 0) << n.door->stderr_text();
    const std::string &err = n.door->stderr_text();
    EXPECT_NE(err.find("was damaged"), std::string::npos) << err;
    std::vector<std::string> aside;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("hiscore.dat.damaged-", 0) == 0)
            aside.push_back(e.path().string());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(visit::file_text(aside[0]), junk);
    EXPECT_NE(err.find(aside[0].substr(aside[0].rfind('/') + 1)), std::string::npos) << err;
    EXPECT_EQ(table_names(dir + "/hiscore.dat"), "AFTER DAMAGE");
    EXPECT_EQ(bulletin_names(dir + "/SCORES.TXT"), "AFTER DAMAGE");
}

} // namespace
