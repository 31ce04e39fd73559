#!/usr/bin/env bash
# The caller hangs up in the middle of the visit: the door must end it as a
# lost carrier at once (the line is gone for good, so its carrier watch and
# off-hook wait run ahead of the real clock): exit code 1 and "CARRIER
# LOST!!" on the local screen (the node has no console, so on exit code 1 the platform
# prints the local screen to standard error).
#   telnet_hangup.sh E2E_DOOR DEMO_DIR quit|kill
#     quit: the telnet command "quit" after the escape character
#     kill: the telnet process killed with SIGKILL
. "$(dirname "$0")/lib.sh"
door=$(realpath "$1") demo=$2 how=$3
cp -r "$demo/." "$work/node"

start_node "" "$work/node" "$door"
start_caller caller
wait_screen caller "E2E DOOR READY, hello TELNET"
tm send-keys -t caller -l 'x'
wait_screen caller "<x>"

case "$how" in
  quit) tm send-keys -t caller C-] ; wait_screen caller "telnet>" ; tm send-keys -t caller quit Enter ;;
  kill) kill -9 "$(tm display-message -p -t caller '#{pane_pid}')" ;;
  *) fail "unknown way to hang up: $how" ;;
esac
hung_up=${EPOCHREALTIME/./}

until_true 8 file_exists "$work/node.rc" || fail "the door did not notice the hang-up"
took=$(( (${EPOCHREALTIME/./} - hung_up) / 1000 ))
[ "$(node_rc)" = 1 ] || fail "exit code $(node_rc), want 1 (carrier lost)"
grep -qF "CARRIER LOST!!" "$work/node.err" || fail "no CARRIER LOST!! on the local screen"
grep -qF "<x>" "$work/node.err" || fail "the local screen does not mirror the visit"
[ $took -le 7000 ] || fail "the door took $took ms to end the visit"
echo "PASS ($how: the visit ended $took ms after the hang-up)"
