// The character set on a caller's line. The door speaks CP437; a caller whose
// terminal wants UTF-8 gets every byte from 80h up as the UTF-8 of its CP437
// glyph, and what he types in UTF-8 comes back as the CP437 byte. Control
// bytes and ASCII pass unchanged both ways.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/config.h"

namespace pc {

class LineBackend;

// "cp437", "utf8" (or "utf-8"), "auto", any letter case; false otherwise.
bool parse_charset(const std::string &text, Charset &out);

// Auto's choice from a telnet terminal type: xterm-likes, rxvt, screen,
// tmux, linux, putty and the vt100 family want UTF-8; ansi, syncterm,
// pc-ansi, cp437 and every type we do not know keep CP437.
bool terminal_wants_utf8(const std::string &terminal_type);
// 1 UTF-8, 0 CP437, -1 when the type proves nothing.
int terminal_charset_by_type(const char *terminal_type);

// How long auto waits at the start for a telnet caller's terminal type.
constexpr int TERMINAL_TYPE_WAIT_MS = 2000;

// Puts the translation between the door and `line`; cp437 returns `line`.
// Auto decides by `terminal_type` when it is given, else by asking the line.
std::unique_ptr<LineBackend> with_charset(std::unique_ptr<LineBackend> line, Charset charset,
                                          const std::string &terminal_type = {});

// The pieces of the translation, for tests and the fuzzer.
// Appends the bytes that show `byte` on a UTF-8 terminal.
void cp437_out_utf8(uint8_t byte, std::string &out);

// UTF-8 from the caller to CP437, a byte at a time; keeps the state of an
// unfinished sequence. A character that CP437 lacks and a malformed sequence
// give nothing; the byte after a NUL (an extended key's scan code) passes raw.
class Utf8Reader {
public:
    // Returns the CP437 byte, or -1 when `byte` completes nothing.
    int feed(uint8_t byte);

private:
    char32_t cp_ = 0;
    int need_ = 0;   // continuation bytes still to come
    int length_ = 0; // of the sequence being read
    bool after_nul_ = false;
};

} // namespace pc
