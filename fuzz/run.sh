#!/usr/bin/env bash
# Builds the fuzz targets with clang++ and runs each one for a bounded time
# (FUZZ_SECONDS, 20 by default) with AddressSanitizer and
# UndefinedBehaviorSanitizer. Fails on the first crash or sanitizer report.
#   FUZZ_BUILD_DIR  build folder (default: build-fuzz in the repository)
#   FUZZ_SECONDS    seconds per target
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$repo/build-fuzz}
seconds=${FUZZ_SECONDS:-20}
targets=(dropfile port_option userfile champions_file config_file telnet_decoder ansi_console
         console_keys charset caller_keys options game_args door32_handle league_packet
         league_state league_membership
         serve_rlogin serve_proxy serve_boards file_layer)
targets+=(champions_journal)

cmake -S "$repo" -B "$build" -G "Unix Makefiles" \
    -DCMAKE_CXX_COMPILER=clang++ -DSTAKORA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

# Seeds: one input of each kind the readers know.
seed() { # corpus name bytes...
    mkdir -p "$1"
    printf -- "$3" >"$1/$2"
}
lines() { # n text: n lines of text, CR LF
    local i out=""
    for ((i = 0; i < $1; i++)); do out+="$2\r\n"; done
    printf '%s' "$out"
}
pcb_newer='-1 0-1 0 1 YA38400384002\x00JOHN           SECRET      X\x02\xfb\xff09:55<\x00\x00\x04\x03\x01\x02\x03\x04\x05\x01\x02\x03\x04\x05\x07\x00\x02\x00ENG JOHN QUINCY DOE          -\x00\x0712:30-1 0\x81\x82\x83\x841  '
corpus="$build/corpus-dropfile"
seed "$corpus" pcboard "\x00$pcb_newer"
seed "$corpus" callinfo "\x01$(lines 38 '1')"
seed "$corpus" generic '\x02JANE SYSOP\r\nCOM0:\r\n30\r\n'
seed "$corpus" doorsys "\x03COM1:\r\n38400\r\n8\r\n$(lines 49 'Y')"
seed "$corpus" doorsys31 "\x03COM1:\n115200\n8\n$(lines 28 '1')"
seed "$corpus" door32 '\x042\n15\n115200\nSynchronet BBS for Linux Version 3.22a\n7\nJohn Doe\nCYBERJOE\n90\n58\n1\n2\n'
corpus="$build/corpus-file_layer"
seed "$corpus" doorsys "\x00\xf0COM1:\r\n38400\r\n8\r\n$(lines 49 'Y')"
seed "$corpus" pcboard "\x00\x09$pcb_newer"
seed "$corpus" capped '\x00\x01COM1:\r\n38400\r\n8\r\n1\r\n'
seed "$corpus" fifo '\x01\x10'
seed "$corpus" loop '\x05\x10'
corpus="$build/corpus-options"
seed "$corpus" line '\x00--com1=listen:2323\x00--clock=virtual:2026-03-14 10:00:30\x00--\x00-d'
seed "$corpus" env '\x02\x16virtual:2026-02-28T23:59:59\x00\x15none\x00--speed1=9600\x00LOCAL'
seed "$corpus" bad '\x00--clock=virtual:2026-13-01 00:00:00\x00--com5=stdio'
corpus="$build/corpus-game_args"
seed "$corpus" drop '-d\x00/bbs/node2/door32.sys\x00LOCAL'
seed "$corpus" local 'nolocal\x00-d'
corpus="$build/corpus-door32_handle"
seed "$corpus" socket '2\n100\n115200\nWWIV 5.8\n7\nJohn Doe\nCYBERJOE\n90\n3540\n1\n2\n'
seed "$corpus" closed '2\n999\n115200\nMystic\n7\nJohn Doe\n\n90\n58\n1\n2\n'
corpus="$build/corpus-charset"
seed "$corpus" utf8 'k\xe2\x96\x88\xc3\xa9\x00\x48\xf0\x9f\x98\x80'
corpus="$build/corpus-caller_keys"
seed "$corpus" arrows '\033[A\033OD\033[1;5C\033[3~\033\033[Dq\000\110\033'
seed "$corpus" burst '\025[\233\033O5\033C\033\033\023[3\033\000O5\033\000ID\310\326\000\000\000\000\000\000\033[\033'
corpus="$build/corpus-port_option"
seed "$corpus" plain 'PORT:03F8:4'
seed "$corpus" users 'COM1\x00port:2f8:3'
corpus="$build/corpus-userfile"
seed "$corpus" newer "\x00\x02\x00$(printf '%0800d' 0)"
seed "$corpus" older "\x01\x01\x00$(printf '%0256d' 0)"
corpus="$build/corpus-champions_file"
seed "$corpus" two '\xe1\x10\x00\x00\x07\x00\x03\x00SEEDED CHAMP\x00\x00\x00\x00\x00\x00\x00\x0001/02/2026\x00\x00'
seed "$corpus" empty ''
corpus="$build/corpus-champions_journal"
seed "$corpus" entry '\x00STKRJNL1\xe1\x10\x00\x00\x07\x00\x03\x00SEEDED CHAMP\x00\x00\x00\x00\x00\x00\x00\x0001/02/2026\x00\x00\x00\x00\x00\x00'
seed "$corpus" applied '\x01STKRAPL1\x00\x00\x00\x00\x01\x00\x00\x0020270105-03000000-00000001-0\x00'
corpus="$build/corpus-league_packet"
seed "$corpus" one 'STKLEAGUE 1\nleague Test League\nfrom 21:1/101\nboard North BBS\nserial 7\nentries 1\n21:1/101\tNorth BBS\tALICE\t9000\t5\t42\t12/25/2026\t11f8669ef501af5a\ncrc d7c0013a\n'
corpus="$build/corpus-league_state"
seed "$corpus" hub 'STKLEAGUE-TABLE 1\nleague Test League\nepoch 0123456789abcdef\nserial 1767225600000\nseen 21:1/101 1767225500000 fedcba9876543210\nsent 21:1/101 1a2b3c4d 1767225600\nentry\t21:1/101\tNorth BBS\tALICE\t9000\t5\t42\t12/25/2026\t11f8669ef501af5a\n'
corpus="$build/corpus-league_membership"
seed "$corpus" top '\x00league L\naddress 21:1/100\nboard Hub\ntier top\nhub self\nmember 21:1/200 in200\nregion 21:1/200 21:1/201 21:1/202\noutbound o\ninbound i\n'
seed "$corpus" binkd '\x01domain fidonet /o 21\naddress 21:1/100@fidonet\ninbound /i\nnode 21:1/200@fidonet -nr "host:24554" pw - - /i200 # hub\n'
corpus="$build/corpus-serve_rlogin"
seed "$corpus" board '\x03\x00board\x00Alice Liddell\x00xterm/38400\x00keys'
seed "$corpus" bad '\x01board\x00\x00\x00'
corpus="$build/corpus-serve_proxy"
seed "$corpus" v1 'PROXY TCP4 192.0.2.7 10.0.0.1 51234 513\r\n\x00b\x00A\x00x\x00'
seed "$corpus" v1six 'PROXY TCP6 2001:db8::7 ::1 1 2\r\n'
seed "$corpus" v2 '\r\n\r\n\x00\r\nQUIT\n\x21\x11\x00\x0c\xc0\x00\x02\x07\x0a\x00\x00\x01\xc8\x22\x02\x01'
seed "$corpus" v2local '\r\n\r\n\x00\r\nQUIT\n\x20\x00\x00\x00'
corpus="$build/corpus-serve_boards"
seed "$corpus" file '# boards\nnorth 192.0.2.7,2001:db8::7\nroaming any Kq3x9secret # NAT\r\n'
corpus="$build/corpus-config_file"
seed "$corpus" demo 'My BBS\r\nDOOR.SYS\r\nSCORES.TXT\r\nSCORES.ANS\r\n'
seed "$corpus" unix 'My BBS\n/bbs/node1/DOOR.SYS\n\nlast line without end'
corpus="$build/corpus-telnet_decoder"
seed "$corpus" opening '\xff\xfb\x01\xff\xfd\x03\xff\xfa\x18\x00xterm\xff\xf0hi\r\x00\xff\xff'
seed "$corpus" enter 'abc\r\ndef\r'
corpus="$build/corpus-ansi_console"
seed "$corpus" screen '\x1b[2J\x1b[1;32mStakora\x1b[25;80H\x1b[s\x1b[5A\x1b[u\x1b[K\x1b[0m\r\n\t\b'
seed "$corpus" wild '\x1b[999;999H\x1b[?25l\x1b[;;;;;;;;;;;;;;;;;;;;m\x1b[6n'
corpus="$build/corpus-console_keys"
seed "$corpus" cursor '\x1b[A\x1bOP\x1b[15~\x1b[[A\x1bx\x03\xc3\xa9'
seed "$corpus" esc '\x1b\x07\x1b['

for t in "${targets[@]}"; do
    echo "== fuzz_$t for ${seconds}s"
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/fuzz_$t-" "$build/corpus-$t"
done
