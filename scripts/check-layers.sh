#!/usr/bin/env bash
# Fails when a source file includes a project header that its folder may not
# use. The table below is the one in ARCHITECTURE.md: a folder, then what it
# may include ("dir/" for a whole folder, a path for one header). The longest
# matching folder (or file: the top of the door) decides; system headers
# (<...>) are not checked.
#   scripts/check-layers.sh [REPOSITORY]
set -euo pipefail
set -f  # the table's "*" is a word, not a pattern
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}

table='
platform/           platform/core/
platform/core/      platform/core/
platform/devices/   platform/devices/ platform/core/ platform/pc.h
platform/services/  platform/services/ platform/core/ platform/files/ platform/pc.h
platform/host/      platform/host/ platform/core/ platform/files/ platform/pc.h
platform/files/     platform/files/
platform/machine/   platform/
platform/main/      platform/pc.h platform/machine.h
door/visit/         door/visit/
door/serial/        door/serial/ door/visit/ platform/pc.h
door/io/            door/io/ door/serial/ door/visit/ platform/pc.h
door/console/       door/console/ door/io/io.h door/io/timeacct.h door/serial/ door/visit/ platform/pc.h
door/link/          door/link/ door/serial/serial.h door/visit/ platform/pc.h
door/link/door.h    door/
door/link/open_close.cpp door/ platform/pc.h
ankit/              ankit/ door/link/door.h
game/               game/ champions/store.h ankit/ door/link/door.h platform/pc.h
league/             league/ champions/store.h platform/files/ platform/pc.h
champions/          champions/ platform/files/
tools/              tools/ champions/store.h league/league.h serve/serve.h platform/pc.h
serve/              serve/ door/link/dropfiles.h door/link/link.h door/visit/ platform/pc.h
packaging/          packaging/
tests/              *
bench/              *
fuzz/               *
'

# The table row for a file: its longest matching folder.
row_for() {
    local file=$1 best='' folder allowed
    while read -r folder allowed; do
        [ -n "$folder" ] || continue
        if [[ $file == "$folder"* && ${#folder} -gt ${#best} ]]; then
            best=$folder
        fi
    done <<<"$table"
    [ -n "$best" ] && grep -E "^${best//\//\\/}[[:space:]]" <<<"$table"
}

# Whether `header` is in the allowed list (words after the folder).
allowed() {
    local header=$1 entry
    shift
    for entry in "$@"; do
        [ "$entry" = '*' ] && return 0
        if [[ $entry == */ ]]; then
            [[ $header == "$entry"* ]] && return 0
        else
            [ "$header" = "$entry" ] && return 0
        fi
    done
    return 1
}

cd "$top"
status=0
checked=0
while IFS= read -r file; do
    file=${file#./}
    row=$(row_for "$file") || {
        echo "$file: its folder has no row in the layer table (scripts/check-layers.sh, ARCHITECTURE.md)"
        status=1
        continue
    }
    read -r _ rules <<<"$row"
    # shellcheck disable=SC2086
    set -- $rules
    while IFS=: read -r line header; do
        checked=$((checked + 1))
        if ! allowed "$header" "$@"; then
            echo "$file:$line: includes \"$header\"; ${row%% *} may include only: $rules"
            status=1
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
             sed -E 's/^([0-9]+):[^"]*"([^"]*)".*/\1:\2/')
done < <(find . \( -path ./build -o -path './build-*' -o -path ./.git -o -path ./node_modules \) -prune -o \
              -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)

if [ "$checked" -eq 0 ]; then
    echo "no #include lines found under $top"
    exit 1
fi
exit $status
