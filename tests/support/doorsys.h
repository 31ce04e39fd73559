// The node folders of the tests' BBS: the 52-line DOOR.SYS of a telnet
// caller on COM1 (CR LF line ends), stkr.cfg and GENERIC.SYS. Header only:
// the real-line visits link no test support library.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace doorsys {

// What a test may vary in the drop file; text() fixes the rest. `minutes` fills two of its lines.
struct Caller {
    std::string name = "TELNET CALLER";
    int minutes = 60; // minutes left
    std::string graphics = "GR";
    std::string parity = "8";
};

inline void put(const std::string &path, const std::string &bytes)
{
    // Binary mode passes the CR LF pairs in `bytes` through untouched.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The bytes a file holds ("" when missing).
inline std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // An empty or unopened file puts nothing into `s` and sets its fail bit; str() still gives ""
    // then.
    s << in.rdbuf();
    return s.str();
}

inline std::string text(const std::string &name, int minutes, const std::string &graphics,
                        const std::string &parity)
{
    const std::vector<std::string> lines = {"COM1:",
                                            "38400",
                                            parity,
                                            "1",
                                            "38400",
                                            "Y",
                                            "N",
                                            "Y",
                                            "Y",
                                            name,
                                            "Anytown",
                                            "555-0100",
                                            "555-0101",
                                            "SECRET",
                                            "20",
                                            "1",
                                            "12/21/26",
                                            std::to_string(minutes * 60),
                                            std::to_string(minutes),
                                            graphics,
                                            "23",
                                            "N",
                                            "1",
                                            "1",
                                            "",
                                            "2",
                                            "Z",
                                            "0",
                                            "0",
                                            "0",
                                            "999",
                                            "01/01/70",
                                            "C:\\BBS\\",
                                            "C:\\BBS\\GEN\\",
                                            "Sysop",
                                            "Sysop",
                                            "00:00",
                                            "N",
                                            "N",
                                            "Y",
                                            "7",
                                            "0",
                                            "12/21/26",
                                            "10:00",
                                            "10:00",
                                            "99",
                                            "0",
                                            "0",
                                            "0",
                                            "comment",
                                            "0",
                                            "0"};
    std::string out;
    for (const std::string &l : lines)
        out += l + "\r\n";
    return out;
}

// `dir` must exist, since opening the file creates no folders.
inline void write(const std::string &dir, const Caller &c)
{
    put(dir + "/DOOR.SYS", text(c.name, c.minutes, c.graphics, c.parity));
}

// A new folder under this process's own, removed at exit: stkr.cfg of the
// BBS `bbs_name` (drop file DOOR.SYS, bulletins SCORES.TXT and SCORES.ANS),
// GENERIC.SYS for local play and DOOR.SYS for `c` on COM1.
inline std::string node_folder(const std::string &bbs_name, const Caller &c)
{
    namespace fs = std::filesystem;
    // One counter for the process, also across source files, as the function is inline: the
    // folders are 1, 2, 3 and so on.
    static int serial;
    // Built on the first call and destroyed at normal exit, together with the node folders in it.
    // The process id keeps test programs that run side by side apart. A forked child that leaves
    // through _exit() runs no destructors, so it can't remove folders its parent still uses.
    static const struct Root {
        fs::path p = fs::temp_directory_path() / ("stkr-nodes-" + std::to_string(::getpid()));
        ~Root() { fs::remove_all(p); }
    } root;
    const fs::path dir = root.p / std::to_string(++serial);
    // Process ids come round again, so a killed earlier run may have left a folder of this name;
    // its files must not mix with the new ones.
    fs::remove_all(dir);
    fs::create_directories(dir);
    put((dir / "stkr.cfg").string(), bbs_name + "\r\nDOOR.SYS\r\nSCORES.TXT\r\nSCORES.ANS\r\n");
    put((dir / "GENERIC.SYS").string(), "Sysop\r\nCOM0:\r\n60\r\n");
    write(dir.string(), c);
    return dir.string();
}

} // namespace doorsys
