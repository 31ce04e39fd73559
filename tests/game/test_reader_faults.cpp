// Every file call of the door's readers failed in turn: stkr.cfg, the drop
// file, the user file, a text file shown to the caller and the sysop's log,
// read as a visit's start reads them. Each call is failed once with EIO,
// ENOSPC and EACCES, and the process is crashed at it; afterwards no file is
// changed or half-written, every failure was told (the reader's reason, the
// screen's message, the log or standard error), and the next run reads
// everything right.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "door/io/textfile.h"
#include "door/link/dropfiles.h"
#include "game/stkr.h"
#include "platform/host/sysop_log.h"
#include "tests/game/game_fixture.h"
#include "tests/support/file_faults.h"

namespace {

std::string bytes_of(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The node's files, as a BBS leaves them.
struct Node {
    std::string dir = gt::scratchdir();
    std::string cfg = dir + "/stkr.cfg", drop = dir + "/DOOR.SYS", users = dir + "/USERS",
                text = dir + "/NEWS.TXT", log = dir + "/door.log", err = dir + "/stderr";
    std::string users_bytes, text_bytes;

    Node()
    {
        gt::writefile(cfg, "Fault BBS\r\n" + drop + "\r\nSCORES.TXT\r\nSCORES.ANS\r\n");
        std::string door = "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nN\r\nY\r\nY\r\nJANE "
                           "CALLER\r\nAnytown\r\n";
        for (int line = 12; line <= 52; line++)
            door += line == 20 ? "GR\r\n" : line == 26 ? "2\r\n" : "1\r\n";
        gt::writefile(drop, door);
        for (int record = 0; record < 3; record++)
            users_bytes += std::string(USERS_RECORD_SIZE, static_cast<char>('A' + record));
        gt::writefile(users, users_bytes);
        for (int line = 0; line < 60; line++) // more than one block of the display
            text_bytes += "News line " + std::to_string(line) + " of the board's bulletin.\r\n";
        gt::writefile(text, text_bytes);
    }

    bool unchanged() const
    {
        return bytes_of(users) == users_bytes && bytes_of(text) == text_bytes &&
               bytes_of(cfg).rfind("Fault BBS\r\n", 0) == 0 && bytes_of(drop).size() > 100;
    }
};

enum Wrong { kConfig = 1, kDropFile = 2, kUserFile = 4, kTextFile = 8, kLog = 16 };

bool log_holds(const Node &n, const std::string &text)
{
    return bytes_of(n.log).find(text) != std::string::npos;
}

// The readers, on a machine, as a visit's start runs them. The bits of the
// readers that gave a wrong answer or failed without telling.
int read_everything(const Node &n)
{
    int wrong = 0;
    // Standard error into a file, to see what the log's refusal says.
    const int err = ::open(n.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(err, 2);
    gt::onmachine([&] {
        pc::sysop_log_begin(n.log);
        log_event("sweep", "start");

        if (readcfg(n.cfg.c_str()) == 0)
            wrong |= std::strcmp(bbsname, "Fault BBS") || callinfo != n.drop ? kConfig : 0;
        else
            wrong |= cfgwhy[0] ? 0 : kConfig;

        dropfile_read r = read_dropfile(n.drop.c_str(), DROP_52_LINES, dropfile_fields{});
        if (r.rc == LINK_OK)
            wrong |= std::strcmp(r.fields.fullname, "JANE CALLER") || r.fields.port != 1 ||
                             r.fields.user_record != 2 || r.fields.graphics != 1
                         ? kDropFile
                         : 0;
        else
            wrong |= r.why[0] ? 0 : kDropFile;
        if (r.handle >= 0)
            dos_close(r.handle);

        user_record = 2;
        PCB12 = 0;
        user_rec u{};
        // A failure shows its message on the local screen (users_fail).
        if (read_users_file(n.users.c_str(), USERS_RECORD_SIZE, &u) == LINK_OK)
            wrong |= std::memcmp(users_record_image, n.users_bytes.data() + USERS_RECORD_SIZE,
                                 USERS_RECORD_SIZE)
                         ? kUserFile
                         : 0;
        if (users_handle >= 0)
            dos_close(users_handle);
        users_handle = -1;

        page_length = 0;
        static char buffer[DISPLAY_BUFFER_SIZE]; // open_door's
        display_buffer = buffer;
        std::string shown;
        int result = 0;
        shown = gt::captured([&] { result = display_file(n.text.c_str()); });
        std::string text_sent;
        for (char c : n.text_bytes)
            text_sent += c == '\t' ? ' ' : c;
        const bool whole = result == 0 && shown.find(text_sent) != std::string::npos;
        if (!whole && !log_holds(n, "NEWS.TXT") &&
            pc::sysop_log_problems().find("NEWS.TXT") == std::string::npos)
            wrong |= kTextFile;

        log_event("sweep", "end");
    });
    ::fflush(stderr);
    const bool logged =
        log_holds(n, "event=sweep message=start") && log_holds(n, "event=sweep message=end");
    const bool told = pc::sysop_log_problems().find("the log lost a line") != std::string::npos ||
                      bytes_of(n.err).find("cannot write the log") != std::string::npos;
    if (!logged && !told)
        wrong |= kLog;
    return wrong;
}

// Every line of the log whole: a crash leaves no half line.
bool log_lines_whole(const Node &n)
{
    const std::string log = bytes_of(n.log);
    return log.empty() || log.back() == '\n';
}

TEST(ReaderFaults, EveryCallFailedOrCrashedInTurn)
{
    Node n;
    auto workload = [&] { return read_everything(n); };
    const test_support::FaultRun counted = test_support::count_calls(workload);
    ASSERT_EQ(counted.exit_code, 0) << "the readers are wrong without a fault";
    ASSERT_GT(counted.calls, 10) << counted.calls_seen;
    std::printf("reader workload: %ld file calls: %s\n", counted.calls, counted.calls_seen.c_str());

    int cases = 0, failed_told = 0;
    for (const test_support::FaultCase &c : test_support::sweep_cases(counted.calls)) {
        SCOPED_TRACE(c.name());
        std::filesystem::remove(n.log);
        files::FaultPlan plan;
        plan.fail_at = c.at;
        plan.error = c.error;
        plan.crash = c.error == 0;
        const test_support::FaultRun r = test_support::run_under_plan(workload, plan);
        ++cases;
        if (plan.crash) {
            EXPECT_TRUE(r.crashed) << r.exit_code;
        } else {
            EXPECT_TRUE(r.hit);
            EXPECT_EQ(r.exit_code, 0) << "readers wrong or silent (bits), at " << r.hit_call;
            failed_told += r.exit_code == 0;
        }
        EXPECT_TRUE(n.unchanged());
        EXPECT_TRUE(log_lines_whole(n));
        // The next visit reads everything right.
        files::FaultPlan none;
        EXPECT_EQ(test_support::run_under_plan(workload, none).exit_code, 0);
    }
    std::printf("reader sweep: %d cases, %d failures told\n", cases, failed_told);
}

} // namespace
