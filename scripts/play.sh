#!/usr/bin/env bash
# One command from a fresh Debian machine to a game of Stakora: installs what
# is missing, builds the game when needed, and starts it on a copy of the demo
# folder (so playing never writes into the repository). See usage below.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
demo=${STAKORA_DEMO_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/stakora/demo}

usage() {
  cat <<'TEXT'
Usage: bash scripts/play.sh [--fresh] [--telnet [ADDRESS:]PORT]

Installs the Debian packages the build needs when they are missing, builds
the game when needed and starts it in a copy of the demo folder.

  (no option)              a local game in this terminal
  --telnet [ADDRESS:]PORT  wait for one telnet caller on PORT (127.0.0.1 unless
                           ADDRESS is given); this terminal is the sysop's console
  --fresh                  forget the champions and bulletins of earlier games
  -h, --help               this text

Environment:
  STAKORA_DEMO_DIR  where the copy lives (default ~/.local/share/stakora/demo)
  BUILD_DIR         the build folder (default build/ in the repository)
TEXT
}

fresh=0
telnet=""
while [ $# -gt 0 ]; do
  case "$1" in
    --fresh) fresh=1 ;;
    --telnet) shift; telnet=${1:?--telnet needs a port}; [[ $telnet == *:* ]] || telnet="127.0.0.1:$telnet" ;;
    -h|--help) usage; exit 0 ;;
    *) echo "play.sh: unknown argument '$1' (see --help)" >&2; exit 1 ;;
  esac
  shift
done

say() { echo "play.sh: $*" >&2; }

# The build's percentages from its output: one line that counts up on a
# terminal, elsewhere a line at each quarter.
show_progress() {
  local line last=""
  while IFS= read -r line; do
    [[ $line =~ ^\[\ *([0-9]+)%\] ]] || continue
    if [ -t 2 ]; then
      [ "${BASH_REMATCH[1]}" = "$last" ] && continue
      printf '\rplay.sh: built %3s%%' "${BASH_REMATCH[1]}" >&2
    elif [ "$((BASH_REMATCH[1] / 25))" != "$((${last:-0} / 25))" ]; then
      say "built ${BASH_REMATCH[1]}%"
    fi
    last=${BASH_REMATCH[1]}
  done
  if [ -t 2 ] && [ -n "$last" ]; then echo >&2; fi
  return 0
}

# The build's output goes to a log; a failed build shows the end of it.
build_game() {
  local log=$build/play-build.log
  mkdir -p "$build"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    say "configuring the build in $build ..."
    cmake -S "$top" -B "$build" >"$log" 2>&1 || { tail -n 30 "$log" >&2; exit 1; }
  fi
  say "building the game ($build/stakora; the first build takes a while) ..."
  if ! cmake --build "$build" -j"$(nproc)" --target stakora 2>&1 | tee "$log" | show_progress; then
    tail -n 30 "$log" >&2
    say "the build failed; its whole output is in $log"
    exit 1
  fi
}

say "checking the Debian packages the build needs ..."
bash "$top/scripts/deps.sh"
build_game

if [ $fresh -eq 1 ]; then rm -rf "$demo"; fi
# The configuration and the drop files are the demo's, fresh every time; the
# champions table and the bulletins stay from earlier games.
mkdir -p "$demo"
cp "$top/demo/stkr.cfg" "$top/demo/GENERIC.SYS" "$top/demo/DOOR.SYS" "$demo/"
cd "$demo"

if [ -n "$telnet" ]; then
  echo "Waiting for a telnet caller on $telnet (telnet ${telnet%:*} ${telnet##*:}) ..." >&2
  exec "$build/stakora" --com1="listen:$telnet" --charset1=auto --
fi
say "starting a local game in $demo: it asks for your name first"
exec "$build/stakora" -- LOCAL
