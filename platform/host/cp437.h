// Code page 437 to Unicode and back.
#pragma once

#include <cstdint>

namespace pc {

// The glyph the PC shows for a byte, control bytes included (00h is a blank).
char32_t cp437_to_unicode(uint8_t byte);
// The byte 20h-FFh (7Fh excepted) that shows `cp`, or -1 when none does.
// Used for characters typed at a terminal, so control glyphs are left out.
int unicode_to_cp437(char32_t cp);

} // namespace pc
