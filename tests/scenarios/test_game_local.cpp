// Whole games at the local keyboard.
#include <gtest/gtest.h>

#include "tests/scenarios/game_nodes.h"

namespace {

using namespace node;

// Esc drops the falling piece for its points, 5 x (22 - 1) = 105 from row 1, but does not plant
// it, so no row can be cleared.
TEST(LocalGame, EscAtTheFirstPieceScores105AtLevel5)
{
    std::string dir = make();
    // Each step waits for its prompt before typing, so the order of the steps is the order of the
    // screens.
    scenario::Result r = scenario::run(game(dir, {"local"},
                                            {
                                                keys_when("Please enter", "Ann Player\r"),
                                                key_word_when("Initial Level", KEY_ENTER),
                                                key_word_when("Score:", KEY_ESC),
                                                keys_when("Try Again", "n"),
                                            }));
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text << r.screen;
    std::vector<Champion> table = saved_champions(dir);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].score, 105u);
    EXPECT_EQ(table[0].level, 5);
    EXPECT_EQ(table[0].rows, 0);
    EXPECT_EQ(table[0].name, "ANN PLAYER");
    EXPECT_EQ(table[0].date, "12/22/2026");
    EXPECT_EQ(file(dir + "/hiscore.dat").size(), 80u);
    // The columns are place, score, level, rows and name.
    EXPECT_NE(file(dir + "/SCORES.TXT").find("        1     105   5     0  ANN PLAYER"),
              std::string::npos);
    // The same entry placed by cursor moves: the score right-aligned in eight columns from column
    // 14, the level in two from column 26.
    EXPECT_NE(file(dir + "/SCORES.ANS").find("\x1b[7;14H     105\x1b[7;26H 5"), std::string::npos);
    EXPECT_EQ(r.caller, ""); // nobody on the line
    EXPECT_NE(r.screen.find("Returning to system"), std::string::npos) << r.screen;
}

} // namespace
