/*
 * Runs game code on an in-process machine and gives tests a known field to start from. A test
 * passes a body to `onmachine`; within it, `captured` hooks the DOS interrupt and collects the
 * characters printed by a callback. The hook and its target are file-wide variables, so captures
 * cannot be nested: an inner one would save the spy as the old handler, and the spy would then
 * call itself. Field helpers work directly on the game's globals, and the file helpers use a
 * folder tied to the process.
 */
#include "tests/game/game_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "door/link/door.h"
#include "game/stkr.h"
#include "platform/pc.h"
#include "tests/support/inline_machine.h"

namespace gt {

namespace {
std::string *g_sink;
isr_t g_old21;

// The character is taken before the old handler runs, since that handler may change the registers.
// Chaining to it keeps all DOS calls working during a capture.
void dos_spy(REGS *r)
{
    if (g_sink && r->h.ah == DOS_CHAR_OUT)
        g_sink->push_back(static_cast<char>(r->h.dl));
    g_old21(r);
}
} // namespace

void onmachine(const std::function<void()> &body) { onmachine({}, body); }

void onmachine(const std::vector<pc::ScriptStep> &script, const std::function<void()> &body)
{
    pc::MachineConfig cfg = scenario::inline_config();
    cfg.script = script;
    int code = scenario::run_inline(cfg, [&] {
        body();
        return 0;
    });
    // ASSERT_EQ returns from this function only, so the calling test carries on after a failure.
    ASSERT_EQ(code, 0);
}

std::string captured(const std::function<void()> &f)
{
    std::string out;
    int old_display = display;
    display = 1;
    // The old vector must be stored before the spy is installed, because the spy calls it on every
    // interrupt.
    g_old21 = getvect(INT_DOS);
    setvect(INT_DOS, dos_spy);
    g_sink = &out;
    f();
    g_sink = nullptr;
    setvect(INT_DOS, g_old21);
    display = old_display;
    return out;
}

void newfield()
{
    mkxblktab();
    setclrs();
    for (auto &r : field)
        for (int &c : r)
            c = 0;
    // Row `xblkrows` is the floor; its non-zero cells count as occupied.
    for (int &c : field[xblkrows])
        c = 1;
    score = 0;
    rclr = 0;
    lvl = 0;
    hgt = 0;
    bns = 0;
    dropped = 0;
    tdel = tdeltab[0];
    rndstate = 1;
    ch = '\xDB';
    curr_color = 12;
}

void setrows(int bottom, std::initializer_list<const char *> rows)
{
    // With bottom 20 and three strings, the first goes to row 18 and the last to row 20. Each
    // string needs at least `blkcols` characters.
    int r = bottom - static_cast<int>(rows.size()) + 1;
    for (const char *pic : rows) {
        for (int c = 0; c < blkcols; c++)
            field[r][c] = pic[c] == '#' ? 9 : 0;
        r++;
    }
}

std::string rowtext(int r)
{
    std::string s;
    for (int c = 0; c < blkcols; c++)
        s += field[r][c] ? '#' : '.';
    return s;
}

std::string scratchdir()
{
    // Short, so that paths into it fit the game's 80-byte path fields.
    struct Root {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("stkr-" + std::to_string(::getpid()));
        ~Root() { std::filesystem::remove_all(path); }
    };
    // Being static, the root is destroyed at normal program exit, which removes every numbered
    // folder below it.
    static Root root;
    static int serial;
    std::filesystem::path dir = root.path / std::to_string(++serial);
    // Clears what an earlier process with the same id may have left behind.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// A file that cannot be opened reads as an empty string, so a test cannot tell it from an empty
// file.
std::string readfile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writefile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace gt
