#!/usr/bin/env bash
# The built game with --charset1=auto on a listen line, the telnet client in
# a UTF-8 terminal (tmux) as the caller: its terminal type picks UTF-8, so
# the caller sees the box lines and blocks as their glyphs, the sysop's
# console shows them as before, and a cursor key on the options screen
# changes nothing before Esc leaves it.
#   telnet_utf8.sh STAKORA DEMO_DIR
export LC_ALL=C.UTF-8
. "$(dirname "$0")/lib.sh"
game=$(realpath "$1") demo=$2
cp -r "$demo/." "$work/node"

start_node node "$work/node" "$game" --charset1=auto
start_caller caller
wait_screen caller "Initial Level:"
wait_screen node "Initial Level:"
# The options box and the blocks: CP437 DAh, C4h, B3h and DBh as the
# caller's terminal draws them.
wait_screen caller "┌──────"
screen_of caller | grep -q "│ Initial Level:" || fail "no box line on the caller's screen"
screen_of caller | grep -q "████" || fail "no blocks on the caller's screen"
screen_of node | grep -q "┌──────" || fail "the sysop's console lost its box lines"

tm send-keys -t caller Up Down Left Right
tm send-keys -t caller Escape
wait_screen caller "Try Again (y/n)?"
screen_of caller | grep -q "Score:" && fail "a cursor key started the game"
tm send-keys -t caller N
until_true 10 file_exists "$work/node.rc" || fail "the game did not end after N"
[ "$(node_rc)" = 0 ] || fail "exit code $(node_rc), want 0"
echo PASS
