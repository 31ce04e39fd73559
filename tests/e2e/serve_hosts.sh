#!/usr/bin/env bash
# Several door-server hosts behind one load balancer: three hosts, each
# "stakora serve --rlogin --listen" in a network namespace of its own, behind
# Debian's HAProxy (PROXY v2 to the hosts, health checks with a PROXY LOCAL
# header), two linking boards in namespaces of their own; one bridge on a
# private test subnet (10.77.0.0/24) made by the test, nothing else of the
# host's network touched. The hosts share one door folder: this kernel has
# no NFS client, so the test shares one folder into every namespace (the
# namespaces separate the network only), as NFSv4 would in production; the
# node locks and the champions table are that folder's.
# Callers spread over the hosts; each host sees each board's own address
# (from the PROXY header) and names the board; node numbers are unique
# across the hosts; one host stopped mid-visit: its callers lose their
# line, new callers go to the other two, whose visits go on.
#   serve_hosts.sh STAKORA
# Skipped (exit code 77) when not root, or without ip netns or haproxy.
e2e_tools="ip haproxy"
. "$(dirname "$0")/lib.sh"
# The bound of each wait: its event comes within a second here, and a
# machine loaded with other tests may take many times that.
patience=30
game=$(realpath "$1")
[ "$(id -u)" = 0 ] || { echo "SKIP: network namespaces need root"; exit 77; }
tag=stkr$$
ip netns add "$tag-sw" 2>/dev/null || { echo "SKIP: no network namespaces here"; exit 77; }
namespaces=("$tag-sw")
# Everything in the namespaces ends with them (the doors of a stopped host too).
net_cleanup() {
  local ns
  for ns in "${namespaces[@]}"; do ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null; done
  cleanup
  for ns in "${namespaces[@]}"; do ip netns delete "$ns" 2>/dev/null; done
}
trap net_cleanup EXIT
ip -n "$tag-sw" link add name sw0 type bridge || fail "no bridge"
ip -n "$tag-sw" link set sw0 up

# host NAME ADDRESS: a namespace on the bridge with that address.
n=0
host() {
  n=$((n + 1))
  ip netns add "$tag-$1" || fail "cannot add namespace $1"
  namespaces+=("$tag-$1")
  ip -n "$tag-sw" link add "v$n" type veth peer name eth0 netns "$tag-$1" || fail "no veth for $1"
  ip -n "$tag-sw" link set "v$n" master sw0 up
  ip -n "$tag-$1" addr add "$2/24" dev eth0
  ip -n "$tag-$1" link set eth0 up
  ip -n "$tag-$1" link set lo up
}
host lb 10.77.0.1
host h1 10.77.0.11
host h2 10.77.0.12
host h3 10.77.0.13
host north 10.77.0.21
host south 10.77.0.22
in_ns() { local ns=$1 ; shift; ip netns exec "$tag-$ns" "$@"; }

data=$work/data
printf 'north-bbs 10.77.0.21\nsouth-bbs 10.77.0.22\n' >"$work/boards"
for h in h1 h2 h3; do
  ip netns exec "$tag-$h" "$game" serve --rlogin "--boards=$work/boards" --proxy-from=10.77.0.1 --charset=cp437 \
    --nodes=12 "--listen=10.77.0.1${h#h}:513" "--log=$work/$h.log" "$data" >/dev/null 2>"$work/$h.err" &
  background_pids+=($!)
  eval "${h}_pid=$!"
done
for h in h1 h2 h3; do
  until_true "$patience" file_has "$work/$h.err" "Listening on" || fail "host $h did not start: $(cat "$work/$h.err")"
done

cat >"$work/haproxy.cfg" <<EOF
global
    maxconn 1000
defaults
    mode tcp
    timeout connect 2s
    timeout client 1h
    timeout server 1h
    timeout check 1s
frontend doors
    bind 10.77.0.1:5513
    default_backend hosts
backend hosts
    balance roundrobin
    default-server send-proxy-v2 check check-send-proxy inter 200ms fall 1 rise 2
    server h1 10.77.0.11:513
    server h2 10.77.0.12:513
    server h3 10.77.0.13:513
EOF
ip netns exec "$tag-lb" haproxy -db -f "$work/haproxy.cfg" >"$work/haproxy.log" 2>&1 &
background_pids+=($!)
checked() { file_has "$work/h1.log" "event=check from=10.77.0.1" && file_has "$work/h3.log" "event=check from=10.77.0.1"; }
until_true "$patience" checked || fail "HAProxy's health checks did not reach the hosts: $(cat "$work/haproxy.log")"

# call N BOARD: caller N of a board, its screen in $work/callN.out.
call() {
  in_ns "$2" bash -c 'exec 3<>/dev/tcp/10.77.0.1/5513 || exit 1
    printf "\0$1\0Caller$2\0cp437/38400\0" >&3
    exec cat <&3' call "$2" "$1" >"$work/call$1.out" 2>/dev/null &
  background_pids+=($!)
  eval "call$1_pid=$!"
}
playing() { file_has "$work/call$1.out" "Initial Level:"; }
for i in 1 2 3 4 5 6; do
  if [ $((i % 2)) = 1 ]; then call $i north; else call $i south; fi
  until_true "$patience" playing $i || fail "caller $i did not reach the options screen"
done

# Spread: two callers a host; each board by its own address and name.
for h in h1 h2 h3; do
  [ "$(grep -c 'event=rlogin' "$work/$h.log")" = 2 ] || fail "host $h took $(grep -c 'event=rlogin' "$work/$h.log") callers, want 2"
done
cat "$work"/h?.log >"$work/all.log"
for i in 1 3 5; do grep -q "caller=Caller$i event=rlogin from=10.77.0.21 board=north-bbs" "$work/all.log" || fail "caller $i's board not seen: $(cat "$work/all.log")"; done
for i in 2 4 6; do grep -q "caller=Caller$i event=rlogin from=10.77.0.22 board=south-bbs" "$work/all.log" || fail "caller $i's board not seen"; done
! grep 'event=rlogin' "$work/all.log" | grep -q 'from=10.77.0.1 ' || fail "a host took the balancer for the board"
# One node number per visit across the hosts, and one champions table.
numbers=$(for d in "$data"/nodes/*; do sed -n 4p "$d/DOOR.SYS" | tr -d '\r'; done | sort -n | tr '\n' ' ')
[ "$numbers" = "1 2 3 4 5 6 " ] || fail "the visits' node numbers are $numbers, want 1 to 6"
for d in "$data"/nodes/*; do
  [ "$(readlink "$d/hiscore.dat")" = "$data/hiscore.dat" ] || fail "$d does not share the champions table"
done

# Host 2 stops mid-visit: its two callers lose their line.
on_h2=$(grep -o 'caller=Caller[0-9]' "$work/h2.log" | sort -u | grep -o '[0-9]$' | tr '\n' ' ')
kill -TERM "$h2_pid"
lost() { local i; for i in $on_h2; do ! kill -0 "$(eval echo \$call${i}_pid)" 2>/dev/null || return 1; done; }
until_true "$patience" lost || fail "host 2's callers ($on_h2) kept their line: $(cat "$work/h2.log"; ps -ef | grep stakora)"
# HAProxy takes the host out; new callers go to the other two.
down() { grep -q "h2 is DOWN" "$work/haproxy.log"; }
until_true "$patience" down || fail "HAProxy did not see host 2 stop: $(cat "$work/haproxy.log")"
before=$(grep -c 'event=rlogin' "$work/h2.log")
for i in 7 8 9 10; do
  call $i north
  until_true "$patience" playing $i || fail "new caller $i did not reach the options screen"
done
[ "$(grep -c 'event=rlogin' "$work/h2.log")" = "$before" ] || fail "a new caller went to the stopped host"
[ $(($(grep -c 'event=rlogin' "$work/h1.log") + $(grep -c 'event=rlogin' "$work/h3.log"))) = 8 ] ||
  fail "hosts 1 and 3 did not take the new callers"
# The other hosts' first visits go on.
for i in 1 2 3 4 5 6; do
  case " $on_h2 " in *" $i "*) continue ;; esac
  kill -0 "$(eval echo \$call${i}_pid)" 2>/dev/null || fail "caller $i on a host that kept running lost the line"
done
numbers=$(for d in "$data"/nodes/*; do sed -n 4p "$d/DOOR.SYS" | tr -d '\r'; done | sort -n | uniq -d)
[ -z "$numbers" ] || fail "node numbers taken twice: $numbers"
echo PASS
