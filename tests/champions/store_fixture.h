// What the champions store's tests share: scratch folders, whole files,
// records and tables, and a look at what the store left on disk.
#pragma once

#include <string>
#include <vector>

#include "champions/internal.h"

namespace storetest {

std::string scratch(); // a new empty folder, removed when the tests end
// The same in memory (/dev/shm) where there is one: syncs cost nothing.
std::string scratch_in_memory();
std::string read(const std::string &path);
void write(const std::string &path, const std::string &bytes);

champions::Record entry(uint32_t score, const char *name, uint16_t rows = 1, uint8_t level = 0,
                        const char *date = "12/22/2026");
// hiscore.dat's bytes for these scores, best first, named "#1", "#2" ...
std::string table_of(std::initializer_list<uint32_t> scores);
// The names of a table in use, blank-separated.
std::string names(const champions::Record *tab);
// The names hiscore.dat in `dir` holds (its valid records, best first).
std::string saved(const std::string &dir);
// The names the plain bulletin lists, in its order.
std::string bulletin_names(const std::string &path);
// Places in `dir`: hiscore.dat, SCORES.TXT, SCORES.ANS.
champions::Places places(const std::string &dir);
// The journal's entry files waiting in `dir`.
int journalled(const std::string &dir);
// Names beside the table and the bulletins (the journal's as
// "hiscore.jnl/NAME"; its aside folder as one name).
std::vector<std::string> leftovers(const std::string &dir);
// A journal entry file written as a node writes one; its id.
std::string journal(const std::string &dir, const champions::Record &e);

} // namespace storetest
