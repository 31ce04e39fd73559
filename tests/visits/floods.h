// What a hostile caller sends without end, for the flood tests and the
// flood benchmark: each pattern is written over and over.
#pragma once

#include <string>
#include <vector>

namespace visit {

struct FloodKind {
    const char *name;
    std::string pattern;
    std::vector<std::string> args; // door options the kind wants
    // The options screen stays up through the flood. Not so for NULs: the
    // door drops what comes while its XOFF is out, and two NULs that meet
    // are the caller's Enter by the door's key rules, which starts a game.
    bool stays_at_options = true;
};

inline std::vector<FloodKind> flood_kinds()
{
    // Malformed UTF-8 only (a well-formed character may be a CP437 control
    // key): stray continuations, cut sequences, overlong forms, surrogates,
    // bytes that never start one.
    std::string garbage;
    const std::string pieces[] = {"\x80",     "\xBF\xBF",     "\xC3",         "\xE2\x94",
                                  "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF8",
                                  "\xFE",     "\xF0\x90\x80"};
    for (int i = 0; garbage.size() < 4096; ++i)
        garbage += pieces[(i * 7) % 10] + "\xFE";
    // Terminal type IS "AAAA..." of a megabyte.
    const std::string ttype =
        std::string("\xFF\xFA\x18\x00", 4) + std::string(1 << 20, 'A') + "\xFF\xF0";
    return {
        {"x", std::string(4096, 'x'), {}},
        {"nul_ff", std::string(4096, '\0') + std::string(4096, '\xFF'), {}, false},
        {"utf8_garbage", garbage, {"--charset1=utf8"}},
        {"ttype_1mb", ttype, {}},
    };
}

} // namespace visit
