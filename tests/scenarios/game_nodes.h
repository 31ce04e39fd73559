// A node folder for whole-program runs of the game: stkr.cfg, the drop
// files, and the scenario that starts the game in it.
#pragma once

#include <string>
#include <vector>

#include "tests/support/doorsys.h"
#include "tests/support/scenario.h"

namespace node {

using Caller = doorsys::Caller;

// A new node folder of the "Scenario BBS" (doorsys::node_folder).
inline std::string make(const Caller &c = Caller())
{
    return doorsys::node_folder("Scenario BBS", c);
}
inline void write_doorsys(const std::string &dir, const Caller &c) { doorsys::write(dir, c); }
// The game in `dir` with the given arguments and script.
scenario::Scenario game(const std::string &dir, std::vector<std::string> args,
                        std::vector<pc::ScriptStep> script);

// Script steps that wait for text on the local screen.
pc::ScriptStep keys_when(const std::string &screen_text, const std::string &host_keys,
                         uint32_t after_ms = 0);
pc::ScriptStep key_word_when(const std::string &screen_text, uint16_t key, uint32_t after_ms = 0);

// BIOS key words.
constexpr uint16_t KEY_ENTER = 0x1C0D, KEY_ESC = 0x011B, KEY_F8 = 0x4200;

inline std::string file(const std::string &path) { return doorsys::file_bytes(path); }

// One champion record of hiscore.dat.
struct Champion {
    uint32_t score;
    int rows, level;
    std::string name, date;
};
std::vector<Champion> saved_champions(const std::string &dir); // the records in use
// hiscore.dat holding these champions (and the empty record after them).
void seed(const std::string &dir, const std::vector<Champion> &table);
// Reports the machine's clock (milliseconds) when the program ends, as "ms".
void report_end_time(scenario::Scenario &s);
long reported_ms(const scenario::Result &r);
// How often `what` occurs in `text`.
int count(const std::string &text, const std::string &what);

// Where the play loop draws the new piece's preview: one mark per piece.
extern const std::string new_piece;
// Texts the scripted callers wait for: the options screen, the last prompt.
inline const std::string options_ready = "Initial Level:";
inline const std::string try_again = "Try Again (y/n)? ";

} // namespace node
