#!/usr/bin/env bash
# The Debian package as a sysop gets it: CPack builds it from the build
# folder, its dependencies are met on this system, dpkg installs it into a
# scratch root (dpkg -x unpacks it there when not run as root), the manual
# renders, and the installed program plays a whole visit from the installed
# demo configuration: a telnet caller on loopback leaves the options screen
# and says no at "Try Again", and the log records it.
#   deb_package.sh BUILD_DIR
e2e_tools="tmux telnet cpack dpkg-deb dpkg-checkbuilddeps man"
. "$(dirname "$0")/lib.sh"
build=$(realpath "$1")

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

root=$work/root
if [ "$(id -u)" = 0 ]; then
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  : >"$root/var/lib/dpkg/status"
  # The host's packages are not in the scratch root's database: the check
  # above stands for it. Slim images exclude manuals and documents from
  # what dpkg installs; the package itself must hold them.
  dpkg --root="$root" --force-depends --log=/dev/null --path-include='*' -i "$deb" >"$work/dpkg.out" 2>&1 ||
    { cat "$work/dpkg.out" >&2; fail "dpkg -i failed"; }
  dpkg --root="$root" -s stakora | grep -qx "Status: install ok installed" ||
    fail "dpkg does not list stakora as installed"
  dpkg --root="$root" -L stakora >"$work/files"
else
  dpkg -x "$deb" "$root" || fail "dpkg -x failed"
  (cd "$root" && find . -mindepth 1 | sed 's/^\.//') >"$work/files"
fi
for f in /usr/games/stakora /usr/share/man/man6/stakora.6.gz /usr/share/doc/stakora/README.md \
         /usr/share/doc/stakora/docs/game.png /usr/share/doc/stakora/examples/stkr.cfg \
         /usr/share/doc/stakora/examples/DOOR.SYS /usr/share/doc/stakora/examples/GENERIC.SYS; do
  grep -qx -- "$f" "$work/files" || fail "the package does not install $f"
  [ -e "$root$f" ] || fail "$f is listed but not there"
done

MANWIDTH=80 man --warnings -l "$root/usr/share/man/man6/stakora.6.gz" >"$work/man.txt" 2>"$work/man.err" ||
  fail "man -l failed: $(cat "$work/man.err")"
[ ! -s "$work/man.err" ] || fail "the manual has warnings: $(cat "$work/man.err")"
for section in NAME SYNOPSIS OPTIONS FILES "EXIT STATUS" EXAMPLES; do
  grep -qx "$section" "$work/man.txt" || fail "the manual has no $section section"
done

game=$root/usr/games/stakora
[ "$("$game" --version | head -n 1)" = "$want" ] || fail "the installed program's version"
mkdir "$work/node"
cp "$root"/usr/share/doc/stakora/examples/* "$work/node/"
start_node "" "$work/node" "$game" --log="$work/node/door.log"
start_caller caller
wait_screen caller "Initial Level:"
tm send-keys -t caller Escape
wait_screen caller "Try Again (y/n)?"
tm send-keys -t caller N
until_true 10 file_exists "$work/node.rc" || fail "the installed game did not end after N"
[ "$(node_rc)" = 0 ] || fail "exit code $(node_rc), want 0"
file_has "$work/node/SCORES.TXT" "Stakora Score Board" || fail "no bulletin from the installed game"
file_has "$work/node/door.log" "event=end exit=0 cause=\"normal return\"" ||
  fail "the log has no normal end: $(cat "$work/node/door.log")"
echo PASS
