#!/usr/bin/env bash
# A door server for linking boards: stakora serve --rlogin behind
# systemd-socket-activate on loopback, one node. A real rlogin client plays
# a game under the name it sent; the client user (with --log-client-user)
# and the caller are in the log, the terminal type picked UTF-8. While that
# node is taken a second board hears that all nodes are busy. Handshakes over a socket from
# the script: names the drop file cannot hold and broken handshakes are
# refused with byte 1 and a line; a board not in the boards file (here with
# an IPv6 address) is refused at once, before it sends anything; one in it
# is taken, plays and is logged by its name, without the client user.
#   rlogin_nodes.sh STAKORA
e2e_tools="tmux systemd-socket-activate rsh-redone-rlogin"
. "$(dirname "$0")/lib.sh"
game=$(realpath "$1")
data=$work/data
log=$work/door.log

# listen NAME NODE-OPTIONS... -- LISTEN-ADDRESSES...: a listener on free
# ports (one per address, "HOST:" gets the port); sets $port (the first).
listen() {
  local name=$1 ; shift
  local opts=() hosts=() try
  while [ "$1" != -- ]; do opts+=("$1"); shift; done
  shift
  hosts=("$@")
  for try in 1 2 3 4 5 6 7 8; do
    pick_port
    local ls=() h
    for h in "${hosts[@]}"; do ls+=(-l "$h$port"); done
    systemd-socket-activate --accept --inetd "${ls[@]}" \
      "$game" serve --rlogin "${opts[@]}" "--log=$log" "$data" >"$work/$name.log" 2>&1 &
    local pid=$!
    background_pids+=($pid)
    listening_or_gone() { [ "$(grep -c "Listening on" "$work/$name.log" 2>/dev/null)" = ${#hosts[@]} ] || ! kill -0 "$pid" 2>/dev/null; }
    until_true 10 listening_or_gone || fail "the $name listener did not start"
    kill -0 "$pid" 2>/dev/null && return 0
  done
  fail "no free port found: $(cat "$work/$name.log")"
}

# handshake HOST PORT BYTES: sends BYTES (a printf format) as a board
# would and prints the answer (as cat -v shows it: NUL ^@, byte 1 ^A, CR ^M)
# up to the end of the connection or 200 bytes.
handshake() {
  exec 3<>"/dev/tcp/$1/$2" || fail "cannot connect to $1 port $2"
  printf "$3" >&3
  timeout 10 head -c 200 <&3 | cat -v
  exec 3<&-
}
answered() { # BYTES WANT
  local got
  got=$(handshake 127.0.0.1 "$port" "$1")
  [[ $got == "$2"* ]] || fail "the handshake \"$1\" was answered \"$got\", want \"$2...\""
}

printf 'main 127.0.0.1\n' >"$work/main-boards"
listen main "--boards=$work/main-boards" --nodes=1 --log-client-user -- 127.0.0.1:

# Refusals, before any node is taken.
answered '\0board\0\0xterm/38400\0' "^ANo caller name came"
answered '\0board\0   \0xterm/38400\0' "^ANo caller name came"
answered '\0board\0Two\r\nLines\0xterm/38400\0' "^AThe caller name holds characters"
answered '\0board\0A name far longer than the field\0xterm\0' "^AThe caller name is longer than 25"
answered 'board\0Alice\0xterm\0' "^AThe rlogin handshake was not understood."
answered "\\0$(printf 'b%.0s' {1..100})\\0Alice\\0xterm\\0" "^AThe rlogin handshake was not understood."
[ -z "$(ls -A "$data/nodes")" ] || fail "a refused call left a node folder"
grep -q ' serve\[[0-9]*\] caller=Two??Lines event=refused cause=bad-name from=127.0.0.1 board=main client_user=board$' "$log" ||
  fail "the log does not show the refused name as harmless text: $(cat "$log")"

# A real rlogin client: its user name is the client user, -l the caller.
session alice "TERM=xterm exec rsh-redone-rlogin -p $port -l 'Alice Liddell' 127.0.0.1"
wait_screen alice "Initial Level:"
# UTF-8 for an xterm: the box corner as the line character.
wait_screen alice "┌──"
file_has "$log" "node=1 caller=\"Alice Liddell\" event=rlogin from=127.0.0.1 board=main client_user=$(id -un) terminal=xterm/" ||
  fail "the log does not name the board and the caller: $(cat "$log")"
[ "$(sed -n 10p "$data"/nodes/node1.*/DOOR.SYS)" = $'Alice Liddell\r' ] || fail "DOOR.SYS does not hold the caller's name"
[ "$(sed -n 26p "$data"/nodes/node1.*/DOOR.SYS)" = $'2\r' ] || fail "DOOR.SYS does not hold the caller's own user record"

# The one node is taken: the board is told, after the handshake's NUL.
answered '\0board\0Bob\0xterm\0' "^@All nodes are busy, please call again later.^M"

tm send-keys -t alice Enter
wait_screen alice "Score:"
tm send-keys -t alice Space
tm send-keys -t alice Escape
wait_screen alice "Try Again (y/n)?"
wait_screen alice "Alice Liddell"
tm send-keys -t alice N
closed() { ! tm list-panes -t alice -F '#{pane_dead}' | grep -q 0; }
until_true 10 closed || fail "the rlogin client did not end with the visit"
nodes_gone() { [ -z "$(ls -A "$data/nodes")" ]; }
until_true 10 nodes_gone || fail "the visit's folder was left"
[ "$(head -c 28 "$data/hiscore.dat" | tail -c 20 | tr -d '\000')" = "Alice Liddell" ] ||
  fail "the champion is not the rlogin caller"

# The boards file; over IPv6 where the host has it.
printf '# linking boards\nfar-away 192.0.2.7,198.51.100.1\n  this-host  ::1  # over IPv6\n' >"$work/boards"
hosts=(127.0.0.1:)
ipv6=0
if { exec 4<>/dev/tcp/::1/1; } 2>&1 | grep -q refused; then ipv6=1 hosts+=("[::1]:"); fi
# A handshake deadline far beyond the waits below: a refusal "at once" is
# not one at the deadline.
listen boards "--boards=$work/boards" --handshake-seconds=60 -- "${hosts[@]}"
answered '\0board\0Carol\0xterm\0' "^AThis door server takes calls from its linking boards only."
# A stranger that sends nothing is refused at once.
exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "cannot connect to port $port"
IFS= read -r -d $'\r' -t 20 said <&3 || fail "a silent stranger was not refused before the handshake's deadline"
exec 3<&-
[ "$said" = $'\1This door server takes calls from its linking boards only.' ] || fail "a silent stranger read \"$said\""
if [ $ipv6 = 1 ]; then
  # After the handshake the line is the door's: the options screen, and
  # Enter starts a game.
  exec 3<>/dev/tcp/::1/$port || fail "cannot connect over IPv6"
  printf '\0board\0Carol\0ansi\0' >&3
  IFS= read -r -n 1 -d '' -t 10 first <&3 && [ -z "$first" ] || fail "the allowed IPv6 board got no NUL first"
  seen=""
  # The door's output up to TEXT [then TEXT2], a byte at a time; what came
  # is looked at once, then after each byte that can end the text.
  read_until() {
    local last=${2:-$1} byte
    last=${last: -1}
    byte=$last
    until [[ $byte == "$last" && $seen == *"$1"* && ${seen##*"$1"} == *"${2-}"* ]]; do
      IFS= read -r -d '' -n 1 -t 10 byte <&3 ||
        fail "no \"$1${2-}\" for the IPv6 board: $(printf %s "$seen" | cat -v | tail -c 300)"
      seen+=$byte
    done
  }
  # "ansi" says nothing of the charset: the door server asks for the
  # cursor's place, and a terminal that shows each byte answers column 4.
  read_until $'\e[6n'
  printf '\e[1;4R' >&3
  # The options screen ends with the level field's marker.
  read_until "Initial Level:"
  read_until "J   K   L" ">"
  printf '\r' >&3
  read_until "Score:"
  exec 3<&-
  file_has "$log" 'node=1 caller=Carol event=rlogin from=0:0:0:0:0:0:0:1 board=this-host terminal=ansi' ||
    fail "the log does not show the IPv6 board by its name: $(cat "$log")"
  # That board has hung up: its visit ends and its folder goes.
  until_true 20 nodes_gone || fail "the IPv6 board's visit did not end"
fi
# Without --log-client-user the client user (a password, for some boards)
# is in no note.
grep -q ' event=refused cause=stranger from=127.0.0.1$' "$log" || fail "the stranger's refusal is not noted: $(cat "$log")"
! grep 'caller=Carol' "$log" | grep -q 'client_user\|board=board' || fail "the client user was logged: $(cat "$log")"
echo PASS
