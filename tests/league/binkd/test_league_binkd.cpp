// A league of three boards (a hub and two members) on loopback, each with its
// own binkd (a port and a password per link) and its own door folder: games
// played through the built door, "stakora league sync" run after each game
// (as cron would) and by binkd's exec hook on every packet received, until
// every board's league bulletin lists the entries of all three. Then the
// faults: a member's mailer down while games go on, and bad packets, each
// refused or harmless with its line in the log.
//
// STAKORA_LEAGUE_POLLS="1 2 5" measures the time to agree for those binkd
// poll intervals (seconds; the suite runs 1 only).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "league/league.h"
#include "tests/visits/door_run.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using visit::CallerEnd;
using visit::Door;

const std::string kGame = STAKORA_BIN;
const std::string kTryAgain = "Try Again (y/n)? ";

std::string binkd_program()
{
    for (const char *p : {"/usr/sbin/binkd", "/usr/bin/binkd", "/usr/local/sbin/binkd"})
        if (::access(p, X_OK) == 0)
            return p;
    return "";
}

std::string text_of(const std::string &path) { return visit::file_text(path); }

void put(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The loopback address of this test's mailers, its own among the test
// processes that run at once, so that no mailer of another calls a port of
// this one's (or a caller's listener that took a port a moment free).
std::string mailer_host()
{
    const unsigned pid = static_cast<unsigned>(::getpid());
    return "127." + std::to_string(1 + (pid >> 16) % 250) + "." + std::to_string((pid >> 8) & 255) +
           "." + std::to_string(pid & 255);
}

// A port of `host` that nobody listens on now and that this process has not
// handed out before (the kernel may offer a closed port again, and every
// board picks its port before the first mailer binds).
int free_port(const std::string &host)
{
    static std::set<int> handed_out;
    for (int attempt = 0; attempt < 1000; attempt++) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        ::inet_pton(AF_INET, host.c_str(), &sa.sin_addr);
        socklen_t len = sizeof sa;
        int port = -1;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
            port = ntohs(sa.sin_port);
        ::close(fd);
        if (port < 0 || handed_out.insert(port).second)
            return port;
    }
    return -1;
}

// Runs a program to its end; its exit code, its standard output and error
// in `out`.
int run(const std::vector<std::string> &args, std::string *out = nullptr)
{
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 2);
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(pipefd[1]);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0)
        got.append(buf, static_cast<size_t>(n));
    ::close(pipefd[0]);
    if (out)
        *out = got;
    if (rc != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits until `done()` holds, waking on every change in `folders` (inotify),
// at most `ms`. A fallback look every 200 ms covers a folder made later.
bool wait_until(const std::function<bool()> &done, const std::vector<std::string> &folders, int ms)
{
    int in = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    for (const std::string &f : folders)
        ::inotify_add_watch(in, f.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE);
    const uint64_t until = visit::monotonic_us() + static_cast<uint64_t>(ms) * 1000;
    bool ok = false;
    while (!(ok = done())) {
        const uint64_t now = visit::monotonic_us();
        if (now >= until)
            break;
        pollfd p{in, POLLIN, 0};
        ::poll(&p, 1, std::min<int>(200, static_cast<int>((until - now) / 1000) + 1));
        char buf[4096];
        while (::read(in, buf, sizeof buf) > 0) {
        }
    }
    ::close(in);
    return ok;
}

struct Board {
    std::string name, address, door, ftn;
    int port = 0;
    pid_t binkd = -1;
    std::string log() const { return door + "/league.log"; }
    std::string bulletin() const { return door + "/LEAGUE.TXT"; }
    std::string inbound() const { return ftn + "/in"; }
    std::string unsecure() const { return ftn + "/innon"; }
    std::string outbound() const { return ftn + "/outb"; }
    league::Address ftn_address() const
    {
        league::Address a;
        league::parseaddress(address, a);
        return a;
    }
};

// The league's entry lines of a board's league.dat: its table.
std::string table_of(const Board &b)
{
    std::stringstream in(text_of(b.door + "/league.dat"));
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind("entry\t", 0) == 0)
            out += line + "\n";
    return out;
}

class League : public ::testing::Test {
protected:
    void SetUp() override
    {
        binkd = binkd_program();
        if (binkd.empty())
            GTEST_SKIP() << "binkd is not installed (scripts/deps.sh installs it)";
        host = mailer_host();
        root = fs::temp_directory_path() / ("stkr-league-" + std::to_string(::getpid()));
        fs::remove_all(root);
        boards = {{"Hub Central BBS", "21:1/100"},
                  {"North Node BBS", "21:1/101"},
                  {"South Node BBS", "21:1/102"}};
        for (size_t i = 0; i < boards.size(); i++) {
            Board &b = boards[i];
            b.door = (root / ("door" + std::to_string(i))).string();
            b.ftn = (root / ("ftn" + std::to_string(i))).string();
            for (const std::string &d : {b.door, b.inbound(), b.unsecure(), b.outbound(),
                                         b.ftn + "/tmp", b.ftn + "/in-north"})
                fs::create_directories(d);
            b.port = free_port(host);
            ASSERT_GT(b.port, 0) << host;
            put(b.door + "/stkr.cfg", b.name + "\r\nDOOR.SYS\r\nSCORES.TXT\r\nSCORES.ANS\r\n");
            put(b.door + "/league.cfg", membership(i));
        }
    }

    void TearDown() override
    {
        for (Board &b : boards)
            stop_mailer(b);
        stop_mailer(stranger);
        if (!root.empty() && !HasFailure())
            fs::remove_all(root);
        else if (!root.empty())
            std::printf("kept for a look: %s\n", root.c_str());
    }

    std::string membership(size_t i) const
    {
        const Board &b = boards[i];
        std::string t = "# " + b.name + "\nleague Loopback League\naddress " + b.address +
                        "\nboard " + b.name + "\nhub " + (i == 0 ? "self" : boards[0].address) +
                        "\noutbound " + b.outbound() + "\ninbound " + b.inbound() + "\nunsecure " +
                        b.unsecure() + "\n";
        if (i == 0) // north's packets come in a folder of its link alone
            for (size_t m = 1; m < boards.size(); m++)
                t += "member " + boards[m].address + (m == 1 ? " " + north_inbox() : "") + "\n";
        return t;
    }

    // The hub's binkd puts what north sends here (its node line's ibox).
    std::string north_inbox() const { return boards[0].ftn + "/in-north"; }

    // The link's password: one per hub-member pair.
    static std::string password(size_t member) { return "secret" + std::to_string(member) + "x"; }

    // binkd.cfg of board b without its links; `hook`: run the sync on packets.
    std::string mailer_base(const Board &b, bool hook) const
    {
        std::string t = "domain fidonet " + b.outbound() + " 21\naddress " + b.address +
                        "@fidonet\nsysname \"" + b.name +
                        "\"\nsysop \"Test Sysop\"\nlocation \"Loopback\"\nnodeinfo TCP,BINKP\n"
                        "iport " +
                        std::to_string(b.port) + "\nlisten " + host + "\nlog " + b.ftn +
                        "/binkd.log\nloglevel 6\nconlog 0\ncall-delay " + std::to_string(poll) +
                        "\nrescan-delay " + std::to_string(poll) + "\ninbound " + b.inbound() +
                        "\ninbound-nonsecure " + b.unsecure() + "\ntemp-inbound " + b.ftn +
                        "/tmp\npid-file " + b.ftn + "/binkd.pid\n";
        if (hook)
            t += "exec \"/bin/sh -c 'cd " + b.door + " && exec " + kGame + " --log=" + b.log() +
                 " league sync 2>>sync.err'\" *.stk\n";
        return t;
    }

    // A node line: the peer, where it listens, the password ("-": none) and
    // the inbound folder of the link alone ("": binkd's inbound folders).
    std::string node(const Board &peer, const std::string &pw, const std::string &ibox) const
    {
        return "node " + peer.address + "@fidonet " + host + ":" + std::to_string(peer.port) + " " +
               pw + (ibox.empty() ? "" : " - - " + ibox) + "\n";
    }

    std::string binkd_cfg(size_t i) const
    {
        std::string t = mailer_base(boards[i], true);
        if (i == 0)
            for (size_t m = 1; m < boards.size(); m++)
                t += node(boards[m], password(m), m == 1 ? north_inbox() : "");
        else
            t += node(boards[0], password(i), "");
        return t;
    }

    void start_mailer(Board &b)
    {
        start_mailer(b, binkd_cfg(static_cast<size_t>(&b - boards.data())));
    }

    void start_mailer(Board &b, const std::string &cfg)
    {
        put(b.ftn + "/binkd.cfg", cfg);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0); // its sessions and hooks too, for the stop
            int null = ::open("/dev/null", O_RDWR);
            int err = ::open((b.ftn + "/binkd.err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(err, 2);
            ::execl(binkd.c_str(), binkd.c_str(), (b.ftn + "/binkd.cfg").c_str(), nullptr);
            ::_exit(127);
        }
        ::setpgid(pid, pid);
        b.binkd = pid;
        ASSERT_TRUE(wait_until(
            [&] {
                return text_of(b.ftn + "/binkd.log").find("servmgr listen on") != std::string::npos;
            },
            {b.ftn}, 10000))
            << text_of(b.ftn + "/binkd.log");
    }

    void stop_mailer(Board &b)
    {
        if (b.binkd <= 0)
            return;
        ::kill(-b.binkd, SIGTERM);
        int status;
        ::waitpid(b.binkd, &status, 0);
        b.binkd = -1;
    }

    // One game through the door on board b, on the virtual clock, the caller
    // on a socket pair whose keys are all written before the door starts, so
    // they wait for the door however late the test runs: level `level` over
    // ten rows of rubble, and a drop for every piece. At "Try Again" the
    // caller says nothing: five minutes of the virtual clock later the door
    // ends the visit (exit code 2), the game saved.
    void play(const Board &b, const std::string &player, int level)
    {
        visit::Caller c;
        c.name = player;
        doorsys::write(b.door, c);
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        CallerEnd caller(sv[0]);
        caller.send(std::string(static_cast<size_t>(level), ' ') + "\t" + std::string(10, ' ') +
                    "\r" + std::string(60, ' '));
        Door door(kGame, b.door, {"--clock=virtual", "--com1=fd:" + std::to_string(sv[1]), "--"},
                  false, {sv[1]});
        door.start();
        ::close(sv[1]);
        caller.watch(door);
        ASSERT_TRUE(caller.wait_for(kTryAgain, 30000)) << door.stderr_text();
        ASSERT_TRUE(caller.wait_closed());
        ASSERT_EQ(door.wait_exit(), 2) << door.stderr_text(); // keyboard timeout
        ASSERT_NE(text_of(b.door + "/SCORES.TXT").find(player), std::string::npos)
            << door.stderr_text();
    }

    // "stakora league sync" on board b, as cron runs it.
    int sync(const Board &b, std::string *err = nullptr)
    {
        return run({kGame, "--log=" + b.log(), "league", "sync", b.door}, err);
    }

    // Both league bulletins of every board list every player of `players`.
    bool agreed(const std::vector<std::string> &players) const
    {
        for (const Board &b : boards)
            for (const std::string &file : {b.bulletin(), b.door + "/LEAGUE.ANS"}) {
                const std::string t = text_of(file);
                for (const std::string &p : players)
                    if (t.find(p) == std::string::npos)
                        return false;
            }
        return true;
    }

    std::vector<std::string> watched() const
    {
        std::vector<std::string> f;
        for (const Board &b : boards)
            f.push_back(b.door);
        return f;
    }

    // Seconds until every bulletin lists `players`; -1 when not within `ms`.
    double converge(const std::vector<std::string> &players, int ms = 30000)
    {
        const uint64_t t0 = visit::monotonic_us();
        if (!wait_until([&] { return agreed(players); }, watched(), ms))
            return -1;
        return static_cast<double>(visit::monotonic_us() - t0) / 1e6;
    }

    // The stranger's mailer, which knows the hub without a password.
    void start_stranger()
    {
        stranger = {"Stranger BBS", "21:1/199"};
        stranger.door = (root / "door-stranger").string();
        stranger.ftn = (root / "ftn-stranger").string();
        for (const std::string &d : {stranger.door, stranger.inbound(), stranger.unsecure(),
                                     stranger.outbound(), stranger.ftn + "/tmp"})
            fs::create_directories(d);
        stranger.port = free_port(host);
        ASSERT_NO_FATAL_FAILURE(
            start_mailer(stranger, mailer_base(stranger, false) + node(boards[0], "-", "")));
    }

    // All three boards up, one game on each, synced, agreed.
    void start_league()
    {
        for (Board &b : boards)
            ASSERT_NO_FATAL_FAILURE(start_mailer(b));
        for (size_t i = 0; i < boards.size(); i++) {
            ASSERT_NO_FATAL_FAILURE(play(boards[i], players[i], 10 - static_cast<int>(i)));
            ASSERT_EQ(sync(boards[i]), 0);
        }
        seconds = converge(players);
        ASSERT_GE(seconds, 0) << report();
    }

    std::string report() const
    {
        std::string t;
        for (const Board &b : boards)
            t += "---- " + b.name + " LEAGUE.TXT\n" + text_of(b.bulletin()) + "---- league.log\n" +
                 text_of(b.log()) + "---- sync.err\n" + text_of(b.door + "/sync.err");
        return t;
    }

    // The packet sizes the boards logged ("... N bytes").
    std::vector<int> packet_bytes() const
    {
        std::vector<int> sizes;
        for (const Board &b : boards) {
            std::stringstream in(text_of(b.log()));
            std::string line;
            while (std::getline(in, line)) {
                size_t at = line.rfind(" bytes");
                size_t comma = line.rfind(", ", at);
                if (line.find("sent to") != std::string::npos && at != std::string::npos)
                    sizes.push_back(std::stoi(line.substr(comma + 2, at - comma - 2)));
            }
        }
        return sizes;
    }

    std::string binkd, host;
    fs::path root;
    std::vector<Board> boards;
    Board stranger; // a node of the network outside the league, without a password at the hub
    std::vector<std::string> players = {"HUB CHAMP", "NORTH CHAMP", "SOUTH CHAMP"};
    int poll = 1;
    double seconds = -1;
};

TEST_F(League, EveryBulletinListsTheEntriesOfAllThreeBoards)
{
    ASSERT_NO_FATAL_FAILURE(start_league());
    std::printf("league of 3 on binkd, poll %d s: agreed %.2f s after the last game's sync\n", poll,
                seconds);
    for (const Board &b : boards) {
        const std::string t = text_of(b.bulletin());
        for (const Board &other : boards)
            EXPECT_NE(t.find(other.name.substr(0, 19)), std::string::npos) << b.name << "\n" << t;
        EXPECT_NE(text_of(b.door + "/LEAGUE.ANS").find("NORTH CHAMP"), std::string::npos);
        EXPECT_EQ(table_of(b), table_of(boards[0])) << b.name;
    }
    std::string shown;
    ASSERT_EQ(run({kGame, "league", "show", boards[2].door}, &shown), 0) << shown;
    for (const std::string &p : players)
        EXPECT_NE(shown.find(p), std::string::npos) << shown;
    const std::vector<int> sizes = packet_bytes();
    ASSERT_FALSE(sizes.empty());
    std::printf("packets: %zu sent, %d to %d bytes\n", sizes.size(),
                *std::min_element(sizes.begin(), sizes.end()),
                *std::max_element(sizes.begin(), sizes.end()));
    RecordProperty("converge_ms", static_cast<int>(seconds * 1000));
}

// Measured only when asked for: the suite keeps to one interval.
TEST_F(League, TimeToAgreePerPollInterval)
{
    const char *polls = std::getenv("STAKORA_LEAGUE_POLLS");
    if (!polls)
        GTEST_SKIP() << "set STAKORA_LEAGUE_POLLS=\"1 2 5\" to measure";
    std::stringstream in(polls);
    int p;
    size_t round = 0;
    while (in >> p) {
        poll = p;
        for (Board &b : boards)
            stop_mailer(b);
        for (Board &b : boards)
            ASSERT_NO_FATAL_FAILURE(start_mailer(b));
        // A new game on a member, then its sync: to the hub and back out.
        const std::string who = "ROUND" + std::to_string(++round);
        ASSERT_NO_FATAL_FAILURE(play(boards[1], who, 9));
        ASSERT_EQ(sync(boards[1]), 0);
        std::vector<std::string> want = {who};
        const double s = converge(want, 120000);
        ASSERT_GE(s, 0) << report();
        std::printf("poll %d s: a member's new entry on every board after %.2f s\n", p, s);
    }
}

TEST_F(League, AMembersMailerDownAgreesOnceItIsBack)
{
    ASSERT_NO_FATAL_FAILURE(start_league());
    Board &south = boards[2];
    stop_mailer(south);
    ASSERT_NO_FATAL_FAILURE(play(boards[1], "NORTH SECOND", 10));
    ASSERT_EQ(sync(boards[1]), 0);
    ASSERT_NO_FATAL_FAILURE(play(south, "SOUTH SECOND", 10));
    ASSERT_EQ(sync(south), 0);
    // The hub and north agree on north's game; south's waits in its outbound.
    ASSERT_TRUE(wait_until(
        [&] {
            return text_of(boards[0].bulletin()).find("NORTH SECOND") != std::string::npos &&
                   text_of(boards[1].bulletin()).find("NORTH SECOND") != std::string::npos;
        },
        watched(), 30000))
        << report();
    EXPECT_EQ(text_of(boards[0].bulletin()).find("SOUTH SECOND"), std::string::npos);
    EXPECT_EQ(text_of(south.bulletin()).find("NORTH SECOND"), std::string::npos);
    EXPECT_TRUE(fs::exists(south.outbound() + "/00010064.flo"));
    ASSERT_NO_FATAL_FAILURE(start_mailer(south));
    const double s = converge({"NORTH SECOND", "SOUTH SECOND", "HUB CHAMP"});
    ASSERT_GE(s, 0) << report();
    std::printf("south's mailer back: agreed after %.2f s\n", s);
    for (const Board &b : boards)
        EXPECT_EQ(table_of(b), table_of(boards[0])) << b.name;
}

// ---- Bad packets ----------------------------------------------------------------------

// Where a bad packet comes in: sent by north's mailer (into the folder of
// north's link at the hub), by a stranger's mailer without a password (into
// the hub's non-secure inbound), or left in the hub's secure inbound as a
// node with a password for other mail could.
enum class Route { NorthsMailer, StrangersMailer, HubSecureInbound };

struct BadPacket {
    const char *name;
    Route route;
    // The packet's bytes, from north's last real packet to the hub.
    std::function<std::string(const league::Packet &north)> bytes;
    const char *logged; // the hub's log line says this
};

void PrintTo(const BadPacket &b, std::ostream *os) { *os << b.name; }

class BadPackets : public League, public ::testing::WithParamInterface<BadPacket> {};

league::Packet with_serial(league::Packet p, int64_t delta)
{
    p.serial = static_cast<uint64_t>(static_cast<int64_t>(p.serial) + delta);
    return p;
}

const BadPacket kBadPackets[] = {
    {"corrupted", Route::NorthsMailer,
     [](const league::Packet &n) {
         std::string b = league::encodepacket(with_serial(n, 10));
         b[b.find("NORTH CHAMP")] = 'M'; // MORTH CHAMP
         return b;
     },
     "bad checksum"},
    {"duplicate", Route::NorthsMailer,
     [](const league::Packet &n) { return league::encodepacket(n); }, "already known"},
    {"stale", Route::NorthsMailer,
     [](const league::Packet &n) { return league::encodepacket(with_serial(n, -1)); },
     "already known"},
    {"non_secure_inbound", Route::StrangersMailer,
     [](const league::Packet &n) {
         league::Packet p = with_serial(n, 10);
         p.entries[0].score += 1000000;
         p.entries[0].id = league::entryid(p.entries[0]);
         return league::encodepacket(p);
     },
     "non-secure inbound"},
    {"unknown_address", Route::HubSecureInbound,
     [](const league::Packet &n) {
         league::Packet p = with_serial(n, 10);
         league::parseaddress("21:1/199", p.from);
         for (league::Entry &e : p.entries) {
             e.board = "21:1/199";
             e.id = league::entryid(e);
         }
         return league::encodepacket(p);
     },
     "not a member of the league"},
    {"north_in_souths_name", Route::NorthsMailer,
     [](const league::Packet &n) {
         league::Packet p = with_serial(n, 10);
         league::parseaddress("21:1/102", p.from);
         p.boardname = "South Node BBS";
         for (league::Entry &e : p.entries) {
             e.board = "21:1/102";
             e.boardname = p.boardname;
             e.score += 1000000;
             e.id = league::entryid(e);
         }
         return league::encodepacket(p);
     },
     "came in the inbound folder of 21:1/101's link"},
    {"in_norths_name_elsewhere", Route::HubSecureInbound,
     [](const league::Packet &n) {
         league::Packet p = with_serial(n, 10);
         p.entries[0].score += 1000000;
         p.entries[0].id = league::entryid(p.entries[0]);
         return league::encodepacket(p);
     },
     "whose packets come only in its link's folder"},
    {"forged_board", Route::NorthsMailer,
     [](const league::Packet &n) {
         league::Packet p = with_serial(n, 10);
         league::Entry e = p.entries[0];
         e.board = "21:1/102";
         e.boardname = "South Node BBS";
         e.name = "FORGED";
         e.score = 4000000000u;
         e.id = league::entryid(e);
         p.entries.push_back(e);
         return league::encodepacket(p);
     },
     "only the hub sends other boards' entries"},
};

// North's last packet to the hub as the hub took it: its serial from the
// hub's league.dat, its entries from north's table.
league::Packet norths_packet(const Board &hub, const Board &north)
{
    league::Packet p;
    p.league = "Loopback League";
    league::parseaddress(north.address, p.from);
    p.boardname = north.name;
    league::State s;
    std::string error;
    EXPECT_TRUE(league::readstate(hub.door + "/league.dat", s, error)) << error;
    for (const league::Seen &x : s.seen)
        if (x.board == north.address)
            p.serial = x.serial, p.epoch = x.epoch;
    for (const league::Entry &e : s.table)
        if (e.board == north.address)
            p.entries.push_back(e);
    EXPECT_GT(p.serial, 0u);
    EXPECT_FALSE(p.entries.empty());
    return p;
}

TEST_P(BadPackets, AreRefusedOrHarmlessWithTheirLogLine)
{
    const BadPacket &bad = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_league());
    Board &hub = boards[0], &north = boards[1];
    const std::string bytes = bad.bytes(norths_packet(hub, north));
    std::vector<std::string> before, bulletins;
    for (const Board &b : boards) {
        before.push_back(table_of(b));
        bulletins.push_back(text_of(b.bulletin()));
    }
    const size_t mark = text_of(hub.log()).size();
    auto logged = [&] { return text_of(hub.log()).find(bad.logged, mark) != std::string::npos; };
    std::string err;
    if (bad.route == Route::NorthsMailer) {
        league::Membership m;
        std::string error;
        ASSERT_EQ(league::readmembership(north.door, north.door + "/league.cfg", m, error), 1);
        ASSERT_EQ(league::sendfile(m, m.hub, "0badf00d.stk", bytes), "");
        // binkd takes it to the hub, whose exec hook runs the sync.
        ASSERT_TRUE(wait_until(logged, {hub.door}, 30000)) << report();
        ASSERT_EQ(sync(hub), 0); // after the hook's sync (the league's lock)
    } else if (bad.route == Route::StrangersMailer) {
        // Its session has no password: binkd puts the file in inbound-nonsecure.
        ASSERT_NO_FATAL_FAILURE(start_stranger());
        league::Membership m;
        league::parseaddress(stranger.address, m.address);
        m.outbound = stranger.outbound();
        m.spool = stranger.ftn + "/spool";
        ASSERT_EQ(league::sendfile(m, boards[0].ftn_address(), "0badf00d.stk", bytes), "");
        ASSERT_TRUE(wait_until(logged, {hub.door}, 30000)) << report();
        ASSERT_TRUE(fs::exists(hub.unsecure() + "/0badf00d.stk")); // never read, left there
        ASSERT_EQ(sync(hub, &err), 0);
        EXPECT_NE(err.find(bad.logged), std::string::npos) << err;
    } else {
        put(hub.inbound() + "/0badf00d.stk", bytes);
        ASSERT_EQ(sync(hub, &err), 0);
        EXPECT_NE(err.find(bad.logged), std::string::npos) << err;
    }
    EXPECT_TRUE(logged()) << text_of(hub.log());
    for (size_t i = 0; i < boards.size(); i++) {
        EXPECT_EQ(table_of(boards[i]), before[i]) << boards[i].name;
        EXPECT_EQ(text_of(boards[i].bulletin()), bulletins[i]) << boards[i].name;
    }
    // Nothing goes out of the hub for it.
    for (size_t m = 1; m < boards.size(); m++)
        EXPECT_FALSE(fs::exists(hub.outbound() + "/0001006" + std::to_string(4 + m) + ".flo"));
}

INSTANTIATE_TEST_SUITE_P(Faults, BadPackets, ::testing::ValuesIn(kBadPackets),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- A tree: a top hub, two regional hubs, four boards ---------------------------------

// Seven boards, each with its own binkd: the top hub 21:1/100, the regional
// hubs 21:1/200 (boards 201, 202) and 21:1/300 (boards 301, 302), a
// password per link. The sync runs on every packet received (binkd's exec
// hook) and after each game.
class Tree : public League {
protected:
    void SetUp() override
    {
        binkd = binkd_program();
        if (binkd.empty())
            GTEST_SKIP() << "binkd is not installed (scripts/deps.sh installs it)";
        host = mailer_host();
        root = fs::temp_directory_path() / ("stkr-league-tree-" + std::to_string(::getpid()));
        fs::remove_all(root);
        boards = {{"Top Hub BBS", "21:1/100"},
                  {"West Regional Hub BBS", "21:1/200"},
                  {"West One BBS", "21:1/201"},
                  {"West Two BBS", "21:1/202"},
                  {"East Regional Hub of the League", "21:1/300"},
                  {"East One Board of the Long Names League", "21:1/301"},
                  {"East Two Board with a Long Name BBS", "21:1/302"}};
        for (size_t i = 0; i < boards.size(); i++) {
            Board &b = boards[i];
            b.door = (root / ("door" + std::to_string(i))).string();
            b.ftn = (root / ("ftn" + std::to_string(i))).string();
            for (const std::string &d :
                 {b.door, b.inbound(), b.unsecure(), b.outbound(), b.ftn + "/tmp"})
                fs::create_directories(d);
            b.port = free_port(host);
            ASSERT_GT(b.port, 0) << host;
            put(b.door + "/stkr.cfg", b.name + "\r\nDOOR.SYS\r\nSCORES.TXT\r\nSCORES.ANS\r\n");
        }
        for (size_t i = 0; i < boards.size(); i++)
            put(boards[i].door + "/league.cfg", treecfg(i));
    }

    // The hub above board i (-1 for the top) and the boards below it.
    static int above(size_t i) { return i == 0 ? -1 : i == 1 || i == 4 ? 0 : i < 4 ? 1 : 4; }
    std::vector<size_t> below(size_t i) const
    {
        std::vector<size_t> out;
        for (size_t j = 1; j < boards.size(); j++)
            if (above(j) == static_cast<int>(i))
                out.push_back(j);
        return out;
    }
    static std::string linkpassword(size_t a, size_t b)
    {
        return "pw" + std::to_string(std::min(a, b)) + "x" + std::to_string(std::max(a, b));
    }

    std::string treecfg(size_t i) const
    {
        const Board &b = boards[i];
        std::string t = "league Tree League\naddress " + b.address + "\nboard " + b.name +
                        "\noutbound " + b.outbound() + "\ninbound " + b.inbound() + "\nunsecure " +
                        b.unsecure() + "\n";
        t += i == 0 ? "tier top\nhub self\n"
                    : std::string("tier ") + (below(i).empty() ? "board" : "regional") + "\nhub " +
                          boards[static_cast<size_t>(above(i))].address + "\n";
        for (size_t j : below(i)) {
            t += "member " + boards[j].address + "\n";
            if (!below(j).empty()) {
                t += "region " + boards[j].address;
                for (size_t k : below(j))
                    t += " " + boards[k].address;
                t += "\n";
            }
        }
        return t;
    }

    std::string treebinkd(size_t i) const
    {
        std::string t = mailer_base(boards[i], true);
        if (above(i) >= 0)
            t += node(boards[static_cast<size_t>(above(i))],
                      linkpassword(i, static_cast<size_t>(above(i))), "");
        for (size_t j : below(i))
            t += node(boards[j], linkpassword(i, j), "");
        return t;
    }

    void start_tree()
    {
        for (size_t i = 0; i < boards.size(); i++)
            ASSERT_NO_FATAL_FAILURE(start_mailer(boards[i], treebinkd(i)));
        for (size_t i = 0; i < boards.size(); i++) {
            std::string out;
            ASSERT_EQ(
                run({kGame, "league", "check", boards[i].door, boards[i].ftn + "/binkd.cfg"}, &out),
                0)
                << out;
        }
    }

    // The league table and the bulletin of every board hold `player`.
    bool everyboardhas(const std::string &player) const
    {
        for (const Board &b : boards)
            if (table_of(b).find("\t" + player + "\t") == std::string::npos ||
                text_of(b.bulletin()).find(player) == std::string::npos)
                return false;
        return true;
    }

    double until_everyboard(const std::string &player, int ms = 30000)
    {
        const uint64_t t0 = visit::monotonic_us();
        if (!wait_until([&] { return everyboardhas(player); }, watched(), ms))
            return -1;
        return static_cast<double>(visit::monotonic_us() - t0) / 1e6;
    }

    league::Membership membership_of(const Board &b)
    {
        league::Membership m;
        std::string error;
        EXPECT_EQ(league::readmembership(b.door, b.door + "/league.cfg", m, error), 1) << error;
        return m;
    }

    // A packet from board `from` as its own sync would make it.
    league::Packet packet_of(const Board &from, std::vector<league::Entry> entries)
    {
        league::Packet p;
        p.league = "Tree League";
        league::parseaddress(from.address, p.from);
        p.boardname = from.name;
        p.serial = static_cast<uint64_t>(std::time(nullptr)) * 1000 + 999999999;
        p.epoch = "00000000000000aa";
        for (league::Entry &e : entries)
            e.id = league::entryid(e);
        p.entries = std::move(entries);
        return p;
    }
};

league::Entry tree_entry(const std::string &board, const std::string &name,
                         const std::string &player, uint32_t score, unsigned level, unsigned rows)
{
    league::Entry e;
    e.board = board;
    e.boardname = name;
    e.name = player;
    e.score = score;
    e.level = level;
    e.rows = rows;
    e.date = "12/25/2026";
    e.id = league::entryid(e);
    return e;
}

TEST_F(Tree, AGameOnABoardReachesEveryBoardAndForgeriesStopAtTheirTier)
{
    ASSERT_NO_FATAL_FAILURE(start_tree());
    Board &east1 = boards[5];
    ASSERT_NO_FATAL_FAILURE(play(east1, "EAST CHAMP", 9));
    const uint64_t t0 = visit::monotonic_us();
    ASSERT_EQ(sync(east1), 0);
    const double s = until_everyboard("EAST CHAMP");
    ASSERT_GE(s, 0) << report();
    std::printf("tree of 7 on binkd, poll %d s: a leaf's game on every board %.2f s after its "
                "sync\n",
                poll, static_cast<double>(visit::monotonic_us() - t0) / 1e6);
    for (const Board &b : boards) {
        EXPECT_EQ(table_of(b), table_of(boards[0])) << b.name;
        EXPECT_NE(text_of(b.bulletin()).find("East One Board of the Long Names League (21:1/301)"),
                  std::string::npos)
            << b.name; // its board name whole
    }
    // The west regional hub speaks for an east board: the top refuses it.
    Board &top = boards[0], &west = boards[1], &west1 = boards[2];
    size_t mark = text_of(top.log()).size();
    league::Packet forged = packet_of(
        west,
        {tree_entry("21:1/301", "East One Board of the Long Names League", "FORGED", 5000, 9, 95)});
    ASSERT_EQ(league::sendfile(membership_of(west), membership_of(west).hub, "0badf00d.stk",
                               league::encodepacket(forged)),
              "");
    ASSERT_TRUE(wait_until(
        [&] {
            return text_of(top.log()).find("regional hub 21:1/200 sent an entry of board 21:1/301",
                                           mark) != std::string::npos;
        },
        {top.door}, 30000))
        << text_of(top.log());
    // A board's entry no game can give: its regional hub refuses it.
    mark = text_of(west.log()).size();
    league::Packet impossible =
        packet_of(west1, {tree_entry("21:1/201", "West One BBS", "CHEAT", 4294967295u, 10, 300)});
    ASSERT_EQ(league::sendfile(membership_of(west1), membership_of(west1).hub, "0badf00d.stk",
                               league::encodepacket(impossible)),
              "");
    ASSERT_TRUE(wait_until(
        [&] {
            return text_of(west.log())
                       .find("score 4294967295 is more than level 10 and 300 rows "
                             "can give",
                             mark) != std::string::npos;
        },
        {west.door}, 30000))
        << text_of(west.log());
    for (const Board &b : boards) {
        EXPECT_EQ(table_of(b).find("FORGED"), std::string::npos) << b.name;
        EXPECT_EQ(table_of(b).find("CHEAT"), std::string::npos) << b.name;
    }
}

// The top hub's league.dat gone: started again, it sends its new epoch, the
// regional hubs send their regions at once, and it is whole again.
TEST_F(Tree, ATopHubStartedAgainFromNothingIsWholeAgain)
{
    ASSERT_NO_FATAL_FAILURE(start_tree());
    ASSERT_NO_FATAL_FAILURE(play(boards[2], "WEST CHAMP", 9));
    ASSERT_EQ(sync(boards[2]), 0);
    ASSERT_NO_FATAL_FAILURE(play(boards[6], "EAST CHAMP", 8));
    ASSERT_EQ(sync(boards[6]), 0);
    ASSERT_GE(until_everyboard("WEST CHAMP"), 0) << report();
    ASSERT_GE(until_everyboard("EAST CHAMP"), 0) << report();
    Board &top = boards[0];
    const std::string whole = table_of(top);
    fs::remove(top.door + "/league.dat");
    const uint64_t t0 = visit::monotonic_us();
    ASSERT_EQ(sync(top), 0);
    ASSERT_TRUE(wait_until([&] { return table_of(top) == whole; }, {top.door}, 30000)) << report();
    const double s = static_cast<double>(visit::monotonic_us() - t0) / 1e6;
    std::printf("top hub started again from nothing: whole again after %.2f s (poll %d s)\n", s,
                poll);
    for (size_t i : {1, 4})
        EXPECT_NE(text_of(boards[i].log()).find("21:1/100 started again from nothing"),
                  std::string::npos)
            << boards[i].name;
}

// A sync killed while it held a destination's flag leaves it behind: the
// next sync takes it over and sends.
TEST_F(Tree, AFlagLeftByAKilledSyncDoesNotStopTheBoard)
{
    ASSERT_NO_FATAL_FAILURE(start_tree());
    Board &west2 = boards[3];
    pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    char hostname[256] = "";
    ::gethostname(hostname, sizeof hostname - 1);
    const std::string bsy = west2.outbound() + "/000100c8.bsy"; // 21:1/200
    put(bsy, std::to_string(gone) + "\nstakora league sync " + hostname + "\n");
    ASSERT_NO_FATAL_FAILURE(play(west2, "WEST TWO", 7));
    std::string out;
    ASSERT_EQ(sync(west2, &out), 0) << out;
    EXPECT_NE(text_of(west2.log()).find("000100c8.bsy: taken over, left by sync"),
              std::string::npos)
        << text_of(west2.log());
    ASSERT_GE(until_everyboard("WEST TWO"), 0) << report();
}

} // namespace

namespace {

// "stakora league ..." through the built program's main.
struct Command {
    const char *name;
    std::vector<std::string> args; // after the program
    int code;
    const char *says;
};

void PrintTo(const Command &c, std::ostream *os) { *os << c.name; }

class LeagueCommand : public ::testing::TestWithParam<Command> {};

TEST_P(LeagueCommand, AnswersWithItsExitCode)
{
    const fs::path dir =
        fs::temp_directory_path() / ("stkr-league-cmd-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::string> args = {kGame};
    for (const std::string &a : GetParam().args)
        args.push_back(a == "DIR" ? dir.string() : a);
    std::string out;
    EXPECT_EQ(run(args, &out), GetParam().code) << out;
    EXPECT_NE(out.find(GetParam().says), std::string::npos) << out;
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Main, LeagueCommand,
    ::testing::Values(
        Command{"no_verb", {"league"}, 1, "usage: stakora [--log=PATH] league sync [FOLDER]"},
        Command{"unknown_verb", {"league", "post"}, 1, "usage:"},
        Command{"help", {"league", "--help"}, 0, "print the league table"},
        Command{"show_without_membership",
                {"league", "show", "DIR"},
                1,
                "league.cfg: this board is in no league"},
        Command{"sync_without_membership", {"--log=/dev/null", "league", "sync", "DIR"}, 0, ""},
        Command{"sync_of_no_folder",
                {"--log=/dev/null", "league", "sync", "/no/such/folder"},
                1,
                "/no/such/folder: no such folder"},
        Command{"help_covers_check", {"league", "--help"}, 0, "league check [FOLDER [BINKD.CFG]]"},
        Command{"check_without_membership",
                {"league", "check", "DIR", "/no/binkd.cfg"},
                1,
                "league.cfg: no such file: this board is in no league"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
