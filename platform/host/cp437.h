// Code page 437 to Unicode and back, and the platform's one UTF-8 encoder.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// The glyph the PC shows for a byte, control bytes included (00h is a blank).
char32_t cp437_to_unicode(uint8_t byte);
// The byte 20h-FFh (7Fh excepted) that shows `cp`, or -1 when none does.
// Used for characters typed at a terminal, so control glyphs are left out.
int unicode_to_cp437(char32_t cp);

// Appends the UTF-8 bytes of `cp` (up to U+10FFFF).
inline void append_utf8(char32_t cp, std::string &out)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
        return;
    }
    if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

} // namespace pc
