/*
 * Builds scenarios that run the whole game in a node folder, and converts hiscore.dat to and from
 * Champion values. seed writes the 40-byte records that saved_champions reads, so both must keep
 * the same offsets. report_end_time has to be applied before the run for reported_ms to find its
 * value in the result.
 */
#include "tests/scenarios/game_nodes.h"

#include <gtest/gtest.h>

#include "game/stkr.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace node {

// ANSI cursor move to row 12, column 12, then two 0xDB bytes.
const std::string new_piece = "\x1b[12;12H\xDB\xDB";

using doorsys::put;

scenario::Scenario game(const std::string &dir, std::vector<std::string> args,
                        std::vector<pc::ScriptStep> script)
{
    scenario::Scenario s;
    s.entry = dos_main;
    s.args = std::move(args);
    s.workdir = dir;
    s.cfg.script = std::move(script);
    return s;
}

pc::ScriptStep keys_when(const std::string &screen_text, const std::string &host_keys,
                         uint32_t after_ms)
{
    pc::ScriptStep s = scenario::sysop_keys(host_keys, screen_text, after_ms);
    s.on_screen = true;
    return s;
}

pc::ScriptStep key_word_when(const std::string &screen_text, uint16_t key, uint32_t after_ms)
{
    pc::ScriptStep s = scenario::sysop_key_word(key, screen_text, after_ms);
    s.on_screen = true;
    return s;
}

std::vector<Champion> saved_champions(const std::string &dir)
{
    std::string bytes = file(dir + "/hiscore.dat");
    std::vector<Champion> out;
    for (size_t at = 0; at + 40 <= bytes.size(); at += 40) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.data() + at);
        Champion c;
        // Little-endian: bytes 45 23 01 00 give 0x12345. The cast keeps a top byte of 0x80 or more
        // from shifting into the sign bit of an int.
        c.score = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
        // A zero score ends the table, even if more bytes follow.
        if (c.score == 0)
            break;
        c.rows = p[4] | p[5] << 8;
        c.level = p[6];
        c.name = std::string(reinterpret_cast<const char *>(p + 8));
        c.date = std::string(reinterpret_cast<const char *>(p + 28));
        out.push_back(c);
    }
    return out;
}

void seed(const std::string &dir, const std::vector<Champion> &table)
{
    std::string bytes;
    for (const Champion &c : table) {
        std::string rec(40, '\0');
        for (int i = 0; i < 4; i++)
            rec[i] = static_cast<char>(c.score >> (8 * i));
        rec[4] = static_cast<char>(c.rows);
        rec[5] = static_cast<char>(c.rows >> 8);
        rec[6] = static_cast<char>(c.level);
        // Equal lengths keep the record at 40 bytes. A name up to 19 bytes leaves the zero that
        // ends it before the date at 28.
        rec.replace(8, c.name.size(), c.name);
        rec.replace(28, c.date.size(), c.date);
        bytes += rec;
    }
    // A full table of 15 gets no end record.
    if (table.size() < 15)
        bytes += std::string(40, '\0');
    put(dir + "/hiscore.dat", bytes);
}

void report_end_time(scenario::Scenario &s)
{
    s.cfg.at_exit = [](int) {
        scenario::report("ms", static_cast<long>(pc::clock_now_us() / 1000));
    };
}

long reported_ms(const scenario::Result &r)
{
    std::string v = scenario::reported(r, "ms");
    return v.empty() ? -1 : std::stol(v);
}

int count(const std::string &text, const std::string &what)
{
    int n = 0;
    // Stepping by one counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

} // namespace node
