#!/usr/bin/env bash
# Fails when the built manual page has a warning: man's own (groff), and
# mandoc's lint when mandoc is installed. Skipped (exit 77) without man.
#   scripts/check-manual.sh PAGE
set -euo pipefail
page=$1
command -v man >/dev/null || { echo "skipped: man is not installed"; exit 77; }
[ -f "$page" ] || { echo "FAIL: $page is not built"; exit 1; }
err=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || { echo "FAIL: man: $err"; exit 1; }
[ -z "$err" ] || { echo "FAIL: man warns: $err"; exit 1; }
grep -q '^\.TH [^ ]* [0-9]* [0-9]\{4\}-[0-9][0-9]-[0-9][0-9] ' "$page" || { echo "FAIL: .TH has no date"; exit 1; }
if command -v mandoc >/dev/null; then
  lint=$(mandoc -T lint -W warning "$page" 2>&1) || true
  [ -z "$lint" ] || { echo "FAIL: mandoc: $lint"; exit 1; }
else
  echo "note: mandoc is not installed, its lint was not run"
fi
echo PASS
