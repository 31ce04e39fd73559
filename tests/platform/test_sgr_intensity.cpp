// Intensity 2 as normal intensity for a terminal that draws it faint: only
// the parameter 2 of a colour sequence changes, and a sequence that arrives
// a byte at a time or is cut by other bytes keeps every byte in its order.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/sgr_intensity.h"

namespace {

std::string filtered(const std::string &in)
{
    pc::IntensityFilter f;
    std::string out;
    for (char c : in)
        f.feed(static_cast<uint8_t>(c), out);
    f.flush(out);
    return out;
}

TEST(SgrIntensity, OnlyTheParameterTwoOfAColourBecomesNormal)
{
    struct Case {
        const char *name;
        std::string in, out;
    } cases[] = {
        {"low colour", "\x1b[0;2;37m", "\x1b[0;22;37m"},
        {"blinking", "\x1b[0;5;2;31m", "\x1b[0;5;22;31m"},
        {"alone", "\x1b[2m", "\x1b[22m"},
        {"leading zero", "\x1b[02m", "\x1b[22m"},
        {"bright stays", "\x1b[0;1;33m", "\x1b[0;1;33m"},
        {"other numbers", "\x1b[22;32;42;12m", "\x1b[22;32;42;12m"},
        {"empty", "\x1b[m\x1b[;2m", "\x1b[m\x1b[;22m"},
        {"clear screen", "\x1b[2J", "\x1b[2J"},
        {"cursor", "\x1b[2;2H\x1b[2C", "\x1b[2;2H\x1b[2C"},
        {"private", "\x1b[?2m\x1b[?25l", "\x1b[?2m\x1b[?25l"},
        {"text around", "ab\x1b[0;2;34mcd", "ab\x1b[0;22;34mcd"},
        {"not a CSI",
         "\x1b"
         "c\x1b\x1b[2m",
         "\x1b"
         "c\x1b\x1b[22m"},
        {"cut by a control", "\x1b[0;\r2m", "\x1b[0;\r2m"},
        {"unfinished", "x\x1b[0;2", "x\x1b[0;2"},
        {"too long", "\x1b[" + std::string(40, ';') + "2m", "\x1b[" + std::string(40, ';') + "2m"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(filtered(c.in), c.out) << c.name;
}

TEST(SgrIntensity, HeldUntilTheSequenceEnds)
{
    pc::IntensityFilter f;
    std::string out;
    for (char c : std::string("\x1b[0;2;3"))
        f.feed(static_cast<uint8_t>(c), out);
    EXPECT_EQ(out, "");
    f.feed('6', out);
    f.feed('m', out);
    EXPECT_EQ(out, "\x1b[0;22;36m");
}

} // namespace
