# The rlogin side of socket-node.sh: which boards may link (by address),
# and the handshake (RFC 1282) that names their caller. Sourced; uses die,
# note and printable from there.
#   client: NUL, client user, NUL, server user, NUL, terminal/speed, NUL
#   server: NUL (taken), or byte 1 and a line saying why not

RLOGIN_WAIT=10       # seconds for the whole handshake
RLOGIN_FIELD_MAX=64  # bytes in a field, beyond which it is no handshake
CALLER_NAME_MAX=25   # the caller name field of DOOR.SYS

# canonical_address TEXT: an IP address as every check compares it (IPv4
# dotted, IPv6 as eight hex groups without leading zeros, an IPv4-mapped
# IPv6 address as its IPv4 one); false for anything else.
canonical_address() {
  local a=${1#[}
  a=${a%]}
  if [[ $a =~ ^(::[fF]{4}:)?([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})$ ]]; then
    local octet out=""
    for octet in "${BASH_REMATCH[@]:2:4}"; do
      ((10#$octet <= 255)) || return 1
      out+=${out:+.}$((10#$octet))
    done
    echo "$out"
    return 0
  fi
  [[ $a =~ ^[0-9a-fA-F:]+$ && $a == *:* ]] || return 1
  local head=$a tail="" fill=0 i
  local -a h=() t=() groups=()
  if [[ $a == *::* ]]; then
    head=${a%%::*} tail=${a#*::}
    [[ $tail != *::* ]] || return 1
  fi
  [ -z "$head" ] || IFS=: read -r -a h <<<"$head"
  [ -z "$tail" ] || IFS=: read -r -a t <<<"$tail"
  if [[ $a == *::* ]]; then
    fill=$((8 - ${#h[@]} - ${#t[@]}))
    ((fill >= 1)) || return 1
  else
    ((${#h[@]} == 8)) || return 1
  fi
  groups=(${h[@]+"${h[@]}"})
  for ((i = 0; i < fill; i++)); do groups+=(0); done
  groups+=(${t[@]+"${t[@]}"})
  local g out=""
  for g in "${groups[@]}"; do
    [[ $g =~ ^[0-9a-fA-F]{1,4}$ ]] || return 1
    out+=${out:+:}$(printf %x $((16#$g)))
  done
  if [[ $out == 0:0:0:0:0:ffff:* ]]; then
    local hi=$((16#${groups[6]})) lo=$((16#${groups[7]}))
    out=$((hi >> 8)).$((hi & 255)).$((lo >> 8)).$((lo & 255))
  fi
  echo "$out"
}

# read_allow_file FILE: its lines "ADDRESS [NAME]" (# to the end of a line
# is a comment) added to the allow list, the names beside.
read_allow_file() {
  local line address name
  [ -r "$1" ] || die "--allow-file: cannot read $1"
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%%#*}
    read -r address name <<<"$line" || true
    [ -n "$address" ] || continue
    printable "$name" || [ -z "$name" ] || die "--allow-file: the name of $address is not printable ASCII"
    allow+=("$address") allow_names+=("${name:0:$RLOGIN_FIELD_MAX}")
  done <"$1"
}

# The board's part of a note: the sysop's name for its address, and the
# client user it sent only when the sysop asked for it (--log-client-user).
board_fields() {
  [ -z "${board_name-}" ] || printf ' board=%s' "$(quoted "$board_name")"
  [ "$log_client_user" = 0 ] || [ -z "${board+set}" ] || printf ' client_user=%s' "$(quoted "$(shown "$board")")"
}

# The bytes of a word of /proc/net/tcp* in memory order (the kernel prints
# each 32-bit word in the host's byte order).
little_endian=$([ "$(printf '\1\0' | od -An -tu2 | tr -d ' ')" = 1 ] && echo 1 || echo 0)
word_bytes() {
  local w=$1
  if [ "$little_endian" = 1 ]; then
    echo "${w:6:2} ${w:4:2} ${w:2:2} ${w:0:2}"
  else
    echo "${w:0:2} ${w:2:2} ${w:4:2} ${w:6:2}"
  fi
}

# The address of the far end of standard input's TCP connection, from the
# kernel's socket tables, as canonical_address writes it; false when
# standard input is no TCP connection.
peer_address() {
  local link rem hex
  link=$(readlink /proc/self/fd/0) || return 1
  [[ $link =~ ^socket:\[([0-9]+)\]$ ]] || return 1
  rem=$(awk -v inode="${BASH_REMATCH[1]}" '$10 == inode { print $3; exit }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null) || return 1
  hex=${rem%%:*}
  local -a b=()
  case ${#hex} in
    8) read -r -a b <<<"$(word_bytes "$hex")"
       echo "$((16#${b[0]})).$((16#${b[1]})).$((16#${b[2]})).$((16#${b[3]}))" ;;
    32) read -r -a b <<<"$(word_bytes "${hex:0:8}") $(word_bytes "${hex:8:8}") $(word_bytes "${hex:16:8}") $(word_bytes "${hex:24:8}")"
        local i text=""
        for ((i = 0; i < 16; i += 2)); do text+=${text:+:}${b[i]}${b[i + 1]}; done
        canonical_address "$text" ;;
    *) return 1 ;;
  esac
}

# read_field MAX: the next NUL-ended field into $field; false at the end of
# the connection, past the handshake's time, or for a field longer than MAX.
read_field() {
  local left=$((rlogin_deadline - SECONDS))
  field=""
  ((left > 0)) || return 1
  IFS= read -r -d '' -n $(($1 + 1)) -t "$left" field || return 1
  ((${#field} <= $1))
}

# What a note may show of a field the caller sent: printable, bounded.
shown() { local v=${1//[^[:print:]]/?}; echo "${v:0:$RLOGIN_FIELD_MAX}"; }

# Whatever else came is read before the connection closes, so that the
# close does not reset it (and throw the refusal away unread).
drain_input() {
  local junk i
  for ((i = 0; i < 64; i++)); do
    IFS= read -r -t 0 junk || return 0
    IFS= read -r -d '' -n 1024 -t 1 junk || return 0
  done
}

# refuse_call CAUSE TEXT: tells the board why (as rlogind does: byte 1 and
# a line), notes it and ends the script.
refuse_call() {
  printf '\1%s\r\n' "$2"
  note "${name+caller=$(quoted "$(shown "$name")") }event=refused cause=$1 from=${peer:-unknown}$(board_fields)"
  drain_input
  exit 1
}

# Takes the handshake from standard input; sets board (the client user),
# board_name, caller and terminal.
# A stranger, a broken handshake or a caller name that the drop file cannot
# hold ends the script with a refusal.
take_rlogin_call() {
  local i ok=0
  rlogin_deadline=$((SECONDS + RLOGIN_WAIT))
  unset board name
  board_name=""
  read_field 0 || refuse_call handshake "The rlogin handshake was not understood."
  read_field $RLOGIN_FIELD_MAX || refuse_call handshake "The rlogin handshake was not understood."
  board=$field
  read_field $RLOGIN_FIELD_MAX || refuse_call handshake "The rlogin handshake was not understood."
  name=$field
  read_field $RLOGIN_FIELD_MAX || refuse_call handshake "The rlogin handshake was not understood."
  terminal=$(shown "$field")
  for ((i = 0; i < ${#allowed[@]}; i++)); do
    if [ "${allowed[i]}" = "${peer:-none}" ]; then
      ok=1 board_name=${allow_names[i]}
    fi
  done
  [ $ok = 1 ] || refuse_call stranger "This door server takes calls from its linking boards only."
  board=$(shown "$board")
  # Blanks around the name are the board's padding, not the name.
  name=${name#"${name%%[! ]*}"}
  name=${name%"${name##*[! ]}"}
  [ -n "$name" ] || refuse_call no-name "No caller name came with the call."
  printable "$name" || refuse_call bad-name "The caller name holds characters that cannot be used."
  [ ${#name} -le $CALLER_NAME_MAX ] ||
    refuse_call long-name "The caller name is longer than $CALLER_NAME_MAX characters."
  caller=$name
}
