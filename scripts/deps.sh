#!/usr/bin/env bash
# Installs the Debian packages that building and testing Stakora need, when
# any of them is missing. Runs apt-get update once, only when it must install.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libncurses-dev libtelnet-dev
  libgtest-dev libbenchmark-dev
  tmux telnet expect
  clang libclang-rt-14-dev
)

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
