// The 52-line DOOR.SYS of a telnet caller on COM1, as the tests' BBS writes
// it (CR LF line ends).
#pragma once

#include <string>
#include <vector>

namespace doorsys {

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

} // namespace doorsys
