#!/usr/bin/env bash
# Keys typed in the telnet client reach the door, and the door's answers
# reach both the telnet screen and the node's curses console; q ends the
# visit normally (exit code 0) and telnet sees the line close.
#   telnet_keys.sh E2E_DOOR DEMO_DIR
. "$(dirname "$0")/lib.sh"
door=$(realpath "$1") demo=$2
cp -r "$demo/." "$work/node"

start_node node "$work/node" "$door"
start_caller caller
wait_screen caller "E2E DOOR READY, hello TELNET"
wait_screen node "E2E DOOR READY, hello TELNET"

tm send-keys -t caller -l 'Ab9'
wait_screen caller "<A><b><9>"
wait_screen node "<A><b><9>"

tm send-keys -t caller q
until_true 10 file_exists "$work/node.rc" || fail "the door did not end after q"
[ "$(node_rc)" = 0 ] || fail "exit code $(node_rc), want 0"
wait_screen caller "E2E DOOR BYE"
wait_screen caller "Connection closed by foreign host"
echo PASS
