#!/usr/bin/env bash
# The built game on a copy of the demo folder, its COM1 a listen line, with
# the curses console under tmux and the telnet client as the caller: the
# options screen reaches the caller, Esc leaves it, the champions screen
# shows the table already in hiscore.dat, N ends the visit with exit code 0,
# both bulletins are written from that table and hiscore.dat, with nothing
# new in it, is left as it was.
#   telnet_game.sh STAKORA DEMO_DIR
. "$(dirname "$0")/lib.sh"
game=$(realpath "$1") demo=$2
cp -r "$demo/." "$work/node"
rm -f "$work/node/hiscore.dat" "$work/node/SCORES.TXT" "$work/node/SCORES.ANS"

# One champion: 4321 points, 7 rows, level 3, "SEEDED CHAMP", 01/02/2026,
# as 40 little-endian bytes.
seed() {
  printf '\341\020\000\000\007\000\003\000'
  printf 'SEEDED CHAMP\000\000\000\000\000\000\000\000'
  printf '01/02/2026\000\000'
}
seed >"$work/node/hiscore.dat"
[ "$(stat -c %s "$work/node/hiscore.dat")" = 40 ] || fail "the seed record is not 40 bytes"

start_node node "$work/node" "$game"
start_caller caller
wait_screen caller "Initial Level:"
wait_screen caller "Esc - Quit"
wait_screen node "Initial Level:"

tm send-keys -t caller Escape
wait_screen caller "Try Again (y/n)?"
wait_screen caller "SEEDED CHAMP"
tm send-keys -t caller N
until_true 10 file_exists "$work/node.rc" || fail "the game did not end after N"
[ "$(node_rc)" = 0 ] || fail "exit code $(node_rc), want 0"
wait_screen caller "Connection closed by foreign host"

# Nothing new was played: hiscore.dat is left exactly as it was.
cmp -s <(seed) "$work/node/hiscore.dat" || fail "hiscore.dat changed without a new entry"
for f in SCORES.TXT SCORES.ANS; do
  file_has "$work/node/$f" "SEEDED CHAMP" || fail "$f does not list the champion"
  file_has "$work/node/$f" "4321" || fail "$f does not show the score"
done
file_has "$work/node/SCORES.TXT" "Stakora Score Board" || fail "SCORES.TXT has no heading"
head -c 1 "$work/node/SCORES.ANS" | grep -q $'\033' || fail "SCORES.ANS does not start with an escape sequence"
echo PASS
