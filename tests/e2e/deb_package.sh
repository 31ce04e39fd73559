#!/usr/bin/env bash
# The Debian package as a sysop gets it: CPack builds it from the build
# folder, lintian finds no error in it (skipped, and said so, without
# lintian), its changelog names its version, its dependencies are met on
# this system, dpkg installs it into a scratch root (its maintainer scripts
# run for that root: the nodes' system user is made there; dpkg -x unpacks
# it when not run as root) and verifies it, systemd-analyze finds nothing
# to say about its units, the README shows them as they are, the manual
# renders, and the installed program plays a whole visit from the
# installed demo configuration: a telnet caller on loopback leaves the
# options screen and says no at "Try Again", and the log records it.
# Then the door server as the installed units start it (their ExecStart
# lines, at the scratch root's paths, one connection on standard input by
# systemd-socket-activate --accept --inetd): a telnet caller, a board's
# caller over rlogin, and a web caller in headless Chromium on the installed
# page through the websockify unit's command, each a game of one piece on
# one shared data folder, whose bulletin then lists them all (the rlogin
# and web parts are skipped, and said so, without their client programs).
#   deb_package.sh BUILD_DIR
e2e_tools="tmux telnet cmake cpack dpkg-deb dpkg-checkbuilddeps dpkg-parsechangelog man readelf"
. "$(dirname "$0")/lib.sh"
build=$(realpath "$1")
# The bound of each wait: its event comes within a second here, and a
# machine loaded with other tests may take many times that.
patience=30

# cpack first builds what is out of date, in this build folder, while the
# other tests run its programs: such a folder is refused, not rebuilt.
stale_steps() {
  cmake --build "$build" --target preinstall -- -n 2>&1 |
    grep -v 'Built target' | grep -E 'cmake_echo_color|^\[[0-9]+/[0-9]+\]'
}
stale=$(stale_steps | head -5)
[ -z "$stale" ] || fail "$build is out of date: build it before the package test; it would do:
$stale"
(cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.out" 2>&1) ||
  { cat "$work/cpack.out" >&2; fail "cpack could not build the package"; }
debs=("$work"/pkg/stakora_*.deb)
[ -f "${debs[0]}" ] || fail "no stakora_*.deb from cpack"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = stakora ] || fail "package name $(field Package)"
[ "$(field Section)" = games ] || fail "section $(field Section)"
want="stakora $(field Version)"
got=$("$build/stakora" --version | head -n 1)
[ "$got" = "$want" ] || fail "the package says \"$want\", the program \"$got\""
depends=$(field Depends)
case "$depends" in *libncursesw*) ;; *) fail "Depends lacks ncursesw: $depends" ;; esac
dpkg-checkbuilddeps -d "$depends" /dev/null || fail "dependencies not met here: $depends"

# lintian takes a while: it reads the package meanwhile, its verdict is
# read at the end.
lintian_pid=""
if command -v lintian >/dev/null; then
  lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.out" 2>"$work/lintian.err" &
  lintian_pid=$!
  background_pids+=($lintian_pid)
else
  echo "lintian is not installed: the package is not checked with it (bash scripts/deps.sh installs it)"
fi
lintian_verdict() {
  [ -n "$lintian_pid" ] || return 0
  # Exit code 2: tags at error level; 1: lintian itself failed.
  local rc=0
  wait "$lintian_pid" || rc=$?
  [ $rc != 1 ] || fail "lintian did not run: $(cat "$work/lintian.err")"
  [ $rc = 0 ] && ! grep -q '^E: ' "$work/lintian.out" || fail "lintian finds errors: $(cat "$work/lintian.out")"
}

root=$work/root
if [ "$(id -u)" = 0 ]; then
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  : >"$root/var/lib/dpkg/status"
  # The host's packages are not in the scratch root's database: the check
  # above stands for it. Slim images exclude manuals and documents from
  # what dpkg installs; the package itself must hold them.
  # The maintainer scripts run outside the chroot, for the root in DPKG_ROOT.
  dpkg --root="$root" --force-depends --force-script-chrootless --log=/dev/null --path-include='*' \
    -i "$deb" >"$work/dpkg.out" 2>&1 ||
    { cat "$work/dpkg.out" >&2; fail "dpkg -i failed"; }
  dpkg --root="$root" -s stakora | grep -qx "Status: install ok installed" ||
    fail "dpkg does not list stakora as installed"
  dpkg --root="$root" -L stakora >"$work/files"
  # Every installed file as its md5sums line says.
  dpkg --root="$root" --verify stakora >"$work/verify" 2>&1 && [ ! -s "$work/verify" ] ||
    fail "dpkg --verify: $(cat "$work/verify")"
else
  dpkg -x "$deb" "$root" || fail "dpkg -x failed"
  (cd "$root" && find . -mindepth 1 | sed 's/^\.//') >"$work/files"
fi
units=/lib/systemd/system
installed=(/usr/games/stakora /usr/share/man/man6/stakora.6.gz /usr/share/doc/stakora/README.md
           /usr/share/doc/stakora/copyright /usr/share/doc/stakora/changelog.gz
           /usr/share/doc/stakora/examples/stkr.cfg /usr/share/doc/stakora/examples/DOOR.SYS
           /usr/share/doc/stakora/examples/GENERIC.SYS /usr/share/doc/stakora/examples/boards
           /etc/stakora/boards /usr/lib/sysusers.d/stakora.conf)
top=$(cd "$(dirname "$0")/../.." && pwd)
web=0
# The build makes the page when it has node and web/node_modules.
if [ -f "$build/web/index.html" ]; then
  web=1
  installed+=(/usr/share/stakora/web/index.html /usr/share/stakora/web/stakora.min.js
              /usr/share/stakora/web/stakora.min.js.gz)
else
  echo "the build has no web page (node, npm ci in web/): the package holds none, which is not checked"
fi
for unit in telnet rlogin web; do
  installed+=("$units/stakora-$unit.socket" "$units/stakora-$unit@.service")
done
installed+=("$units/stakora-websockify.service")
# Every file the README links to or shows.
for link in $(grep -o '](\([^)#:]*\))' "$root/usr/share/doc/stakora/README.md" 2>/dev/null | sed 's/^](//; s/)$//'); do
  installed+=("/usr/share/doc/stakora/$link")
done
# Every file the web page loads.
[ $web = 0 ] || for script in $(grep -o '\(src\|href\)="[^":]*"' "$root/usr/share/stakora/web/index.html" 2>/dev/null | cut -d'"' -f2); do
  installed+=("/usr/share/stakora/web/$script")
done
for f in "${installed[@]}"; do
  grep -qx -- "$f" "$work/files" || fail "the package does not install $f"
  [ -e "$root$f" ] || fail "$f is listed but not there"
done
! readelf -S "$root/usr/games/stakora" | grep -q '\.symtab\|\.debug_' || fail "the program is not stripped"
[ "$(stat -c %a "$root/etc/stakora/boards")" = 600 ] || fail "the boards file, which holds secrets, is not 0600"
if [ "$(id -u)" = 0 ]; then
  grep -q '^/etc/stakora/boards$' "$root/var/lib/dpkg/info/stakora.conffiles" ||
    fail "/etc/stakora/boards is not a conffile"
  if command -v systemd-sysusers >/dev/null; then
    grep -q '^stakora:x:[0-9]*:[0-9]*:.*:/var/lib/stakora:/usr/sbin/nologin$' "$root/etc/passwd" ||
      fail "the postinst made no system user stakora in the scratch root: $(cat "$root/etc/passwd" 2>&1)"
  fi
fi

# The units as the installed README shows them: each line of a block headed
# "# /lib/systemd/system/NAME" is in that unit.
awk -v units="$root$units" '
  /^    # \/lib\/systemd\/system\// { unit = $2; sub(/.*\//, "", unit); next }
  /^    / && unit != "" { line = substr($0, 5); if (line !~ /^#/) print unit "\t" line; next }
  /^[^ ]/ { unit = "" }' "$root/usr/share/doc/stakora/README.md" >"$work/readme-units"
[ "$(cut -f1 "$work/readme-units" | sort -u | wc -l)" -ge 7 ] || fail "the README shows not all seven units"
while IFS=$'\t' read -r unit line; do
  grep -qxF -- "$line" "$root$units/$unit" || fail "the README shows \"$line\" in $unit, which does not have it"
done <"$work/readme-units"

# The changelog, in Debian's form, begins with this version.
zcat "$root/usr/share/doc/stakora/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$(field Version)" ] ||
  fail "the changelog's latest version is not the package's: $(head -n 1 "$work/changelog")"

# The installed files at the installed units' paths: the scratch root's.
at_root() {
  sed -e "s|/usr/games/stakora|$root/usr/games/stakora|g" -e "s|/usr/share/stakora|$root/usr/share/stakora|g" \
      -e "s|/etc/stakora|$root/etc/stakora|g" "$@"
}
if command -v systemd-analyze >/dev/null; then
  mkdir "$work/units"
  for f in "$root$units"/stakora*; do at_root "$f" >"$work/units/${f##*/}"; done
  systemd-analyze verify --man=no "$work/units"/* >"$work/verify.out" 2>&1 ||
    fail "systemd-analyze verify failed: $(cat "$work/verify.out")"
  [ ! -s "$work/verify.out" ] || fail "systemd-analyze verify has warnings: $(cat "$work/verify.out")"
else
  echo "systemd-analyze is not installed: the units are not verified"
fi

MANWIDTH=80 man --warnings -l "$root/usr/share/man/man6/stakora.6.gz" >"$work/man.txt" 2>"$work/man.err" ||
  fail "man -l failed: $(cat "$work/man.err")"
[ ! -s "$work/man.err" ] || fail "the manual has warnings: $(cat "$work/man.err")"
for section in NAME SYNOPSIS OPTIONS FILES "EXIT STATUS" EXAMPLES; do
  grep -qx "$section" "$work/man.txt" || fail "the manual has no $section section"
done

game=$root/usr/games/stakora
[ "$("$game" --version | head -n 1)" = "$want" ] || fail "the installed program's version"
mkdir "$work/node"
cp "$root"/usr/share/doc/stakora/examples/{stkr.cfg,DOOR.SYS,GENERIC.SYS} "$work/node/"
start_node "" "$work/node" "$game" --log="$work/node/door.log"
start_caller caller
wait_screen caller "Initial Level:"
tm send-keys -t caller Escape
wait_screen caller "Try Again (y/n)?"
tm send-keys -t caller N
until_true "$patience" file_exists "$work/node.rc" || fail "the installed game did not end after N"
[ "$(node_rc)" = 0 ] || fail "exit code $(node_rc), want 0"
file_has "$work/node/SCORES.TXT" "Stakora Score Board" || fail "no bulletin from the installed game"
file_has "$work/node/door.log" "event=end exit=0 cause=\"normal return\"" ||
  fail "the log has no normal end: $(cat "$work/node/door.log")"

# ---- The door server as the units run it
# unit_command UNIT: the unit's ExecStart as words, one a line, with the
# installed paths in the scratch root and the state, logs, credentials
# and sockets in the scratch folder.
data=$work/data logs=$work/log credentials=$work/credentials
mkdir -p "$data" "$logs" "$credentials"
unit_command() {
  sed -n 's/^ExecStart=//p' "$root$units/$1" | at_root |
    sed -e "s|/var/lib/stakora|$data|g" -e "s|/var/log/stakora|$logs|g" -e "s|%d|$credentials|g" \
        -e "s|/run/stakora-web.sock|$work/web.sock|g" | xargs printf '%s\n'
}
# activate NAME UNIT ADDRESS: the unit's command behind
# systemd-socket-activate on ADDRESS (a Unix socket), or on a free loopback
# port when ADDRESS is empty; sets $port then.
activate() {
  local name=$1 unit=$2 address=$3 try pid
  local -a command
  mapfile -t command < <(unit_command "$unit")
  [ ${#command[@]} -gt 0 ] || fail "$unit has no ExecStart"
  for try in 1 2 3 4 5 6 7 8; do
    [ -n "$address" ] || pick_port
    systemd-socket-activate --accept --inetd -l "${address:-127.0.0.1:$port}" "${command[@]}" \
      >"$work/$name.log" 2>&1 &
    pid=$!
    background_pids+=($pid)
    listening_or_gone() { grep -q "Listening on" "$work/$name.log" 2>/dev/null || ! kill -0 "$pid" 2>/dev/null; }
    until_true "$patience" listening_or_gone || fail "the $name listener did not start"
    kill -0 "$pid" 2>/dev/null && return 0
    [ -z "$address" ] || break
  done
  fail "the $name listener did not start: $(cat "$work/$name.log")"
}
# visit SESSION NAME: a game of one piece (Enter, Space, Esc) and N at
# "Try Again"; the shared bulletin then lists the caller.
visit() {
  wait_screen "$1" "Initial Level:"
  tm send-keys -t "$1" Enter
  wait_screen "$1" "Score:"
  tm send-keys -t "$1" Space
  tm send-keys -t "$1" Escape
  wait_screen "$1" "Try Again (y/n)?"
  tm send-keys -t "$1" N
  until_true "$patience" file_has "$data/SCORES.TXT" "$2" || fail "the shared bulletin does not list $2"
}
# ended: the log holds as many normal ends as visits so far.
visits=0
ended() { [ "$(grep -c 'event=end exit=0' "$logs/serve.log" 2>/dev/null)" -ge "$visits" ]; }

command -v systemd-socket-activate >/dev/null ||
  fail "systemd-socket-activate is missing (package systemd; bash scripts/deps.sh installs it)"
activate telnet stakora-telnet@.service ""
session telnet "exec telnet 127.0.0.1 $port"
visit telnet Guest
visits=$((visits + 1)); until_true "$patience" ended || fail "the telnet visit's end is not in the log: $(cat "$logs/serve.log")"

if command -v rsh-redone-rlogin >/dev/null; then
  # The boards file's own examples (uncommented) and this loopback board:
  # a line the door server could not read would refuse the call.
  { sed -n 's/^#\([A-Za-z][^ ]* \)/\1/p' "$root/etc/stakora/boards"; echo "Local 127.0.0.1"; } \
    >"$credentials/boards"
  [ "$(wc -l <"$credentials/boards")" -ge 3 ] || fail "the boards file shows no example boards"
  activate rlogin stakora-rlogin@.service ""
  session rlogin "exec rsh-redone-rlogin -p $port -l Alice 127.0.0.1"
  visit rlogin Alice
  visits=$((visits + 1)); until_true "$patience" ended || fail "the rlogin visit's end is not in the log: $(cat "$logs/serve.log")"
else
  echo "rsh-redone-rlogin is missing: the rlogin unit's visit is not tried (bash scripts/deps.sh installs it)"
fi

if [ $web = 0 ]; then
  echo "the package holds no web page: the web units' visit is not tried"
elif ! command -v websockify >/dev/null || ! command -v node >/dev/null || ! command -v chromium >/dev/null; then
  echo "websockify, node or chromium is missing: the web units' visit is not tried (bash scripts/deps.sh browser)"
else
  activate web stakora-web@.service "$work/web.sock"
  mapfile -t websockify < <(unit_command stakora-websockify.service)
  started_or_gone() { listens "$ws_pid" "$port" || ! kill -0 "$ws_pid" 2>/dev/null; }
  for try in 1 2 3 4 5 6 7 8; do
    pick_port
    "${websockify[@]/127.0.0.1:8023/127.0.0.1:$port}" >"$work/websockify.log" 2>&1 &
    ws_pid=$!
    background_pids+=($ws_pid)
    until_true "$patience" started_or_gone || fail "websockify did not start: $(cat "$work/websockify.log")"
    kill -0 "$ws_pid" 2>/dev/null && break
  done
  kill -0 "$ws_pid" 2>/dev/null || fail "websockify did not start: $(cat "$work/websockify.log")"
  serves_page || fail "websockify does not serve the installed page: $(cat "$work/websockify.log")"
  rc=0
  node "$top/tests/e2e/deb_web_visit.mjs" "$(command -v chromium)" "http://127.0.0.1:$port/" || rc=$?
  if [ $rc = 77 ]; then
    echo "chromium did not start: the web units' visit is not tried"
  else
    [ $rc = 0 ] || fail "the web caller's visit failed (nodes: $(tail -5 "$work/web.log"))"
    until_true "$patience" file_has "$data/SCORES.TXT" "Web Guest" || fail "the shared bulletin does not list Web Guest"
    visits=$((visits + 1)); until_true "$patience" ended || fail "the web visit's end is not in the log: $(cat "$logs/serve.log")"
  fi
fi
lintian_verdict
echo PASS
