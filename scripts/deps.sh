#!/usr/bin/env bash
# Installs the Debian packages of a group when any of them is missing, and
# says which. Runs apt-get update once, only when it must install; waits for
# another apt or dpkg to finish (at most APT_WAIT seconds, default 300).
# A package that dpkg left half-installed or unconfigured is repaired with
# dpkg --configure -a, or reported.
#   deps.sh            what building and testing Stakora need
#   deps.sh browser    what the web test needs besides: Chromium (large),
#                      websockify, a font with the block characters, Node.js
#   deps.sh league     what the league test needs besides: the binkd mailer
set -euo pipefail

case "${1:-build}" in
  build)
    packages=(
      build-essential cmake pkg-config
      libncurses-dev libtelnet-dev zlib1g-dev
      libgtest-dev libbenchmark-dev
      tmux telnet expect rsh-redone-client
      clang libclang-rt-14-dev
      dpkg-dev man-db lintian  # the Debian package test: dependencies, man -l, lintian
      mandoc  # the manual page's lint
      python3-pyte  # a UTF-8 caller's colours in a terminal emulator
      systemd  # systemd-socket-activate, systemd-analyze: the socket nodes' tests
      haproxy iproute2  # the door-server hosts behind a load balancer (network namespaces)
    )
    ;;
  browser)
    packages=(chromium websockify fonts-dejavu-core)
    # Node.js may come from elsewhere than Debian; only its commands count.
    if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
      packages+=(nodejs npm)
    fi
    ;;
  league)
    packages=(binkd)
    ;;
  *) echo "deps.sh: unknown group '$1' (build, browser or league)" >&2; exit 1 ;;
esac

wait_seconds=${APT_WAIT:-300}
say() { echo "deps.sh: $*" >&2; }
status_of() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true; }

# Sorts the group into missing and broken (known to dpkg, not "install ok
# installed": half-configured, unpacked, half-installed ...).
sort_packages() {
  missing=() broken=()
  local p s
  for p in "${packages[@]}"; do
    s=$(status_of "$p")
    case "$s" in
      "install ok installed") ;;
      "" | *" not-installed" | *" config-files") missing+=("$p") ;;
      *) broken+=("$p ($s)") ;;
    esac
  done
}
sort_packages
[ ${#missing[@]} -eq 0 ] && [ ${#broken[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    [ ${#missing[@]} -eq 0 ] || say "missing packages: ${missing[*]} (run as root or install them)"
    [ ${#broken[@]} -eq 0 ] || say "packages dpkg did not finish: ${broken[*]} (run dpkg --configure -a as root)"
    exit 1
  fi
  sudo=sudo
fi

# locked COMMAND...: runs it as root, and again every 5 s while another apt
# or dpkg holds the lock it needs (apt-get install waits itself, with
# DPkg::Lock::Timeout; its update and dpkg do not), at most APT_WAIT
# seconds in all; shows the command's last lines when it fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
locked() {
  local deadline=$((SECONDS + wait_seconds)) told=0
  while :; do
    if DEBIAN_FRONTEND=noninteractive $sudo "$@" </dev/null >"$log" 2>&1; then
      return 0
    fi
    if grep -q 'Could not get lock\|Unable to lock\|Unable to acquire\|is another process using it\|dpkg frontend lock' "$log" &&
       [ $SECONDS -lt $deadline ]; then
      [ $told = 1 ] || say "another apt or dpkg is running; waiting for it (up to $wait_seconds s) ..."
      told=1
      sleep 5
      continue
    fi
    tail -n 20 "$log" >&2
    say "$* failed"
    return 1
  done
}
apt() { locked apt-get -o DPkg::Lock::Timeout="$wait_seconds" -q "$@"; }

if [ ${#broken[@]} -gt 0 ]; then
  say "dpkg did not finish installing: ${broken[*]}; running dpkg --configure -a ..."
  locked dpkg --force-confold --configure -a || true
  sort_packages
  if [ ${#broken[@]} -gt 0 ]; then
    say "still not installed right: ${broken[*]} (see dpkg --audit)"
    exit 1
  fi
  say "dpkg finished them"
  [ ${#missing[@]} -eq 0 ] && exit 0
fi

wanted=("${missing[@]}")
say "installing ${#wanted[@]} Debian package(s): ${wanted[*]} ..."
apt update
apt install -y "${missing[@]}"
sort_packages
if [ ${#missing[@]} -gt 0 ] || [ ${#broken[@]} -gt 0 ]; then
  say "not installed after apt-get install: ${missing[*]} ${broken[*]}"
  exit 1
fi
say "installed: ${wanted[*]}"
