#!/usr/bin/env bash
# The web recipe on loopback: stakora serve behind systemd-socket-activate
# (one node per connection, on a Unix socket), websockify serving the page
# as web/build.mjs builds it and bridging each WebSocket to that socket, and
# headless Chromium as the callers (web_game.mjs: a throttled load, a
# phone's game by touch while a desktop page finds every node busy, the
# desktop's game to its end, a game with websockify stopped in it and
# started again, then "Play again" with the listener stopped). Afterwards
# the visit's folder is gone and the shared champions table and bulletins
# hold the game.
#   web_game.sh STAKORA [SHOTS]      with SHOTS, PNGs of the screens go there
# Skipped (exit code 77) when chromium, websockify, systemd-socket-activate,
# node or web/node_modules (npm ci in web/, with esbuild) are missing, or chromium does
# not start.
e2e_tools="chromium websockify systemd-socket-activate node"
. "$(dirname "$0")/lib.sh"
game=$(realpath "$1") shots=${2:-}
top=$(cd "$(dirname "$0")/../.." && pwd)
[ -f "$top/web/node_modules/@xterm/xterm/lib/xterm.js" ] && [ -d "$top/web/node_modules/esbuild" ] ||
  { echo "SKIP: xterm.js or esbuild is not installed (npm ci in web/; bash scripts/test.sh does it)"; exit 77; }

# The page as it is served: built from the sources into the test's folder.
node "$top/web/build.mjs" "$work/web" >"$work/build.log" 2>&1 || fail "the page did not build: $(cat "$work/build.log")"

caller="Web Guest"
data=$work/data
mkdir -p "$data"

# Nodes: one per connection on a Unix socket that only websockify uses,
# one node at a time; the sysop's busy text says nothing the page knows.
printf 'The house is full tonight.\n' >"$work/busy.txt"
systemd-socket-activate --accept --inetd -l "$work/nodes.sock" \
  "$game" serve --charset=utf8 "--caller=$caller" --nodes=1 "--busy-text=$work/busy.txt" "$data" \
  >"$work/nodes.log" 2>&1 &
listener=$!
background_pids+=($listener)
until_true 10 file_has "$work/nodes.log" "Listening on" || fail "the node listener did not start: $(cat "$work/nodes.log")"

# The page on a free loopback port: our websockify listens there, or it
# stops because the port is taken and another one is tried.
started_or_gone() { listens "$ws_pid" "$port" || ! kill -0 "$ws_pid" 2>/dev/null; }
for try in 1 2 3 4 5 6 7 8; do
  pick_port
  # In a process group of its own, so that the browser's test can stop it
  # with its children (the connections) as a server going down.
  setsid websockify --web="$work/web" "127.0.0.1:$port" --unix-target="$work/nodes.sock" >"$work/websockify.log" 2>&1 &
  ws_pid=$!
  disown $ws_pid # the browser's test may stop it: no notice of that from bash
  background_pids+=($ws_pid)
  until_true 10 started_or_gone || fail "websockify did not start: $(cat "$work/websockify.log")"
  kill -0 "$ws_pid" 2>/dev/null && break
  grep -q "Address already in use" "$work/websockify.log" || fail "websockify stopped: $(cat "$work/websockify.log")"
done
kill -0 "$ws_pid" 2>/dev/null || fail "no free port found"
serves_page || fail "websockify does not serve the page: $(cat "$work/websockify.log")"

[ -z "$shots" ] || mkdir -p "$shots"
rc=0
node "$top/tests/e2e/web_game.mjs" "$(command -v chromium)" "http://127.0.0.1:$port/" "$data" "$caller" "$listener" \
  "$ws_pid" "websockify --web=$work/web 127.0.0.1:$port --unix-target=$work/nodes.sock" "$shots" || rc=$?
[ $rc = 77 ] && exit 77
[ $rc = 0 ] || fail "the browser's caller did not get through (nodes: $(tail -5 "$work/nodes.log"))"

# The node's front has finished: its folder is removed.
nodes_left() { [ -z "$(ls -A "$data/nodes")" ]; }
until_true 10 nodes_left || fail "the visit's folder was left: $(ls "$data/nodes")"
for f in SCORES.TXT SCORES.ANS; do
  file_has "$data/$f" "$caller" || fail "the shared $f does not list the caller"
done
echo PASS
