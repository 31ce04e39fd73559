# Helpers for the end-to-end runs: a private tmux server, a scratch folder,
# waits with deadlines, and a node on a free loopback port. Sourced by the
# e2e scripts; everything they start is ended on the way out. A script that
# needs other tools than tmux and telnet sets e2e_tools before sourcing.
set -u

for tool in ${e2e_tools-tmux telnet}; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

tmux_socket="stkr-e2e-$$"
work=$(mktemp -d /tmp/stkr-e2e.XXXXXX)
background_pids=()

# Panes stay when their program ends, so that its last screen can be read.
echo "set -g remain-on-exit on" >"$work/tmux.conf"
tm() { tmux -L "$tmux_socket" -f "$work/tmux.conf" "$@"; }

cleanup() {
  tm kill-server 2>/dev/null
  local i
  # Newest first: the node before the shell that waits for it.
  for ((i = ${#background_pids[@]} - 1; i >= 0; i--)); do kill -9 "${background_pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

screen_of() { tm capture-pane -p -t "$1" 2>/dev/null; }

fail() {
  echo "FAIL: $*" >&2
  local s
  for s in $(tm list-sessions -F '#S' 2>/dev/null); do
    echo "---- screen of $s" >&2
    screen_of "$s" >&2
  done
  if [ -f "$work/node.err" ]; then
    echo "---- node's standard error" >&2
    cat "$work/node.err" >&2
  fi
  exit 1
}

# A detached 80 x 25 session running a command (run by sh -c).
session() { tm new-session -d -s "$1" -x 80 -y 25 "$2"; }

# until_true SECONDS COMMAND...: runs COMMAND until it succeeds, every 10 ms
# at first (most events are that near), then every 50 ms.
until_true() {
  local deadline=$((SECONDS + $1)) tries=0 ; shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    if ((tries++ < 10)); then sleep 0.01; else sleep 0.05; fi
  done
}

shows() { screen_of "$1" | grep -qF -- "$2"; }
# wait_screen SESSION TEXT [SECONDS]
wait_screen() { until_true "${3:-10}" shows "$1" "$2" || fail "no \"$2\" on $1's screen"; }
file_has() { [ -f "$1" ] && grep -qF -- "$2" "$1"; }
file_exists() { [ -s "$1" ]; }

# pick_port: sets $port to a random loopback port below the kernel's range
# for the local ends of outgoing connections, so that no client's end takes
# it between a listener's stop and its start again. A port another test
# listens on is the caller's to notice and try again.
pick_port() {
  local low rest
  read -r low rest </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || low=32768
  [ "$low" -gt 12000 ] 2>/dev/null || low=32768
  port=$((10000 + RANDOM % (low - 10000)))
}

# listens PID PORT: the process PID has a listening TCP socket on PORT, as
# /proc shows its sockets (no connection to a port that may be another
# test's).
listens() {
  local hex inode fd
  printf -v hex '%04X' "$2"
  for inode in $(awk -v p=":$hex" '$2 ~ p "$" && $4 == "0A" { print $10 }' /proc/net/tcp /proc/net/tcp6 2>/dev/null); do
    for fd in /proc/"$1"/fd/*; do
      [ "$(readlink "$fd" 2>/dev/null)" = "socket:[$inode]" ] && return 0
    done
  done
  return 1
}

# serves_page: the page built from web/ answers on $port.
serves_page() {
  { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null || return 1
  printf 'GET /index.html HTTP/1.0\r\n\r\n' >&3
  local page
  page=$(timeout 10 cat <&3)
  exec 3<&-
  [[ $page == *stakora.min.js* ]]
}

# The node's first word on its port: it listens, or the port is taken.
listening_or_refused() {
  file_has "$work/node.err" "waiting for a caller" || file_has "$work/node.err" "cannot listen"
}

# start_node SESSION-OR-"" DIR COMMAND...: starts the node in DIR with COM1
# listening on a free loopback port (another one is tried when the port is
# taken), either in a tmux session (curses console) or in the background
# without a console. Sets $port; the exit code lands in $work/node.rc and
# standard error in $work/node.err.
start_node() {
  local where=$1 dir=$2 ; shift 2
  local try cmd
  for try in 1 2 3 4 5 6 7 8; do
    pick_port
    rm -f "$work/node.rc" "$work/node.err"
    if [ -n "$where" ]; then
      printf -v cmd '%q ' "$@"
      session "$where" "cd $(printf %q "$dir") && $cmd --com1=listen:127.0.0.1:$port 2>$work/node.err; echo \$? >$work/node.rc"
    else
      rm -f "$work/node.pid"
      ( cd "$dir" || exit
        "$@" --com1=listen:127.0.0.1:$port --console=none 2>"$work/node.err" &
        echo $! >"$work/node.pid"
        wait $!
        echo $? >"$work/node.rc" ) &
      background_pids+=($!)
      until_true 5 file_exists "$work/node.pid" || fail "the node did not start"
      background_pids+=("$(cat "$work/node.pid")")
    fi
    until_true 10 listening_or_refused
    file_has "$work/node.err" "waiting for a caller" && return 0
    file_has "$work/node.err" "cannot listen" || fail "the node did not start"
    [ -n "$where" ] && tm kill-session -t "$where" 2>/dev/null
  done
  fail "no free port found"
}

# The telnet client in its own session, as the pane's process.
start_caller() { session "$1" "exec telnet 127.0.0.1 $port"; }

node_rc() { cat "$work/node.rc"; }
