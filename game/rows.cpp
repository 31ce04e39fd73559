// Full rows: removal from the top down, row points, multiple clears, levels.
#include "game/stkr.h"

#include "ankit/ankit.h"
#include "door/link/door.h"

static void additem(int points)
{
    score += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(points)));
}

// Rows -2..2 around the pivot, top first: removing a row moves only the rows
// above it, which are already tested, so every full row is found at its
// index at landing time.
void checkrows()
{
    int n = 0;
    for (int r = -2; r <= 2; r++)
        if (checkrow(r))
            n++;
    if (n > 1)
        additem(lvl * bnsrmul * n + hgt + bns);
}

int checkrow(int r)
{
    int y = row + r;
    if (y < 0 || y >= xblkrows)
        return 0;
    int full = field[y][0];
    for (int c = 1; c < blkcols; c++)
        full &= field[y][c];
    if (full == 0)
        return 0;

    rclr++;
    if (lvl < maxlvl && rclr == (lvl + 1) * rplvl) {
        lvl++;
        tdel = tdeltab[lvl];
    }
    additem(lvl * bnsrclr * y + hgt + bns);

    // Sink the rows above, redrawing only the cells that change.
    char two[3] = {ch, ch, 0};
    for (int n = y; n >= 1; n--)
        for (int c = blkcols - 1; c >= 0; c--) {
            int v = field[n - 1][c];
            if (field[n][c] == v)
                continue;
            field[n][c] = v;
            forecolor(v);
            cup(n, colmin + 2 * c);
            s_putstd(v ? two : "  ");
        }
    for (int c = 0; c < blkcols; c++)
        field[0][c] = 0;
    return full;
}
