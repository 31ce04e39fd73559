#!/usr/bin/env python3
"""Real-clock idle visits, sleeping as built against --tick-by-tick.

Four nodes of the built stakora start together on loopback `listen` lines,
no console: two whose caller idles at the options screen until the keyboard
time-out (about five minutes), and two whose caller has one minute left, so
that the time expires at the options screen. One of each pair runs as built,
the other with --tick-by-tick. Each caller records every byte with the time
it came. For each pair the script compares the bytes (byte for byte), the
exit codes, the sysop log's lines (without their stamps), and the events:
every bell and the end of the line, timed from the end of the options
screen for the time-out and by the clock for the expiry, which must agree
within one timer tick.

    python3 bench/idle_compare.py [build/stakora] [demo]

About five and a half minutes. Exit status 0 when every comparison holds.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

TICK = 65536 / 1193182  # seconds
OPTIONS_END = b"Quit"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Node:
    def __init__(self, stakora, demo, name, minutes, tick_by_tick):
        self.name = name
        self.dir = tempfile.mkdtemp(prefix="stakora-compare-")
        shutil.copytree(demo, self.dir, dirs_exist_ok=True)
        self.set_minutes(minutes)
        self.port = free_port()
        self.log = os.path.join(self.dir, "sysop.log")
        args = [stakora, f"--com1=listen:127.0.0.1:{self.port}", "--console=none",
                f"--log={self.log}"]
        if tick_by_tick:
            args.append("--tick-by-tick")
        args.append("--")
        self.proc = subprocess.Popen(args, cwd=self.dir, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.chunks = []  # (monotonic time, bytes)
        self.log_text = ""
        self.options_at = None
        self.closed_at = None
        self.thread = threading.Thread(target=self.call)

    def set_minutes(self, minutes):
        path = os.path.join(self.dir, "DOOR.SYS")
        lines = open(path, "rb").read().split(b"\r\n")
        lines[17] = str(minutes * 60).encode()
        lines[18] = str(minutes).encode()
        open(path, "wb").write(b"\r\n".join(lines))

    def call(self):
        deadline = time.monotonic() + 10
        while True:
            try:
                sock = socket.create_connection(("127.0.0.1", self.port), timeout=1)
                break
            except OSError:
                if time.monotonic() > deadline:
                    return
                time.sleep(0.05)
        sock.settimeout(None)
        stream = b""
        while True:
            data = sock.recv(65536)
            now = time.monotonic()
            if not data:
                self.closed_at = now
                break
            self.chunks.append((now, data))
            stream += data
            if self.options_at is None and OPTIONS_END in stream:
                self.options_at = now
        sock.close()

    def stream(self):
        return b"".join(c for _, c in self.chunks)

    def bells(self):
        """Times of the bells that came after the options screen."""
        times, seen = [], b""
        for t, c in self.chunks:
            for i, b in enumerate(c):
                if b == 7 and OPTIONS_END in seen + c[:i]:
                    times.append(t)
            seen += c
        return times

    def log_lines(self):
        text = self.log_text
        # The stamp (time and process id) leads each line; the time used is
        # in seconds, which the two nodes may well straddle.
        lines = [re.sub(r"^.*? stakora\[\d+\] ", "", l) for l in text.splitlines()]
        return [re.sub(r"used=\d+", "used=N", l) for l in lines]

    def finish(self):
        self.thread.join(timeout=400)
        try:
            code = self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = None
        try:
            self.log_text = open(self.log, encoding="utf-8", errors="replace").read()
        except OSError:
            pass
        shutil.rmtree(self.dir, ignore_errors=True)
        return code


def compare(title, built, ticked, code_built, code_ticked, want_code, relative):
    ok = True

    def check(what, good, detail=""):
        nonlocal ok
        print(f"  {'ok  ' if good else 'FAIL'} {what}{(': ' + detail) if detail else ''}")
        ok = ok and good

    print(title)
    check("exit codes", code_built == code_ticked == want_code,
          f"{code_built} as built, {code_ticked} tick by tick, {want_code} wanted")
    a, b = built.stream(), ticked.stream()
    check("bytes to the caller", a == b, f"{len(a)} and {len(b)} bytes")
    la, lb = built.log_lines(), ticked.log_lines()
    check("sysop log lines", la == lb, f"{len(la)} lines" + ("" if la == lb else f": {la} / {lb}"))
    base_a = built.options_at if relative else 0.0
    base_b = ticked.options_at if relative else 0.0
    if base_a is None or base_b is None:
        check("options screen reached", False)
        return False
    ea = [t - base_a for t in built.bells()] + [built.closed_at - base_a]
    eb = [t - base_b for t in ticked.bells()] + [ticked.closed_at - base_b]
    check("events", len(ea) == len(eb), f"{len(ea) - 1} bells and the end each")
    worst = max((abs(x - y) for x, y in zip(ea, eb)), default=0.0)
    for x, y in zip(ea, eb):
        print(f"       {x:9.3f} s  {y:9.3f} s  {1000 * (x - y):+7.1f} ms")
    check("events within one tick", worst <= TICK, f"worst {1000 * worst:.1f} ms")
    # Each node's ticks have their own phase; the gaps between its events do not.
    gaps = [abs((a2 - a1) - (b2 - b1)) for a1, a2, b1, b2 in zip(ea, ea[1:], eb, eb[1:])]
    if gaps:
        check("gaps between events within one tick", max(gaps) <= TICK,
              f"worst {1000 * max(gaps):.1f} ms")
    return ok


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    stakora = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                              os.path.join(root, "build", "stakora"))
    demo = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "demo"))
    nodes = {
        ("timeout", False): Node(stakora, demo, "timeout", 60, False),
        ("timeout", True): Node(stakora, demo, "timeout", 60, True),
        ("expiry", False): Node(stakora, demo, "expiry", 1, False),
        ("expiry", True): Node(stakora, demo, "expiry", 1, True),
    }
    for n in nodes.values():
        n.thread.start()
    codes = {k: n.finish() for k, n in nodes.items()}
    ok = compare("Keyboard time-out at the options screen (events from the options screen)",
                 nodes[("timeout", False)], nodes[("timeout", True)],
                 codes[("timeout", False)], codes[("timeout", True)], 2, True)
    ok = compare("Time expiry at the options screen (events by the clock)",
                 nodes[("expiry", False)], nodes[("expiry", True)],
                 codes[("expiry", False)], codes[("expiry", True)], 4, False) and ok
    print("all comparisons hold" if ok else "some comparisons failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
