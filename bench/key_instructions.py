#!/usr/bin/env python3
"""Instructions a node executes per Tab at the options screen, counted exactly.

The built stakora runs under valgrind's callgrind on a listen line. Once the
options screen is there, the counts are zeroed; then, after an optional idle
wait (--idle=S: the held ticks are replayed when the key comes), --keys Tabs
are sent, each once the last answer has come; then the counts are dumped.
Printed: instructions per key, bytes per answer, and calls per key of the
functions a byte passes through. Unlike processor time this does not move
with the load of a shared machine.

    python3 bench/key_instructions.py [build/stakora] [demo] [--keys=300] [--idle=0]
"""
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from collections import Counter

WATCHED = [
    "pc::Uart::read(",
    "pc::Uart::write(",
    "pc::Cpu::take_interrupts(",
    "pc::Uart::sample_lines(",
    "pc::Pic::set_line(",
    "pc::Timer::raise_next(",
]


def parse_args(argv):
    opts = {"keys": 300, "idle": 0.0}
    plain = []
    for a in argv:
        m = re.match(r"--(keys|idle)=(.+)$", a)
        if m:
            opts[m.group(1)] = float(m.group(2)) if m.group(1) == "idle" else int(m.group(2))
        else:
            plain.append(a)
    here = os.path.dirname(os.path.abspath(__file__))
    stakora = os.path.abspath(plain[0] if plain else os.path.join(here, "..", "build", "stakora"))
    demo = os.path.abspath(plain[1] if len(plain) > 1 else os.path.join(here, "..", "demo"))
    return stakora, demo, opts


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Caller:
    def __init__(self, port):
        for _ in range(600):  # valgrind starts slowly
            try:
                self.sock = socket.create_connection(("127.0.0.1", port))
                break
            except OSError:
                time.sleep(0.1)
        else:
            raise SystemExit("the node did not listen")
        self.seen = bytearray()

    def pump(self, timeout):
        ready, _, _ = select.select([self.sock], [], [], timeout)
        if not ready:
            return False
        data = self.sock.recv(65536)
        if not data:
            raise SystemExit("the node closed the line")
        self.seen += data
        return True

    def wait_for(self, text, timeout):
        end = time.time() + timeout
        while text not in self.seen:
            if time.time() > end or not self.pump(end - time.time()):
                raise SystemExit("no %r from the node" % text)

    def answer(self):
        """A Tab; the bytes of its answer (all that came within 20 ms of the first)."""
        before = len(self.seen)
        self.sock.send(b"\t")
        while len(self.seen) == before:
            if not self.pump(30):
                raise SystemExit("no answer to a Tab")
        while self.pump(0.02):
            pass
        return bytes(self.seen[before:])


def counts(path):
    """Total instructions and calls per function name in a callgrind dump."""
    names, calls, total, sub = {}, Counter(), 0, None
    with open(path) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                total = int(line.split()[1])
            elif line.startswith("cfn="):
                m = re.match(r"\((\d+)\)(?: (.*))?", line[4:].rstrip("\n"))
                if m.group(2):
                    names[m.group(1)] = m.group(2)
                sub = names.get(m.group(1))
            elif line.startswith("fn="):
                m = re.match(r"\((\d+)\)(?: (.*))?", line[3:].rstrip("\n"))
                if m.group(2):
                    names[m.group(1)] = m.group(2)
            elif line.startswith("calls=") and sub:
                calls[sub] += int(line[6:].split()[0])
    return total, calls


def main():
    stakora, demo, opts = parse_args(sys.argv[1:])
    if not shutil.which("valgrind") or not shutil.which("callgrind_control"):
        raise SystemExit("needs valgrind (apt-get install valgrind)")
    work = tempfile.mkdtemp(prefix="key-instructions-")
    try:
        folder = os.path.join(work, "demo")
        shutil.copytree(demo, folder)
        out = os.path.join(work, "callgrind.out")
        port = free_port()
        node = subprocess.Popen(
            ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
             stakora, "--com1=listen:127.0.0.1:%d" % port, "--console=none", "--"],
            cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        caller = Caller(port)
        caller.wait_for(b"Quit", 120)
        while caller.pump(1.0):  # the screen settles
            pass
        control = lambda what: subprocess.run(["callgrind_control", what, str(node.pid)],
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        control("--zero")
        time.sleep(opts["idle"])
        sizes = [len(caller.answer()) for _ in range(opts["keys"])]
        control("--dump")
        caller.sock.send(b"\x1b")
        time.sleep(1)
        caller.sock.send(b"n")
        try:
            node.wait(60)
        except subprocess.TimeoutExpired:
            node.kill()
        dumps = sorted(p for p in os.listdir(work) if p.startswith("callgrind.out."))
        total, calls = counts(os.path.join(work, dumps[0]))
        n = opts["keys"]
        print("keys %d, idle %.0f s before them" % (n, opts["idle"]))
        print("instructions per key  %.0f" % (total / n))
        print("bytes per answer      %s" % sorted(set(sizes)))
        for name in WATCHED:
            hits = sum(v for k, v in calls.items() if k.startswith(name))
            print("%-26s %8.1f calls per key" % (name.rstrip("("), hits / n))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
