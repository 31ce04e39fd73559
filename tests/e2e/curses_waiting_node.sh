#!/usr/bin/env bash
# A node with the curses console that waits for its caller leaves the
# sysop's terminal as it was meanwhile (main screen, the usual modes), so
# Ctrl-C at the terminal stops the wait: exit code 1, a note saying why, and
# the terminal modes as before.
#   curses_waiting_node.sh E2E_DOOR DEMO_DIR
. "$(dirname "$0")/lib.sh"
door=$(realpath "$1") demo=$2
cp -r "$demo/." "$work/node"

# The terminal modes before and after the node, around its exit code.
cat >"$work/modes.sh" <<EOF
stty -g >"$work/before"
"\$@"
rc=\$?
stty -g >"$work/after"
exit \$rc
EOF

start_node node "$work/node" bash "$work/modes.sh" "$door"
# The console's screen would be the alternate one. What the node wrote to
# its terminal before it said it waits is on the screen once a mark written
# to the same terminal after that is.
printf 'E2E MARK' >"$(tm display -p -t node '#{pane_tty}')"
wait_screen node "E2E MARK"
[ "$(tm display -p -t node '#{alternate_on}')" = 0 ] || fail "the console took the terminal before a caller came"

tm send-keys -t node C-c
until_true 10 file_exists "$work/node.rc" || fail "Ctrl-C did not stop the waiting node"
[ "$(node_rc)" = 1 ] || fail "exit code $(node_rc), want 1"
grep -qF "no caller: stopped by a signal" "$work/node.err" || fail "no note why the node stopped"
until_true 5 file_exists "$work/after" || fail "the terminal modes were not read after the node"
cmp -s "$work/before" "$work/after" || fail "terminal modes changed: $(cat "$work/before") -> $(cat "$work/after")"
echo PASS
