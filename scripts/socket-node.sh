#!/usr/bin/env bash
# One Stakora node for one connection handed over on standard input, as
# systemd gives it to a service of a socket with Accept=yes and
# StandardInput=socket (and inetd, and systemd-socket-activate --accept
# --inetd). Makes a folder for the visit under DATA/nodes with stkr.cfg, a
# DOOR.SYS for a guest caller and links to the champions table and the two
# bulletins, which stay in DATA and are shared by every node; runs the door
# on descriptor 0, removes the folder and exits with the door's exit code.
#   socket-node.sh [OPTIONS] DATA
#   --telnet          the connection is a telnet client (the door negotiates)
#   --charset=CS      passed to the door as --charset1=CS
#   --bbs-name=TEXT   the name on the options screen (default: Stakora)
#   --caller=NAME     the name every caller plays under (default: Guest)
#   --minutes=N       minutes per visit (default: 60)
#   STAKORA           the program (default: build/stakora of this repository)
# Nothing the caller sends reaches this script: the drop file holds only what
# the sysop set here.
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
stakora=${STAKORA:-$top/build/stakora}

die() { echo "socket-node.sh: $*" >&2; exit 1; }

line=fd:0
charset=""
bbs_name=Stakora
caller=Guest
minutes=60
data=""
while [ $# -gt 0 ]; do
  case "$1" in
    --telnet) line=fd:0,telnet ;;
    --charset=*) charset=${1#*=} ;;
    --bbs-name=*) bbs_name=${1#*=} ;;
    --caller=*) caller=${1#*=} ;;
    --minutes=*) minutes=${1#*=} ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    -*) die "unknown option '$1' (see --help)" ;;
    *) [ -z "$data" ] || die "one DATA folder only (see --help)"; data=$1 ;;
  esac
  shift
done
[ -n "$data" ] || die "no DATA folder given (see --help)"

# The drop file and stkr.cfg are line formats: printable ASCII of bounded
# length, nothing that could start a new line.
printable() { [[ $1 =~ ^[[:print:]]+$ ]]; }
printable "$bbs_name" && [ ${#bbs_name} -le 39 ] || die "--bbs-name must be 1 to 39 printable ASCII characters"
printable "$caller" && [ ${#caller} -le 25 ] || die "--caller must be 1 to 25 printable ASCII characters"
[[ $minutes =~ ^[0-9]{1,3}$ ]] && [ "$((10#$minutes))" -ge 1 ] || die "--minutes must be 1 to 999"
minutes=$((10#$minutes))
[[ -z $charset || $charset =~ ^[a-z0-9]+$ ]] || die "--charset takes a name such as cp437 or utf8"
[ -x "$stakora" ] || die "no program at $stakora (build it, or set STAKORA)"
[ -S /dev/stdin ] || die "standard input is not a connection (StandardInput=socket, or systemd-socket-activate --inetd)"
mkdir -p "$data/nodes" || die "cannot create $data/nodes"
data=$(cd "$data" && pwd)

node=$(mktemp -d "$data/nodes/node.XXXXXX") || die "cannot create a node folder in $data/nodes"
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
  COM1: 38400 8 1 38400 Y N Y Y "$caller" Anywhere 000-000-0000 000-000-0000 ""
  10 1 "$today" $((minutes * 60)) "$minutes" GR 25 N 1 1 "" 1 Z 0 0 0 9999 01/01/70
  "" "" Sysop Sysop 00:00 N N N 7 0 "$today" 00:00 00:00 999 0 0 0
  "Stakora socket node" 0 0
)
[ ${#fields[@]} -eq 52 ] || die "internal: DOOR.SYS has ${#fields[@]} lines"
printf '%s\r\n' "${fields[@]}" >"$node/DOOR.SYS"

args=(--com1="$line" --console=none)
[ -z "$charset" ] || args+=(--charset1="$charset")
cd "$node"
# Standard output is the connection too: nothing but the door's line may
# reach it.
rc=0
"$stakora" "${args[@]}" -- >/dev/null || rc=$?
exit $rc
