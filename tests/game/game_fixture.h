// Helpers for the game's unit tables: a machine in the test process, the
// bytes the game writes, and a fresh field.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace gt {

// Runs body on a machine (virtual clock, memory console, no door opened).
void onmachine(const std::function<void()> &body);
// The same with a script (keys typed at the local keyboard and the like).
void onmachine(const std::vector<pc::ScriptStep> &script, const std::function<void()> &body);
// Inside onmachine: every byte s_putstd and the other output routines send
// to the local screen while f runs (with display switched on).
std::string captured(const std::function<void()> &f);
// Piece table and palettes built, field empty with its floor, score 0,
// level 0, height 0, bonus 0, the random state back at 1.
void newfield();
// Field rows from a picture: one string per row, '#' occupied (colour 9),
// '.' empty, placed so that the last string is row `bottom`.
void setrows(int bottom, std::initializer_list<const char *> rows);
// A field row as a picture, '#' for any occupied cell.
std::string rowtext(int r);
// A new empty scratch folder (removed when the test program ends); the
// machine's current folder is unchanged, so paths into it are absolute.
std::string scratchdir();
std::string readfile(const std::string &path);
void writefile(const std::string &path, const std::string &bytes);

} // namespace gt
