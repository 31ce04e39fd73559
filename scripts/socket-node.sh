#!/usr/bin/env bash
# One Stakora node for one connection handed over on standard input, as
# systemd gives it to a service of a socket with Accept=yes and
# StandardInput=socket (and inetd, and systemd-socket-activate --accept
# --inetd). Takes a free node number, makes a folder for the visit under
# DATA/nodes with stkr.cfg, a DOOR.SYS and links to the champions table and
# the two bulletins, which stay in DATA and are shared by every node; runs
# the door on descriptor 0, removes the folder and exits with the door's
# exit code.
#   socket-node.sh [OPTIONS] DATA
#   --telnet          the connection is a telnet client (the door negotiates)
#   --rlogin          the connection is a board linking to this door server:
#                     the rlogin handshake names the caller (1 to 25
#                     printable characters) and the terminal; needs --allow
#                     or --allow-file
#   --allow=ADDR,...  boards that may link over rlogin, by IP address
#   --allow-file=FILE the same, one a line: ADDRESS [NAME], the name for
#                     the log (# starts a comment)
#   --log-client-user the rlogin client user in the notes as it came (some
#                     boards send a password there: off by default)
#   --nodes=N         nodes 1 to N, one per visit (default: 255); a caller
#                     beyond them is told that all nodes are busy
#   --charset=CS      passed to the door as --charset1=CS (rlogin: auto)
#   --bbs-name=TEXT   the name on the options screen (default: Stakora)
#   --caller=NAME     the name every caller plays under (default: Guest;
#                     not with --rlogin)
#   --minutes=N       minutes per visit (default: 60)
#   --log=FILE        the door's log (--log of the door), where this script
#                     also notes each rlogin call, refusal and full house
#   STAKORA           the program (default: build/stakora of this repository)
# Exit codes: the door's; 0 when all nodes were busy; 1 for a refused call
# or a wrong setting. What the caller sends reaches the drop file only as an
# rlogin caller name that passed the checks above.
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
stakora=${STAKORA:-$top/build/stakora}

die() { echo "socket-node.sh: $*" >&2; exit 1; }
# The drop file and stkr.cfg are line formats: printable ASCII of bounded
# length, nothing that could start a new line.
printable() { [[ $1 =~ ^[[:print:]]+$ ]]; }
# A value for a note, as the door's log writes them: in double quotes (with
# \ and " escaped) when it is empty or holds a blank, a quote, = or \.
quoted() {
  local v=$1
  if [[ -n $v && $v != *[\ \"=\\]* ]]; then
    printf '%s' "$v"
    return
  fi
  v=${v//\\/\\\\}
  printf '"%s"' "${v//\"/\\\"}"
}
# note KEY=VALUE...: a line on standard error (the journal) and in --log,
# stamped as the door's log lines are.
note() {
  local text
  text="$(date +%Y-%m-%dT%H:%M:%S.%3N%:z) socket-node[$$] $*"
  echo "$text" >&2
  [ -z "$log" ] || echo "$text" >>"$log" 2>/dev/null || true
}
# take_node DIR N: the lowest free node number into $node_number; its lock
# (a lock file per node, flock'd) stays held on the open descriptor, which
# the door inherits, so a visit that dies frees its node. False when all N
# are taken.
take_node() {
  local n
  for ((n = 1; n <= $2; n++)); do
    exec {node_lock}>>"$1/node$n.lock" || die "cannot open $1/node$n.lock"
    if flock -n "$node_lock"; then
      node_number=$n
      return 0
    fi
    exec {node_lock}>&-
  done
  return 1
}
. "$top/scripts/rlogin-front.sh"

line=fd:0
mode=raw
charset=""
bbs_name=Stakora
caller=Guest
caller_given=0
minutes=60
nodes=255
log=""
allow=() allow_names=()
log_client_user=0
data=""
while [ $# -gt 0 ]; do
  case "$1" in
    --telnet) line=fd:0,telnet mode=telnet ;;
    --rlogin) line=fd:0 mode=rlogin ;;
    --allow=*)
      IFS=, read -r -a more <<<"${1#*=}"
      for a in ${more[@]+"${more[@]}"}; do allow+=("$a") allow_names+=(""); done ;;
    --allow-file=*) read_allow_file "${1#*=}" ;;
    --nodes=*) nodes=${1#*=} ;;
    --charset=*) charset=${1#*=} ;;
    --bbs-name=*) bbs_name=${1#*=} ;;
    --caller=*) caller=${1#*=} caller_given=1 ;;
    --minutes=*) minutes=${1#*=} ;;
    --log=*) log=${1#*=} ;;
    --log-client-user) log_client_user=1 ;;
    -h|--help) sed -n '2,33p' "$0"; exit 0 ;;
    -*) die "unknown option '$1' (see --help)" ;;
    *) [ -z "$data" ] || die "one DATA folder only (see --help)"; data=$1 ;;
  esac
  shift
done
[ -n "$data" ] || die "no DATA folder given (see --help)"

printable "$bbs_name" && [ ${#bbs_name} -le 39 ] || die "--bbs-name must be 1 to 39 printable ASCII characters"
if [ $mode = rlogin ]; then
  [ $caller_given = 0 ] || die "--caller and --rlogin: the linking board names each caller"
  [ ${#allow[@]} -gt 0 ] || die "--rlogin needs the linking boards' addresses (--allow or --allow-file)"
  charset=${charset:-auto}
else
  [ ${#allow[@]} = 0 ] || die "--allow and --allow-file are for --rlogin"
  printable "$caller" && [ ${#caller} -le 25 ] || die "--caller must be 1 to 25 printable ASCII characters"
fi
allowed=()
for a in ${allow[@]+"${allow[@]}"}; do
  c=$(canonical_address "$a") || die "--allow: \"$a\" is not an IP address"
  allowed+=("$c")
done
[[ $minutes =~ ^[0-9]{1,3}$ ]] && [ "$((10#$minutes))" -ge 1 ] || die "--minutes must be 1 to 999"
minutes=$((10#$minutes))
[[ $nodes =~ ^[0-9]{1,3}$ ]] && [ "$((10#$nodes))" -ge 1 ] && [ "$((10#$nodes))" -le 255 ] ||
  die "--nodes must be 1 to 255"
nodes=$((10#$nodes))
[[ -z $charset || $charset =~ ^[a-z0-9]+$ ]] || die "--charset takes a name such as cp437 or utf8"
[[ -z $log || $log == /* ]] || log=$PWD/$log
[ -x "$stakora" ] || die "no program at $stakora (build it, or set STAKORA)"
[ -S /dev/stdin ] || die "standard input is not a connection (StandardInput=socket, or systemd-socket-activate --inetd)"
mkdir -p "$data/nodes" "$data/locks" || die "cannot create $data/nodes"
data=$(cd "$data" && pwd)

terminal=""
peer=$(peer_address) || peer=""
if [ $mode = rlogin ]; then
  take_rlogin_call # sets caller, board, terminal, peer; refuses and exits
fi

if ! take_node "$data/locks" "$nodes"; then
  [ $mode = rlogin ] && printf '\0'
  printf 'All nodes are busy, please call again later.\r\n'
  note "event=busy nodes=$nodes${peer:+ from=$peer}"
  exit 0
fi
if [ $mode = rlogin ]; then
  printf '\0' # the handshake is taken: what follows is the door's
  note "node=$node_number caller=$(quoted "$caller") event=rlogin from=$peer$(board_fields) terminal=$(quoted "$terminal")"
fi

# A folder of this node number left by a visit whose script was killed is
# no one's now: the number's lock is ours.
rm -rf "$data/nodes/node$node_number".*
node=$(mktemp -d "$data/nodes/node$node_number.XXXXXX") || die "cannot create a node folder in $data/nodes"
trap 'rm -rf "$node"' EXIT
trap 'exit 129' HUP
trap 'exit 143' TERM

for f in hiscore.dat SCORES.TXT SCORES.ANS; do
  ln -s "$data/$f" "$node/$f"
done
printf '%s\r\nDOOR.SYS\r\nSCORES.TXT\r\nSCORES.ANS\r\n' "$bbs_name" >"$node/stkr.cfg"

# The 52-line DOOR.SYS of a telnet caller on COM1 with ANSI graphics.
today=$(date +%m/%d/%y)
fields=(
  COM1: 38400 8 "$node_number" 38400 Y N Y Y "$caller" Anywhere 000-000-0000 000-000-0000 ""
  10 1 "$today" $((minutes * 60)) "$minutes" GR 25 N 1 1 "" 1 Z 0 0 0 9999 01/01/70
  "" "" Sysop Sysop 00:00 N N N 7 0 "$today" 00:00 00:00 999 0 0 0
  "Stakora socket node" 0 0
)
[ ${#fields[@]} -eq 52 ] || die "internal: DOOR.SYS has ${#fields[@]} lines"
printf '%s\r\n' "${fields[@]}" >"$node/DOOR.SYS"

args=(--com1="$line" --console=none)
[ -z "$charset" ] || args+=(--charset1="$charset")
# Only a type the door takes (printable, no blanks); "xtrn=..." and the
# like pick nothing.
[[ $charset != auto || ! ${terminal%%/*} =~ ^[!-~]{1,40}$ ]] || args+=(--terminal1="${terminal%%/*}")
[ -z "$log" ] || args+=(--log="$log")
cd "$node"
# Standard output is the connection too: nothing but the door's line may
# reach it. The node's lock descriptor goes with the door: the node stays
# taken while the door runs, even if this script is killed.
rc=0
"$stakora" "${args[@]}" -- >/dev/null || rc=$?
exit $rc
