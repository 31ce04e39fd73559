// The platform's options and STAKORA_* variables: good settings land in the
// configuration, wrong ones give a clear message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace {

// Feeds hand-made argument lists to pc::parse_options and checks the index it returns, the
// configuration it fills and the message it leaves. parse() builds a new argv and a new
// configuration for each call, so cases share nothing but the process environment. A STAKORA_*
// variable set in the shell that runs the tests can therefore change what they see. Good and wrong
// settings sit in tables, one row to a command line, and the last test searches the help text
// instead.
struct Parsed {
    // Index in argv of the first argument left to the program, or -1 when a setting was refused.
    // With the program's name at 0, one option and nothing else gives 2, which equals argc.
    int first;
    pc::MachineConfig cfg;
    std::string error;
};

Parsed parse(std::vector<std::string> args)
{
    // The parser expects a program name at index 0, so the expected indices in the tables are one
    // higher than a count of the options.
    args.insert(args.begin(), "stakora");
    std::vector<char *> argv;
    // Taken by reference and only after the insert: the pointers lead into the strings held by
    // args, so a copy, or a vector that grew afterwards, would leave them dangling.
    for (std::string &a : args)
        argv.push_back(a.data());
    // argv ends in a null pointer as it does for main, but the count passed below is args.size(),
    // which leaves it out.
    argv.push_back(nullptr);
    Parsed p;
    p.first = pc::parse_options(static_cast<int>(args.size()), argv.data(), p.cfg, p.error);
    return p;
}

TEST(Options, GoodSettings)
{
    struct Case {
        std::vector<std::string> args;
        // In the row with "--" the option is argument 1 and "--" is 2, so the program's own "--x"
        // is 3. A plain word ends the options too: "plain" gives 1, and the --com1=pty behind it
        // leaves the port at none.
        int first;
        const char *com1_backend, *com1_target;
        bool telnet;
    } cases[] = {
        {{"--com1=listen:127.0.0.1:2323", "LOCAL"}, 2, "listen", "127.0.0.1:2323", true},
        {{"--com1=listen:2323"}, 2, "listen", "127.0.0.1:2323", true},
        {{"--com1=listen:0.0.0.0:23"}, 2, "listen", "0.0.0.0:23", true},
        {{"--com1=connect:bbs.example:5000"}, 2, "connect", "bbs.example:5000", false},
        {{"--com1=connect:/run/bbs/node1.sock,telnet"}, 2, "connect", "/run/bbs/node1.sock", true},
        {{"--com1=fd:5"}, 2, "fd", "5", false},
        {{"--com1=fd:5,telnet", "--", "--x"}, 3, "fd", "5", true},
        {{"--com1=fd:3,4"}, 2, "fd", "3,4", false},
        {{"--com1=fd:3,4,telnet"}, 2, "fd", "3,4", true},
        {{"--com1=serial:/dev/ttyS0"}, 2, "serial", "/dev/ttyS0", false},
        {{"--com1=pty"}, 2, "pty", "", false},
        {{"--com1=stdio"}, 2, "stdio", "", false},
        {{"--com1=none", "game.cfg"}, 2, "none", "", false},
        {{"plain", "--com1=pty"}, 1, "none", "", false},
    };
    for (const Case &c : cases) {
        const Parsed p = parse(c.args);
        const std::string what = c.args[0];
        // An ASSERT leaves the whole test, so the rows after a wrong index are not tried.
        ASSERT_EQ(p.first, c.first) << what << ": " << p.error;
        // Compared as text, since EXPECT_EQ on two char pointers would compare addresses. It also
        // pins the names line_kind_name gives.
        EXPECT_STREQ(pc::line_kind_name(p.cfg.com[0].backend), c.com1_backend) << what;
        EXPECT_EQ(p.cfg.com[0].target, c.com1_target) << what;
        EXPECT_EQ(p.cfg.com[0].telnet, c.telnet) << what;
    }
}

TEST(Options, MachineSettings)
{
    // Eight options after the program's name, so parsing ends at 9. The clock's value holds a
    // blank and still counts as one argument, because no shell splits it here.
    const Parsed p =
        parse({"--com2=listen:2300", "--uart2=16450", "--speed2=19200", "--paced2", "--uart3=8250",
               "--console=none", "--clock=virtual:2026-12-22 10:00:00", "--busy-poll"});
    ASSERT_EQ(p.first, 9) << p.error;
    // Ports are numbered from 1 in the options and from 0 in the array, so --uart2 lands in
    // com[1].
    EXPECT_EQ(p.cfg.com[1].model, pc::UartModel::U16450);
    EXPECT_EQ(p.cfg.com[1].speed, 19200);
    EXPECT_TRUE(p.cfg.com[1].paced);
    // --paced2 must touch its own port only; --paced without a number, further down, sets every
    // port.
    EXPECT_FALSE(p.cfg.com[0].paced);
    EXPECT_EQ(p.cfg.com[2].model, pc::UartModel::U8250);
    // Port 1 was given no --uart1, so this is the default model.
    EXPECT_EQ(p.cfg.com[0].model, pc::UartModel::U16550A);
    EXPECT_EQ(p.cfg.console, pc::ConsoleKind::None);
    EXPECT_EQ(p.cfg.clock, pc::ClockKind::Virtual);
    EXPECT_EQ(p.cfg.start_time, "2026-12-22 10:00:00");
    // Stored the other way round: --busy-poll turns idle_sleep off.
    EXPECT_FALSE(p.cfg.idle_sleep);
    // Off unless asked for. The bare option means on, and "=0" switches it off again.
    EXPECT_FALSE(p.cfg.tick_by_tick);
    EXPECT_TRUE(parse({"--tick-by-tick"}).cfg.tick_by_tick);
    EXPECT_FALSE(parse({"--tick-by-tick=0"}).cfg.tick_by_tick);

    const Parsed all = parse({"--paced", "--clock=real"});
    for (const pc::LineConfig &l : all.cfg.com)
        EXPECT_TRUE(l.paced);
    EXPECT_EQ(all.cfg.clock, pc::ClockKind::Real);
    EXPECT_TRUE(parse({"--help"}).cfg.help);

    const Parsed cs = parse({"--charset1=UTF8", "--charset2=auto", "--charset3=cp437"});
    ASSERT_EQ(cs.first, 4) << cs.error;
    // Given as UTF8 in capitals, while the help lists utf8: the value is matched without regard to
    // case.
    EXPECT_EQ(cs.cfg.com[0].charset, pc::Charset::Utf8);
    EXPECT_EQ(cs.cfg.com[1].charset, pc::Charset::Auto);
    EXPECT_EQ(cs.cfg.com[2].charset, pc::Charset::Cp437);
    // No --charset4 was given, so cp437 is the default here, whereas port 3 asked for it.
    EXPECT_EQ(cs.cfg.com[3].charset, pc::Charset::Cp437);
    // The text after "=" is kept whole, with the slash and the speed.
    EXPECT_EQ(parse({"--terminal2=xterm-256color/38400"}).cfg.com[1].terminal_type,
              "xterm-256color/38400");
    EXPECT_EQ(parse({"--log=/var/log/stakora.log"}).cfg.log_path, "/var/log/stakora.log");
}

// --help and --version answer the first one given; after "--" they are the
// program's own arguments.
TEST(Options, HelpAndVersion)
{
    // Each of the two flags is checked in every row, so "-V -h" must set version and leave help
    // alone. LOCAL ends the options just as "--" does, and the --version behind it sets neither.
    struct Case {
        std::vector<std::string> args;
        bool help, version;
    } const cases[] = {
        {{"--version"}, false, true},           {{"-V"}, false, true},
        {{"--help", "--version"}, true, false}, {{"-V", "-h"}, false, true},
        {{"--com1=stdio", "-V"}, false, true},  {{"--", "-V"}, false, false},
        {{"LOCAL", "--version"}, false, false},
    };
    for (const Case &c : cases) {
        const Parsed p = parse(c.args);
        // Prints the whole argument list, as "-V" opens two of the rows and would not tell them
        // apart.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // Only says that nothing was refused; where parsing stops after a help or version option
        // is not pinned.
        EXPECT_GE(p.first, 0) << p.error;
        EXPECT_EQ(p.cfg.help, c.help);
        EXPECT_EQ(p.cfg.version, c.version);
    }
}

TEST(Options, StdioTakesTheConsoleAway)
{
    // With no --console given, stdio on a port switches the console off quietly. Asking for curses
    // beside it, below, is an error, so the parser has to tell an explicit choice from no choice.
    EXPECT_EQ(parse({"--com1=stdio"}).cfg.console, pc::ConsoleKind::None);
    EXPECT_EQ(parse({"--com1=stdio", "--console=none"}).cfg.console, pc::ConsoleKind::None);
    const Parsed p = parse({"--com1=stdio", "--console=curses"});
    EXPECT_EQ(p.first, -1);
    EXPECT_NE(p.error.find("stdio"), std::string::npos) << p.error;
}

TEST(Options, WrongSettingsSayWhatIsWrong)
{
    // Some rows are wrong by a narrow margin: port 99999 is above 65535, 2026 is no leap year and
    // so has no 29 February, and 41 characters are already too many for a terminal type. "stdio,4"
    // shows that a number after the comma belongs to the target for fd but is taken as a flag
    // here.
    struct Case {
        std::vector<std::string> args;
        // A part of the message, found anywhere in it, so the wording around it may change without
        // breaking the row.
        const char *says;
    } cases[] = {
        {{"--com1=listen"}, "listen:PORT"},
        {{"--com1=listen:99999"}, "listen:PORT"},
        {{"--com1=listen:2323,raw"}, "always speaks telnet"},
        {{"--com1=connect:nohost"}, "connect:HOST:PORT"},
        {{"--com1=fd:x"}, "fd:NUMBER"},
        {{"--com1=serial:"}, "serial:/dev/DEVICE"},
        {{"--com1=pty:3"}, "pty without a target"},
        {{"--com1=modem:1"}, "unknown line backend"},
        {{"--com1=fd:5,zmodem"}, "unknown line flag"},
        {{"--com1=fd:3,4,5"}, "fd:NUMBER or fd:IN,OUT"},
        {{"--com1=stdio,4"}, "unknown line flag"},
        {{"--com5=pty"}, "unknown option --com5=pty"},
        {{"--com1"}, "--com1 needs a value"},
        {{"--uart1=16550b"}, "unknown UART"},
        {{"--speed1=fast"}, "bad line speed"},
        {{"--speed1=230400"}, "bad line speed"},
        {{"--console=tty"}, "unknown console"},
        {{"--clock=virtual:2026-13-01 00:00:00"}, "bad clock"},
        {{"--clock=virtual:2026-02-29 00:00:00"}, "bad clock"},
        {{"--clock=later"}, "bad clock"},
        {{"--busy-poll=maybe"}, "want 1 or 0"},
        {{"--tick-by-tick=often"}, "want 1 or 0"},
        {{"--com1=stdio", "--com2=stdio"}, "only one COM port"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--charset1=latin1"}, "unknown character set"},
        {{"--charset1"}, "--charset1 needs a value"},
        {{"--log="}, "--log needs a file name"},
        {{"--terminal1="}, "bad terminal type"},
        {{"--terminal1=vt100\r\n"}, "bad terminal type"},
        {{"--terminal1=" + std::string(41, 'x')}, "bad terminal type"},
    };
    for (const Case &c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.first, -1) << c.args[0];
        EXPECT_NE(p.error.find(c.says), std::string::npos) << c.args[0] << ": " << p.error;
    }
}

TEST(Options, EnvironmentVariablesAndOptionsOverThem)
{
    ::setenv("STAKORA_COM1", "listen:2424", 1);
    ::setenv("STAKORA_UART1", "8250", 1);
    ::setenv("STAKORA_CLOCK", "virtual", 1);
    ::setenv("STAKORA_CHARSET1", "auto", 1);
    // No arguments at all: whatever differs from the defaults comes from the variables, and the
    // index is 1, just past the program's name.
    const Parsed from_env = parse({});
    // Overrides the port and the clock but not the UART, to show that options replace variables
    // one setting at a time.
    const Parsed overridden = parse({"--com1=fd:3", "--clock=real"});
    ::setenv("STAKORA_SPEED1", "slow", 1);
    // The other variables are still set and good, so the error can only be about the speed.
    const Parsed bad = parse({});
    // Cleared before the first check, because a failing ASSERT returns at once and would leave the
    // variables set for the tests that follow.
    for (const char *v :
         {"STAKORA_COM1", "STAKORA_UART1", "STAKORA_CLOCK", "STAKORA_SPEED1", "STAKORA_CHARSET1"})
        ::unsetenv(v);

    ASSERT_EQ(from_env.first, 1) << from_env.error;
    EXPECT_EQ(from_env.cfg.com[0].backend, pc::LineKind::Listen);
    // A variable's value goes through the same rules as an option's: the bare port gets its
    // address here too.
    EXPECT_EQ(from_env.cfg.com[0].target, "127.0.0.1:2424");
    EXPECT_EQ(from_env.cfg.com[0].model, pc::UartModel::U8250);
    EXPECT_EQ(from_env.cfg.clock, pc::ClockKind::Virtual);
    EXPECT_EQ(from_env.cfg.com[0].charset, pc::Charset::Auto);
    EXPECT_EQ(overridden.cfg.com[0].backend, pc::LineKind::Fd);
    EXPECT_EQ(overridden.cfg.com[0].model, pc::UartModel::U8250);
    EXPECT_EQ(overridden.cfg.clock, pc::ClockKind::Real);
    EXPECT_EQ(bad.first, -1);
    // The message has to name the variable, since the user typed no option that could be blamed.
    EXPECT_NE(bad.error.find("STAKORA_SPEED1"), std::string::npos) << bad.error;
}

TEST(Options, HelpNamesEveryOption)
{
    const std::string help = pc::options_help();
    // The list is kept by hand, so a new option is checked only once its text is added here.
    for (const char *opt : {"--comN=listen:",
                            "connect:HOST:PORT",
                            "fd:NUMBER",
                            "fd:IN,OUT",
                            "stdio",
                            "serial:/dev/",
                            "pty",
                            "--uartN=16550a|16450|8250",
                            "--speedN=",
                            "--paced",
                            "--console=curses|none",
                            "--clock=virtual",
                            "--busy-poll",
                            "--tick-by-tick",
                            "STAKORA_TICK_BY_TICK",
                            "--charsetN=cp437|utf8|auto",
                            "STAKORA_COMN",
                            "STAKORA_CHARSETN",
                            "--log=PATH",
                            "STAKORA_LOG",
                            "LOCAL",
                            "-d PATH"})
        EXPECT_NE(help.find(opt), std::string::npos) << opt;
    // The tools and the sysop's keys.
    for (const char *what :
         {"league sync|show|check", "serve [--telnet|--rlogin]", "link HOST:PORT",
          "champions [--dir=FOLDER] list|remove RANK|reset", "F3,", "F4,", "F5 ", "F7 ", "F8 ",
          "F9 ", "F10 ", "Alt-H ", "Alt-N,", "Alt-X "})
        EXPECT_NE(help.find(what), std::string::npos) << what;
    // A terminal's width.
    for (size_t at = 0, end; (end = help.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_LE(end - at, 79u) << help.substr(at, end - at);
    // The program's own name, as it was started.
    EXPECT_EQ(pc::options_help("/usr/local/bin/stakora-node").rfind("Usage: stakora-node [", 0),
              0u);
    // Called without a name, the help must not show the bare word PROGRAM in its usage line.
    EXPECT_EQ(help.find("PROGRAM ["), std::string::npos);
}

} // namespace
