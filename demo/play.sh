#!/usr/bin/env bash
# Plays Stakora from this demo folder without writing into the repository:
# the folder is copied to a node folder of its own (kept between runs, so the
# champions table grows), the program is built when needed, and started.
#
#   demo/play.sh              a local game in this terminal
#   demo/play.sh telnet [PORT] wait for one telnet caller on PORT (2323),
#                              the sysop's mirror in this terminal
#
#   STAKORA_NODE   the node folder (default ~/.local/share/stakora/demo-node)
#   BUILD_DIR      where to build (default build/ in the repository)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build=${BUILD_DIR:-$top/build}
node=${STAKORA_NODE:-${XDG_DATA_HOME:-$HOME/.local/share}/stakora/demo-node}

bash "$top/scripts/deps.sh"
if [ ! -x "$build/stakora" ] || [ -n "$(find "$top/game" "$top/door" "$top/ankit" "$top/platform" \
        -newer "$build/stakora" -name '*.[ch]*' -print -quit)" ]; then
  cmake -S "$top" -B "$build" >/dev/null
  cmake --build "$build" -j"$(nproc)" --target stakora
fi

mkdir -p "$node"
# The configuration and the drop files are the demo's; the champions table
# and the bulletins stay from earlier games.
cp "$here/stkr.cfg" "$here/GENERIC.SYS" "$here/DOOR.SYS" "$node/"
cd "$node"
case "${1:-local}" in
  local)
    exec "$build/stakora" LOCAL ;;
  telnet)
    port=${2:-2323}
    echo "Waiting for a caller: telnet 127.0.0.1 $port" >&2
    exec "$build/stakora" --com1=listen:"$port" ;;
  *)
    echo "usage: $0 [local | telnet [PORT]]" >&2
    exit 2 ;;
esac
