/*
 * Gives the tests of the champions store fresh folders, ready-made records and tables, and short
 * strings to compare with what the store left on disk. A test can take a folder from scratch or
 * scratch_in_memory, prepare it with write, table_of or journal, and read the outcome with saved,
 * bulletin_names, journalled or leftovers. The helpers agree on fixed file names such as
 * hiscore.dat and hiscore.jnl, so a renamed file has to change in each that uses it. The folders
 * last until the process exits.
 */
#include "tests/champions/store_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace storetest {

namespace fs = std::filesystem;

namespace {

std::string scratch_under(const fs::path &base)
{
    struct Root {
        explicit Root(const fs::path &b) : path(b / ("stkr-store-" + std::to_string(::getpid()))) {}
        fs::path path;
        // Runs at a normal exit. Access is added to the root first, so that one left read-only can
        // still be emptied; with `ec`, a root that was never created is no error.
        ~Root()
        {
            std::error_code ec;
            fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(path, ec);
        }
    };
    static Root tmp(fs::temp_directory_path()), shm("/dev/shm");
    Root &root = base == "/dev/shm" ? shm : tmp;
    // One counter for both roots, so no folder is handed out twice in a run.
    static int serial;
    fs::path dir = root.path / std::to_string(++serial);
    // An earlier process with the same id may have been killed and left files here.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

} // namespace

std::string scratch() { return scratch_under(fs::temp_directory_path()); }

std::string scratch_in_memory()
{
    return ::access("/dev/shm", W_OK) == 0 ? scratch_under("/dev/shm") : scratch();
}

// A file that cannot be opened gives "", the same as an empty one.
std::string read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

champions::Record entry(uint32_t score, const char *name, uint16_t rows, uint8_t level,
                        const char *date)
{
    champions::Record e{};
    e.score = score;
    e.rclr = rows;
    e.lvl = level;
    std::snprintf(e.name, sizeof e.name, "%s", name);
    std::snprintf(e.date, sizeof e.date, "%s", date);
    return e;
}

// Rows keep the order given, unsorted: {500, 300} makes "#1" with 500 and "#2" with 300, the rest
// zero. The list may hold nhisc scores at most.
std::string table_of(std::initializer_list<uint32_t> scores)
{
    champions::Record tab[nhisc] = {};
    int i = 0;
    for (uint32_t s : scores) {
        const std::string name = "#" + std::to_string(i + 1);
        tab[i++] = entry(s, name.c_str());
    }
    return champions::table_bytes(tab);
}

std::string names(const champions::Record *tab)
{
    std::string s;
    // A zero score marks the end of the filled rows.
    for (int i = 0; i < nhisc && tab[i].score; i++)
        s += std::string(i ? " " : "") + tab[i].name;
    return s;
}

std::string saved(const std::string &dir)
{
    const std::string bytes = read(dir + "/hiscore.dat");
    champions::Record tab[nhisc];
    std::string why;
    champions::check_table(reinterpret_cast<const unsigned char *>(bytes.data()),
                           static_cast<int>(bytes.size()), tab, why);
    return names(tab);
}

std::string bulletin_names(const std::string &path)
{
    const std::string plain = read(path);
    std::string out;
    for (size_t at = plain.find("\r\n       "); at != std::string::npos;
         at = plain.find("\r\n       ", at + 1)) {
        std::string line = plain.substr(at + 2, 79);
        // The size test keeps the cut at 29 inside the text near the file's end; a blank at index
        // 8 means the line is no table row.
        if (line.size() < 48 || line[8] == ' ')
            continue;
        std::string name = line.substr(29, 18);
        // For an all-blank name find_last_not_of gives npos, and npos + 1 is 0, so the whole text
        // is erased.
        name.erase(name.find_last_not_of(' ') + 1);
        out += (out.empty() ? "" : " ") + name;
    }
    return out;
}

champions::Places places(const std::string &dir)
{
    return champions::Places{dir + "/hiscore.dat", dir + "/SCORES.TXT", dir + "/SCORES.ANS"};
}

int journalled(const std::string &dir)
{
    int n = 0;
    std::error_code ec;
    // With `ec`, a missing journal folder gives an empty walk and a count of 0.
    for (const auto &e : fs::directory_iterator(dir + "/hiscore.jnl", ec)) {
        const std::string name = e.path().filename().string();
        n += name.size() > 4 && name.substr(name.size() - 4) == ".ent";
    }
    return n;
}

std::vector<std::string> leftovers(const std::string &dir)
{
    std::vector<std::string> v;
    for (const auto &e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n == "hiscore.jnl" && fs::is_directory(e.path())) {
            for (const auto &j : fs::directory_iterator(e.path()))
                v.push_back("hiscore.jnl/" + j.path().filename().string());
        } else if (n != "hiscore.dat" && n != "SCORES.TXT" && n != "SCORES.ANS") {
            v.push_back(n);
        }
    }
    // A directory is walked in no fixed order, so the names are sorted for a test to compare.
    std::sort(v.begin(), v.end());
    return v;
}

std::string journal(const std::string &dir, const champions::Record &e)
{
    std::string id;
    champions::Journal(dir + "/hiscore.jnl").add(e, id);
    return id;
}

} // namespace storetest
