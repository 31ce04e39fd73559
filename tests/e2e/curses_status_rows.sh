#!/usr/bin/env bash
# The node's curses console on a real terminal (tmux, 80 x 25) while the
# door's output scrolls: rows 1 to 23 scroll, and the status rows 24 and 25
# stay as the door drew them, text and colours, however often the window
# scrolls; the cursor stays in the window.
#   curses_status_rows.sh E2E_DOOR DEMO_DIR
. "$(dirname "$0")/lib.sh"
door=$(realpath "$1") demo=$2
cp -r "$demo/." "$work/node"

start_node node "$work/node" "$door"
start_caller caller
wait_screen node "E2E DOOR READY, hello TELNET"
wait_screen node "ALT-H=Help"

# Rows 24 and 25 as the terminal shows them, colours included; the clocks on
# row 24 may move on a minute meanwhile.
status_rows() { tm capture-pane -p -e -t node -S 23 -E 24 | sed -E 's/[0-9]{2}:[0-9]{2}/HH:MM/g'; }
window_rows() { tm capture-pane -p -t node -S 0 -E 22; }
before=$(status_rows)
grep -qF "TELNET CALLER" <<<"$before" || fail "row 24 does not show the caller: $before"

# Thirty lines into a window of 23 rows, twice: the window holds the last 23.
# Between the rounds an x marks the last row, so that the second round shows
# only once its own lines have scrolled the first ones away.
want=$(for i in $(seq 8 30); do printf 'LINE %02d\n' "$i"; done)
for round in 1 2; do
  if [ "$round" = 2 ]; then
    tm send-keys -t caller x
    wait_screen node "LINE 30<x>"
  fi
  tm send-keys -t caller L
  until_true 10 eval '[ "$(window_rows)" = "$want" ]' ||
    fail "round $round: rows 1-23 are not LINE 08 to LINE 30"
  [ "$(status_rows)" = "$before" ] || fail "round $round: the status rows changed:
$(status_rows)
---- they were
$before"
  [ "$(tm display -p -t node '#{cursor_y},#{cursor_x}')" = "22,7" ] ||
    fail "round $round: cursor at $(tm display -p -t node '#{cursor_y},#{cursor_x}'), want row 23 after LINE 30"
done

tm send-keys -t caller q
until_true 10 file_exists "$work/node.rc" || fail "the door did not end after q"
[ "$(node_rc)" = 0 ] || fail "exit code $(node_rc), want 0"
echo PASS
