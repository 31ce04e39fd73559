// Line backends over real loopback sockets and pipes: listen (telnet),
// connect (TCP and Unix, raw or telnet) and inherited descriptors.
#include <gtest/gtest.h>

#include <sys/un.h>

#include <cstdlib>

#include "tests/platform/test_backend_util.h"

using namespace backend_test;
using namespace std::string_literals;

namespace {

// Our opening offers: WILL ECHO, WILL SGA, WILL BINARY, DO BINARY.
const std::string OFFERS("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00", 12);

// A listen backend with its caller connected.
struct ListenFixture {
    std::unique_ptr<pc::LineBackend> line;
    Fd client;

    // Builds the call in the one order that works in a single thread: prepare() opens the
    // listener, the client connects, and start() then finds a caller already waiting. The checks
    // are EXPECT because gtest's ASSERT macros return from the function, which a constructor does
    // not allow, so a test body still runs after a failure here.
    explicit ListenFixture(int rcvbuf = 0)
    {
        std::string error;
        line = pc::make_listen_line("127.0.0.1:0", "COM1", error);
        EXPECT_TRUE(line) << error;
        EXPECT_TRUE(line->prepare(error)) << error;
        // Port 0 lets the kernel pick a free port, so the real number is known once prepare() has
        // run. It is whatever follows the last colon in where().
        std::string where = line->where();
        int port = std::atoi(where.substr(where.rfind(':') + 1).c_str());
        client.reset(tcp_connect(port, rcvbuf)); // waits in the backlog until start()
        EXPECT_GE(client.fd, 0);
        EXPECT_TRUE(line->start(error)) << error;
        EXPECT_TRUE(line->connected());
    }
};

TEST(BackendListen, OffersTelnetOptionsFirst)
{
    ListenFixture f;
    ASSERT_TRUE(send_flush(*f.line, "hi"));
    EXPECT_EQ(read_for(f.client, OFFERS.size() + 2), OFFERS + "hi");
}

TEST(BackendListen, EscapesIacGoingOut)
{
    ListenFixture f;
    // The literal is cut after \xff because a hex escape takes in every hex digit that follows it,
    // and 'b' is one. On the wire the three bytes become four: a, 255, 255, b.
    ASSERT_TRUE(send_flush(*f.line, "a\xff"
                                    "b"));
    EXPECT_EQ(read_for(f.client, OFFERS.size() + 4), OFFERS + "a\xff\xff"
                                                              "b");
}

struct TelnetInCase {
    const char *name;
    std::vector<std::string> chunks; // written to the socket one by one
    std::string decoded;
    std::string reply; // what the door answers beyond its offers
};

// gtest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of a dump of the struct's bytes.
void PrintTo(const TelnetInCase &c, std::ostream *os) { *os << c.name; }

class BackendListenIn : public ::testing::TestWithParam<TelnetInCase> {};

TEST_P(BackendListenIn, StripsCommandsAndFixesEnter)
{
    const TelnetInCase &c = GetParam();
    ListenFixture f;
    // Each chunk gets its own pump, with a condition that is never met, so that the line reads it
    // before the next is written. Without this the kernel could join the chunks into one read, and
    // the split cases would no longer test decoder state kept between reads.
    for (const std::string &chunk : c.chunks) {
        write_all(f.client, chunk);
        pump(
            *f.line, [] { return false; }, 20);
    }
    EXPECT_EQ(receive(*f.line, c.decoded.size(), 500), c.decoded);
    // Gives the line time to send its answers before the client looks for them.
    pump(
        *f.line, [] { return false; }, 20);
    EXPECT_EQ(read_for(f.client, OFFERS.size() + c.reply.size(), 300), OFFERS + c.reply);
}

// In these bytes 255 is IAC, 251 WILL, 253 DO, 254 DONT, 250 SB and 240 SE. For example, WILL 31
// (ff fb 1f) is an option the door does not want, so it answers DONT 31 (ff fe 1f), while
// acceptances of its own opening offers get no answer. Strings holding a NUL need the s suffix,
// since a plain literal would be cut at the first NUL when converted to std::string.
const TelnetInCase TELNET_IN[] = {
    {"plain", {"hello"}, "hello", ""},
    {"doubled_iac_is_ff",
     {"a\xff\xff"
      "b"},
     "a\xff"
     "b",
     ""},
    {"iac_split_across_reads",
     {"a\xff", "\xff"
               "b"},
     "a\xff"
     "b",
     ""},
    {"cr_nul_is_cr", {"c\r\0d"s}, "c\rd", ""},
    {"cr_lf_is_cr", {"e\r\nf"}, "e\rf", ""},
    {"cr_then_lf_in_next_read", {"g\r", "\nh"}, "g\rh", ""},
    {"lone_lf_kept", {"i\nj"}, "i\nj", ""},
    {"acceptances_are_silent", {"\xff\xfd\x01\xff\xfd\x03\xff\xfb\x00k"s}, "k", ""},
    {"unknown_option_refused", {"\xff\xfb\x1fx"}, "x", "\xff\xfe\x1f"},
    {"subnegotiation_dropped", {"\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0y"s}, "y", ""},
    {"interrupt_process_dropped", {"\xff\xf4z"}, "z", ""},
    {"subnegotiation_split_across_reads", {"\xff\xfa\x18\x00xt", "erm\xff", "\xf0q"}, "q", ""},
    {"doubled_iac_inside_subnegotiation", {"\xff\xfa\x18\xff\xff\xff\xf0r"s}, "r", ""},
    // Only IAC SE ends one: a command inside it is skipped with the rest.
    {"command_inside_subnegotiation_skipped", {"\xff\xfa\x18zz\xff\xfb\x1fs\xff\xf0t"s}, "t", ""},
    // The option byte is taken as it is, 255 too: the keys in it type nothing.
    {"option_255_skipped_to_its_end", {"\xff\xfa\xff\r\x1bN\xff\xf0k"s}, "k", ""},
    {"option_255_then_at_once_its_end", {"\xff\xfa\xff\xff\xf0k"s}, "k", ""},
    {"option_255_split_across_reads", {"\xff", "\xfa", "\xff", "\t\r\xff", "\xf0k"}, "k", ""},
    {"long_subnegotiation_skipped_whole",
     {"\xff\xfa\x18" + std::string(600, 'x') + "\t\t\t\r\x1b\xff\xf0keys"},
     "keys",
     ""},
};
// The case name becomes part of the test name, so it must be unique in the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Wire, BackendListenIn, ::testing::ValuesIn(TELNET_IN),
                         [](const auto &info) { return std::string(info.param.name); });

// IAC SB with no IAC SE: the keys after it flow again once the
// subnegotiation has been given up, not after the keyboard time-out.
TEST(BackendListen, UnterminatedSubnegotiationIsGivenUp)
{
    ListenFixture f;
    // Opens a subnegotiation for option 31 and leaves it open, so the text after it counts as its
    // contents.
    write_all(f.client, "\xff\xfa\x1f"s + "lost");
    pump(
        *f.line, [] { return false; }, 20);
    EXPECT_EQ(take_all(*f.line), "");
    const uint64_t started = now_us();
    std::string got;
    // Keys are sent over and over because those that arrive before the give-up may be swallowed.
    // Ten times the limit is the point at which the test stops hoping and fails.
    while (got.empty() && now_us() - started < 10 * pc::Telnet::SUBNEG_US) {
        write_all(f.client, "k");
        got += receive(*f.line, 1, 100);
    }
    // Several keys may come through together, so just the first is compared. Had the swallowed
    // text been released, this would be 'l' from "lost".
    EXPECT_EQ(got.substr(0, 1), "k");
}

// Megabytes of one subnegotiation, keys all through it, as fast as the line
// takes them: nothing of it is typed, and the key after its end comes.
TEST(BackendListen, HugeSubnegotiationTypesNothing)
{
    ListenFixture f;
    auto *fd = dynamic_cast<pc::FdLine *>(f.line.get());
    ASSERT_TRUE(fd);
    write_all(f.client, "\xff\xfa\x18\x00"s);
    std::string got;
    // 32768 + 3 + 32768 = 65539 bytes with no 255 among them, so no part of it can end the
    // subnegotiation. The tab, CR and ESC in the middle would show up as keys if the decoder let
    // go early.
    const std::string chunk = std::string(32768, 'A') + "\t\r\x1b" + std::string(32768, 'N');
    size_t sent = 0;
    // 64 chunks make 4,194,496 bytes. Client and line share one thread, so the sends must not
    // block: a full socket would wait for a reader that cannot run.
    while (sent < 64 * chunk.size()) {
        // As much as the socket takes, then the line reads.
        ssize_t n = ::send(f.client, chunk.data() + sent % chunk.size(),
                           chunk.size() - sent % chunk.size(), MSG_DONTWAIT);
        // A full socket gives -1 and leaves the count alone. The next send resumes at the same
        // offset, sent modulo the chunk size, so partial sends neither skip nor repeat bytes.
        if (n > 0)
            sent += static_cast<size_t>(n);
        pump(
            *f.line, [] { return false; }, 1);
        got += take_all(*f.line);
    }
    // IAC SE ends the subnegotiation at last, and the k right behind it is the first byte that
    // counts as typing.
    write_all(f.client, "\xff\xf0k");
    got += receive(*f.line, 1);
    EXPECT_EQ(got, "k");
}

// A client that floods option commands and reads nothing: the door's
// replies stop growing, and the keys among the flood still arrive.
TEST(BackendListen, OptionFloodCostsBoundedMemory)
{
    // A small receive buffer on the client makes the unread replies back up into the line sooner.
    ListenFixture f(4096);
    std::string flood;
    for (int i = 0; i < 20000; ++i)
        flood += "\xff\xfd\x1f"; // DO an option we refuse, again and again
    std::string got;
    // Each round carries 20000 commands of 3 bytes, 60000 bytes, and one key. Twenty rounds ask
    // for 400000 refusals, which would pile up without limit if each were queued for a client that
    // does not read.
    for (int round = 0; round < 20; ++round) {
        write_all(f.client, flood + "k");
        got += receive(*f.line, 1, 5000);
    }
    EXPECT_EQ(got, std::string(20, 'k'));
    auto *fd = dynamic_cast<pc::FdLine *>(f.line.get());
    ASSERT_TRUE(fd);
    // unsent() counts what the line itself still holds, so bytes already passed to the kernel are
    // not part of this bound.
    EXPECT_LE(fd->unsent(), pc::Telnet::REPLY_LIMIT + 16);
}

TEST(BackendListen, ClientThatNeverNegotiatesWorks)
{
    ListenFixture f;
    write_all(f.client, "hello\r\n");
    // Seven bytes went in and six come out: CR LF is one press of Enter and arrives as a lone CR.
    // Going out, CR LF passes unchanged.
    EXPECT_EQ(receive(*f.line, 6), "hello\r");
    ASSERT_TRUE(send_flush(*f.line, "Welcome\r\n"));
    EXPECT_EQ(read_for(f.client, OFFERS.size() + 9), OFFERS + "Welcome\r\n");
}

TEST(BackendListen, CallerHangupDropsCarrier)
{
    ListenFixture f;
    write_all(f.client, "last");
    f.client.reset();
    // Carrier drops while the four bytes are still waiting to be taken, so the line has to keep
    // its input after the connection has ended.
    EXPECT_TRUE(pump(*f.line, [&] { return !f.line->connected(); }));
    EXPECT_EQ(take_all(*f.line), "last"); // what came before the end still counts
}

TEST(BackendListen, HangUpClosesTheConnection)
{
    ListenFixture f;
    f.line->hang_up();
    EXPECT_FALSE(f.line->connected());
    EXPECT_TRUE(sees_eof(f.client));
}

TEST(BackendListen, BackPressureHoldsAndReleases)
{
    ListenFixture f(4096);
    // The client reads nothing yet, so the kernel's buffers fill first and then the line's own.
    // The size is a ceiling that keeps the test from running on if the line were never held.
    ASSERT_TRUE(fill_until_held(*f.line, 64u << 20));
    // The caller reads everything: the buffer drains and the line takes more.
    EXPECT_TRUE(pump(
        *f.line,
        [&] {
            // The reading is done inside the condition so that it alternates with the line's own
            // work: each pass empties the socket, which makes room for more of the held output.
            char buf[65536];
            while (::recv(f.client, buf, sizeof buf, MSG_DONTWAIT) > 0) {
            }
            return f.line->writable();
        },
        5000));
}

TEST(BackendListen, StopsWaitingOnlyForACaller)
{
    std::string error;
    auto line = pc::make_listen_line("127.0.0.1:0", "COM1", error);
    ASSERT_TRUE(line->prepare(error));
    EXPECT_FALSE(line->connected());
    // The address from where() carries the port that the first line already holds. Making the
    // second line just parses it, so the clash appears in prepare().
    auto busy = pc::make_listen_line(line->where(), "COM2", error);
    ASSERT_TRUE(busy);
    EXPECT_FALSE(busy->prepare(error));
    EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;
}

// The host and port are compared for accepted targets alone; refused ones leave them empty here
// and must set an error text instead.
struct TargetCase {
    const char *target;
    bool ok;
    const char *host, *port;
};

TEST(BackendTargets, HostAndPort)
{
    // A bare number or an empty host takes the default host, and brackets are removed from an IPv6
    // address. Port 0 is accepted and 65536 is refused, as one past the largest 16-bit port.
    const TargetCase cases[] = {
        {"2323", true, "127.0.0.1", "2323"},
        {":2323", true, "127.0.0.1", "2323"},
        {"0.0.0.0:23", true, "0.0.0.0", "23"},
        {"[::1]:23", true, "::1", "23"},
        {"bbs.example:0", true, "bbs.example", "0"},
        {"", false, "", ""},
        {"host:", false, "", ""},
        {"host:65536", false, "", ""},
        {"host:23x", false, "", ""},
        {"[::1]23", false, "", ""},
    };
    for (const TargetCase &c : cases) {
        SCOPED_TRACE(c.target);
        std::string host, port, error;
        bool ok = pc::split_host_port(c.target, "127.0.0.1", host, port, error);
        EXPECT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

// ---- connect ---------------------------------------------------------------------------

TEST(BackendConnect, TcpRawPassesBytesUntouched)
{
    TcpServer server;
    std::string error;
    auto line = pc::make_connect_line("127.0.0.1:" + std::to_string(server.port), false, error);
    ASSERT_TRUE(line) << error;
    ASSERT_TRUE(line->start(error)) << error;
    // Accepting after start() works in one thread because the kernel completes the connection in
    // the server's backlog.
    Fd bbs(server.accept_one());
    // Five bytes that telnet handling would alter: 255 would be doubled, and CR LF and NUL could
    // be dropped after a CR. Raw mode must carry them as they are both ways.
    const std::string bytes = "\xff\r\n\0x"s;
    ASSERT_TRUE(send_flush(*line, bytes));
    EXPECT_EQ(read_for(bbs, bytes.size()), bytes);
    write_all(bbs, bytes);
    EXPECT_EQ(receive(*line, bytes.size()), bytes);
    bbs.reset();
    EXPECT_TRUE(pump(*line, [&] { return !line->connected(); }));
}

TEST(BackendConnect, TcpTelnetOnRequest)
{
    TcpServer server;
    std::string error;
    auto line = pc::make_connect_line("127.0.0.1:" + std::to_string(server.port), true, error);
    ASSERT_TRUE(line->start(error)) << error;
    Fd bbs(server.accept_one());
    ASSERT_TRUE(send_flush(*line, "\xff"));
    // The side that places the call makes the same opening offers as a listening line, then
    // doubles the 255.
    EXPECT_EQ(read_for(bbs, OFFERS.size() + 2), OFFERS + "\xff\xff");
    write_all(bbs, "\xff\xff\r\n");
    EXPECT_EQ(receive(*line, 2), "\xff\r");
}

TEST(BackendConnect, UnixSocketBothWaysAndHangUp)
{
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/stakora-unix-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string path = std::string(dir) + "/door.sock";
    Fd server(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(server, 1), 0);

    std::string error;
    auto line = pc::make_connect_line(path, false, error);
    ASSERT_TRUE(line->start(error)) << error;
    Fd bbs(accept(server, nullptr, nullptr));
    write_all(bbs, "from bbs");
    EXPECT_EQ(receive(*line, 8), "from bbs");
    ASSERT_TRUE(send_flush(*line, "from door"));
    EXPECT_EQ(read_for(bbs, 9), "from door");
    line->hang_up();
    EXPECT_TRUE(sees_eof(bbs));
    // The socket file outlives its descriptors, and rmdir removes only an empty directory, so the
    // file goes first.
    unlink(path.c_str());
    rmdir(dir);
}

TEST(BackendConnect, RefusedIsAStartError)
{
    int port;
    {
        // The server lives just long enough to learn a port number. Once it is gone nobody listens
        // there, and the connection is refused.
        TcpServer gone;
        port = gone.port;
    }
    std::string error;
    auto line = pc::make_connect_line("127.0.0.1:" + std::to_string(port), false, error);
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->start(error));
    EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
}

// ---- inherited descriptors -----------------------------------------------------------

TEST(BackendFd, SocketBothWaysAndHangUpCloses)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Fd bbs(sv[1]);
    std::string error;
    // The line takes over sv[0] and closes it on hang-up, so the test keeps no Fd for it; a second
    // owner could close a reused number.
    auto line = pc::make_fd_line(std::to_string(sv[0]), false, error);
    ASSERT_TRUE(line->start(error)) << error;
    write_all(bbs, "\xff key");
    EXPECT_EQ(receive(*line, 5), "\xff key");
    ASSERT_TRUE(send_flush(*line, "\xff out"));
    EXPECT_EQ(read_for(bbs, 5), "\xff out");
    line->hang_up();
    EXPECT_FALSE(line->connected());
    EXPECT_TRUE(sees_eof(bbs));
    EXPECT_LT(fcntl(sv[0], F_GETFD), 0); // our copy is closed
}

// What the door sends is held until flush(), which hands it over in one
// write; a full batch leaves without waiting; a DTR drop still hands over
// what was sent before it.
TEST(BackendFd, OutputLeavesInOneWritePerBatch)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Fd bbs(sv[1]);
    std::string error;
    auto line = pc::make_fd_line(std::to_string(sv[0]), false, error);
    ASSERT_TRUE(line->start(error)) << error;
    auto &fd_line = dynamic_cast<pc::FdLine &>(*line);

    const std::string piece(200, 'p');
    send(*line, piece);
    line->service(now_us());
    EXPECT_EQ(fd_line.writes(), 0u) << "service reads; it does not write";
    EXPECT_EQ(fd_line.unsent(), piece.size());
    line->flush();
    EXPECT_EQ(fd_line.writes(), 1u);
    EXPECT_EQ(fd_line.unsent(), 0u);
    EXPECT_EQ(read_for(bbs, piece.size()), piece);

    // Ten bytes over the batch size: the first OUT_HIGH bytes leave in write number 2 as soon as
    // they are complete, and the last 10 stay until flush() makes write number 3.
    const std::string screen(pc::FdLine::OUT_HIGH + 10, 's');
    send(*line, screen);
    EXPECT_EQ(fd_line.writes(), 2u) << "a full batch went at once";
    EXPECT_EQ(fd_line.unsent(), 10u);
    EXPECT_TRUE(line->writable()) << "CTS stays up";
    line->flush();
    EXPECT_EQ(fd_line.writes(), 3u);
    EXPECT_EQ(read_for(bbs, screen.size()), screen);

    // No flush() here: hang_up() itself must pass on the held bytes before it closes, or the
    // caller would see the end without them.
    send(*line, "bye");
    line->hang_up();
    EXPECT_EQ(read_for(bbs, 3), "bye");
    EXPECT_TRUE(sees_eof(bbs));
}

// A caller who sends without pause to a door that takes 16 bytes at a time,
// as the UART's FIFO does: the line never holds more than its bound, though
// what it holds is never all taken at once.
TEST(BackendFd, SteadyInflowKeepsTheInputAtItsBound)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Fd bbs(sv[1]);
    std::string error;
    auto line = pc::make_fd_line(std::to_string(sv[0]), false, error);
    ASSERT_TRUE(line->start(error)) << error;
    auto &fd_line = dynamic_cast<pc::FdLine &>(*line);
    const std::string chunk(4096, 'x');
    size_t taken = 0, most = 0;
    while (taken < (8u << 20)) {
        ::send(bbs.fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
        line->service(now_us());
        // With nothing to take, the test waits in poll() on the descriptors the line asks for and
        // hands the results back, as a host loop would, instead of spinning.
        if (!line->has_input()) {
            std::vector<pollfd> fds;
            line->add_pollfds(fds);
            ASSERT_GT(poll(fds.data(), fds.size(), 2000), 0);
            line->poll_result(fds.data(), fds.size());
            continue;
        }
        for (int i = 0; i < 16 && line->has_input(); ++i, ++taken)
            ASSERT_EQ(line->take(), 'x');
        most = std::max(most, fd_line.input_held());
    }
    EXPECT_LE(most, pc::FdLine::IN_LIMIT);
}

TEST(BackendFd, SocketTelnetOnRequest)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Fd bbs(sv[1]);
    std::string error;
    auto line = pc::make_fd_line(std::to_string(sv[0]), true, error);
    ASSERT_TRUE(line->start(error)) << error;
    ASSERT_TRUE(send_flush(*line, "\xff"));
    EXPECT_EQ(read_for(bbs, OFFERS.size() + 2), OFFERS + "\xff\xff");
}

TEST(BackendFd, PipePairEndOfFileIsCarrierLoss)
{
    int to_door[2], from_door[2];
    ASSERT_EQ(pipe(to_door), 0);
    ASSERT_EQ(pipe(from_door), 0);
    Fd bbs_out(to_door[1]), bbs_in(from_door[0]);
    std::string error;
    // The target names the descriptor to read from first and the one to write to second, separated
    // by a comma.
    auto line = pc::make_fd_line(std::to_string(to_door[0]) + "," + std::to_string(from_door[1]),
                                 false, error);
    ASSERT_TRUE(line) << error;
    ASSERT_TRUE(line->start(error)) << error;
    write_all(bbs_out, "ping");
    EXPECT_EQ(receive(*line, 4), "ping");
    ASSERT_TRUE(send_flush(*line, "pong"));
    EXPECT_EQ(read_for(bbs_in, 4), "pong");
    // This is the last write end of the inbound pipe, so closing it gives the line end of file.
    // The outbound pipe is still open, which shows that losing the input is enough to drop
    // carrier.
    bbs_out.reset();
    EXPECT_TRUE(pump(*line, [&] { return !line->connected(); }));
}

TEST(BackendFd, FullPipeLowersCts)
{
    int from_door[2];
    ASSERT_EQ(pipe(from_door), 0);
    Fd bbs_in(from_door[0]);
    // Shrinks the pipe so that it fills after little output and the line's own buffer has to take
    // the rest.
    fcntl(from_door[1], F_SETPIPE_SZ, 4096);
    int to_door[2];
    ASSERT_EQ(pipe(to_door), 0);
    Fd bbs_out(to_door[1]);
    std::string error;
    auto line = pc::make_fd_line(std::to_string(to_door[0]) + "," + std::to_string(from_door[1]),
                                 false, error);
    ASSERT_TRUE(line->start(error)) << error;
    ASSERT_TRUE(fill_until_held(*line, 1u << 20));
    std::string got;
    // Reading from the pipe within the condition makes room bit by bit, until the line has passed
    // on enough to accept output again.
    EXPECT_TRUE(pump(*line, [&] {
        got += read_for(bbs_in, 1, 1);
        return line->writable();
    }));
    EXPECT_GT(got.size(), pc::FdLine::OUT_HIGH);
}

struct BadFdCase {
    const char *target;
    bool made; // parsed; start() then fails on a closed descriptor
};

TEST(BackendFd, BadTargets)
{
    // A missing second number and a negative one are refused when parsed. 9999 is well formed, so
    // a line is made, and start() is what finds that no such descriptor is open.
    const BadFdCase cases[] = {{"", false},   {"x", false},   {"3,", false},
                               {"-1", false}, {"9999", true}, {"9998,9999", true}};
    for (const BadFdCase &c : cases) {
        SCOPED_TRACE(c.target);
        std::string error;
        auto line = pc::make_fd_line(c.target, false, error);
        EXPECT_EQ(static_cast<bool>(line), c.made);
        if (line) {
            EXPECT_FALSE(line->start(error));
        }
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
