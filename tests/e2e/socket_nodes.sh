#!/usr/bin/env bash
# The recipe for callers without a BBS: stakora serve behind
# systemd-socket-activate --accept --inetd on a free loopback port, one node
# per telnet connection, two nodes. Two callers at once get nodes 1 and 2
# and user records of their own (never the sysop's 1); a third is told that
# all nodes are busy while the two play on. One hangs up in the middle of a
# game and its node goes to the next caller; that visit's front is killed
# (the node stays taken while its door runs), then its door (the node is
# free again). The first plays a game and answers N; both games reach the
# shared champions table and the visits' folders are removed. Settings the
# drop file cannot take are refused before any node starts.
#   socket_nodes.sh STAKORA
e2e_tools="tmux telnet systemd-socket-activate"
. "$(dirname "$0")/lib.sh"
game=$(realpath "$1")
data=$work/data

# Refusals: a clear message, exit code 1, no node folder.
refused() {
  local want=$1 ; shift
  local out rc=0
  out=$("$game" serve "$@" "$data" 2>&1 </dev/null) || rc=$?
  [ $rc = 1 ] || fail "stakora serve $* exited $rc, want 1"
  [[ $out == *"$want"* ]] || fail "stakora serve $*: \"$out\" does not say \"$want\""
}
printf 'home 127.0.0.1\n' >"$work/boards"
printf 'home localhost\n' >"$work/bad-boards"
printf 'home 127.0.0.1 s3cret\n' >"$work/secret-boards"
refused "--caller must be" $'--caller=Two\r\nLines'
refused "--caller must be" "--caller=A name far longer than the field"
refused "--caller must be" "--caller="
refused "--bbs-name must be" $'--bbs-name=Tab\there'
refused "--minutes must be" "--minutes=0"
refused "--minutes must be" "--minutes=1e3"
refused "unknown option" "--caller-name=X"
refused "--nodes must be" "--nodes=0"
refused "--nodes must be" "--nodes=1000"
refused "--rlogin needs" "--rlogin"
refused "--caller and --rlogin" "--rlogin" "--boards=$work/boards" "--caller=Guest"
refused "line 1: \"localhost\" is not an IP address" "--rlogin" "--boards=$work/bad-boards"
refused "cannot read" "--rlogin" "--boards=$work/none"
refused "which only --rlogin takes" "--telnet" "--boards=$work/secret-boards"
refused "cannot read" "--busy-text=$work/none"
refused "standard input is not a connection"
[ -z "$(ls -A "$data/nodes" 2>/dev/null)" ] || fail "a refused start left a node folder"

# The listener on a free loopback port.
for try in 1 2 3 4 5 6 7 8; do
  pick_port
  systemd-socket-activate --accept --inetd -l "127.0.0.1:$port" \
    "$game" serve --telnet --charset=auto "--bbs-name=Loopback Board" --nodes=2 "$data" >"$work/nodes.log" 2>&1 &
  listener=$!
  background_pids+=($listener)
  listening_or_gone() { file_has "$work/nodes.log" "Listening on" || ! kill -0 "$listener" 2>/dev/null; }
  until_true 10 listening_or_gone || fail "the listener did not start"
  file_has "$work/nodes.log" "Listening on" && break
done
file_has "$work/nodes.log" "Listening on" || fail "no free port found: $(cat "$work/nodes.log")"

start_caller one
start_caller two
for c in one two; do
  wait_screen $c "Initial Level:"
  wait_screen $c "Loopback Board"
done
node_count() { ls -A "$data/nodes" | wc -l; }
[ "$(node_count)" = 2 ] || fail "$(node_count) node folders for two callers"
# The node number of a visit's folder, as its DOOR.SYS has it (line 4).
door_sys_node() { sed -n 4p "$1/DOOR.SYS" | tr -d '\r'; }
numbers=$(for d in "$data"/nodes/*; do door_sys_node "$d"; done | sort | tr '\n' ' ')
[ "$numbers" = "1 2 " ] || fail "the two callers' DOOR.SYS have nodes $numbers, want 1 and 2"
# The user record (line 26): Guest's own, the same for both, never 1.
for d in "$data"/nodes/*; do
  [ "$(sed -n 26p "$d/DOOR.SYS" | tr -d '\r')" = 2 ] || fail "DOOR.SYS of $d has user record $(sed -n 26p "$d/DOOR.SYS"), want 2"
done

# A full house: the third caller is told so and the connection ends.
busy_caller() {
  start_caller "$1"
  wait_screen "$1" "All nodes are busy, please call again later."
  wait_screen "$1" "Connection closed by foreign host"
}
busy_caller three
for c in one two; do shows $c "Initial Level:" || fail "a busy caller disturbed caller $c"; done

# One caller gone in the middle of a game: the door takes it as a lost
# carrier (after some seconds, while the other caller plays) and still
# enters the game.
tm send-keys -t two Enter
wait_screen two "Score:"
tm send-keys -t two Space
scored() { screen_of two | grep -q 'Score: *[1-9]'; }
until_true 10 scored || fail "caller two's drop did not score"
tm kill-session -t two

# Caller two's node is free when its door has seen the hang-up: the next
# caller gets that number (the one caller one's folder does not have).
one_node() { [ "$(node_count)" = 1 ]; }
until_true 15 one_node || fail "caller two's node folder stayed: $(ls "$data/nodes")"
first=$(ls -d "$data"/nodes/*)
freed=$((3 - $(door_sys_node "$first")))
start_caller four
wait_screen four "Initial Level:"
four=$(ls -d "$data"/nodes/node$freed.*) || fail "caller four has no node $freed folder: $(ls "$data/nodes")"
[ "$(door_sys_node "$four")" = $freed ] || fail "caller four's DOOR.SYS has node $(door_sys_node "$four"), want $freed"
# Its front killed: the door plays on and holds the node.
# The fronts are the listener's children, the doors theirs.
door_pid=""
for front in $(ps -o pid= --ppid "$listener"); do
  for p in $(ps -o pid= --ppid "$front"); do
    [ "$(readlink "/proc/$p/cwd")" = "$four" ] && [ "$(readlink "/proc/$p/exe")" = "$game" ] && door_pid=$p
  done
done
[ -n "$door_pid" ] || fail "caller four's door is not running in its folder"
front_pid=$(awk '{ print $4 }' "/proc/$door_pid/stat")
kill -9 "$front_pid"
busy_caller five
shows four "Initial Level:" || fail "caller four's door did not play on"
# Its door killed too: the node is free, and the next visit of that number
# removes the folder left behind.
kill -9 "$door_pid"
# Its lock goes with the process, which a signal ends a moment later.
gone() { local state; state=$(ps -o stat= -p "$1") || return 0; [[ $state == Z* ]]; }
until_true 10 gone "$door_pid" || fail "caller four's door outlived SIGKILL"
start_caller six
wait_screen six "Initial Level:"
[ ! -e "$four" ] || fail "the killed visit's folder was not removed by the next visit of its node"
[ "$(door_sys_node "$data"/nodes/node$freed.*)" = $freed ] || fail "caller six did not get node $freed"
tm kill-session -t six

# One game to its end.
tm send-keys -t one Enter
wait_screen one "Score:"
tm send-keys -t one Space
tm send-keys -t one Escape
wait_screen one "Try Again (y/n)?"
wait_screen one "Guest"
tm send-keys -t one N
wait_screen one "Connection closed by foreign host"

nodes_gone() { [ "$(node_count)" = 0 ]; }
until_true 15 nodes_gone || fail "node folders left: $(ls "$data/nodes")"
# Both games of Guest in the shared table.
champions=$(od -An -v -tu4 -w40 "$data/hiscore.dat" | awk '$1 > 0 { n++ } END { print n + 0 }')
[ "$champions" = 2 ] || fail "the shared hiscore.dat holds $champions games, want 2"
[ "$(head -c 28 "$data/hiscore.dat" | tail -c 20 | tr -d '\000')" = Guest ] || fail "the first champion is not Guest"
file_has "$data/SCORES.TXT" "Guest" || fail "the shared SCORES.TXT does not list Guest"
grep -q "Child .* died with code 0" "$work/nodes.log" || fail "no node ended with exit code 0: $(cat "$work/nodes.log")"
grep -q "Child .* died with code 1" "$work/nodes.log" || fail "the hung-up node did not end with exit code 1: $(cat "$work/nodes.log")"
echo PASS
