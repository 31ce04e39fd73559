#!/usr/bin/env bash
# Fails when a tracked C++ source is not as .clang-format has it. Only
# clang-format 14 is asked (other versions lay code out differently); without
# it, or outside a git checkout, the check is skipped (exit 77).
#   scripts/check-format.sh [REPOSITORY]
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$top"

tool=''
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null &&
     "$candidate" --version | grep -q 'version 14\.'; then
    tool=$candidate
    break
  fi
done
if [ -z "$tool" ]; then
  echo "skipped: clang-format 14 is not installed"
  exit 77
fi
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "skipped: $top is not a git checkout"
  exit 77
fi

git ls-files -z -- '*.cpp' '*.h' ':!:web/' | xargs -0 -r "$tool" --dry-run -Werror
echo "formatted as .clang-format says"
