#!/usr/bin/env bash
# Installs the Debian packages of a group when any of them is missing. Runs
# apt-get update once, only when it must install.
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
      dpkg-dev man-db  # the Debian package test: CPack's dependency list, man -l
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

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "missing packages: ${missing[*]} (run as root or install them)" >&2; exit 1; }
  sudo=sudo
fi
echo "installing: ${missing[*]}" >&2
$sudo apt-get update -qq </dev/null
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" </dev/null >/dev/null
