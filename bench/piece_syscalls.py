#!/usr/bin/env python3
"""System calls per piece of a level-10 game with no keys, per line backend.

Runs the built stakora under strace on a private copy of demo/, once per
backend (listen, fd, stdio, pty), plays to the options screen, takes the
level to 10 with five Spaces, presses Enter and waits for "Try Again"; counts
the node's system calls (all of them, and those that hand bytes to the line)
from the caller's Enter to the "Try Again" text, and divides them by the
piece count the statistics panel shows last. Needs strace (a Debian
package); not part of the tests.

    python3 bench/piece_syscalls.py [build/stakora] [demo] [backend...]
"""
import os
import pty
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

WRITES = ("write", "sendto", "sendmsg", "writev", "send")


class Line:
    """The caller's end: bytes in, bytes out, telnet commands dropped."""

    def __init__(self, rfd, wfd):
        self.rfd, self.wfd = rfd, wfd
        self.stream = b""
        self.state = 0

    def send(self, data):
        os.write(self.wfd, data)

    def pump(self, timeout):
        r, _, _ = select.select([self.rfd], [], [], timeout)
        if not r:
            return False
        try:
            data = os.read(self.rfd, 65536)
        except OSError:
            return False
        for b in data:
            self.decode(b)
        return bool(data)

    def decode(self, b):
        if self.state == 0:
            if b == 255:
                self.state = 1
            else:
                self.stream += bytes([b])
        elif self.state == 1:
            if b == 255:
                self.stream += b"\xff"
                self.state = 0
            elif 251 <= b <= 254:
                self.state = 2
            elif b == 250:
                self.state = 3
            else:
                self.state = 0
        elif self.state == 2:
            self.state = 0
        elif self.state == 3 and b == 255:
            self.state = 4
        elif self.state == 4:
            self.state = 0 if b == 240 else 3

    def wait_for(self, text, timeout, start=0):
        end = time.time() + timeout
        while text not in self.stream[start:]:
            if time.time() > end:
                raise RuntimeError("no %r" % text)
            self.pump(0.1)
        return self.stream.index(text, start)


def run(backend, stakora, demo):
    folder = tempfile.mkdtemp(prefix="stakora-syscalls-")
    shutil.copytree(demo, folder, dirs_exist_ok=True)
    trace = os.path.join(folder, "trace")
    pass_fds = ()
    stdin = stdout = subprocess.DEVNULL
    keep = []
    if backend == "listen":
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        com1 = "--com1=listen:127.0.0.1:%d" % port
    elif backend == "fd":
        mine, theirs = socket.socketpair()
        keep = [mine, theirs]
        com1 = "--com1=fd:%d" % theirs.fileno()
        pass_fds = (theirs.fileno(),)
        line = Line(mine.fileno(), mine.fileno())
    elif backend == "stdio":
        to_node_r, to_node_w = os.pipe()
        from_node_r, from_node_w = os.pipe()
        stdin, stdout = to_node_r, from_node_w
        com1 = "--com1=stdio"
        line = Line(from_node_r, to_node_w)
    elif backend == "pty":
        com1 = "--com1=pty"
    node = subprocess.Popen(
        ["strace", "-f", "-qq", "-s", "32", "-o", trace, stakora, com1, "--console=none", "--"],
        cwd=folder, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, pass_fds=pass_fds)
    if backend == "listen":
        for _ in range(200):
            try:
                c = socket.create_connection(("127.0.0.1", port))
                break
            except OSError:
                time.sleep(0.05)
        keep = [c]
        line = Line(c.fileno(), c.fileno())
    elif backend == "pty":
        m = re.search(rb"terminal on (\S+)", node.stderr.readline())
        fd = os.open(m.group(1), os.O_RDWR | os.O_NOCTTY)
        tty = __import__("termios")
        attrs = tty.tcgetattr(fd)
        __import__("tty").setraw(fd)
        line = Line(fd, fd)
    elif backend == "fd":
        os.close(keep[1].detach())
    elif backend == "stdio":
        os.close(to_node_r)
        os.close(from_node_w)
    line.wait_for(b"Quit", 30)
    at = len(line.stream)
    line.send(b"     ")
    line.wait_for(b" 10", 10, at)
    time.sleep(0.3)
    enter = len(line.stream)
    line.send(b"\r")
    tried = line.wait_for(b"Try Again (y/n)? ", 180, enter)
    time.sleep(0.2)
    s = line.stream
    champions = s.rfind(b"\x1b[H", 0, tried)
    total = s.rfind(b"\x1b[12;60H", 0, champions)
    pieces = int(s[total + 8:total + 12].strip() or b"0")
    line.send(b"N")
    end = time.time() + 30
    while node.poll() is None and time.time() < end:
        line.pump(0.1)
    if node.poll() is None:
        node.kill()
        raise RuntimeError(backend + ": the node did not end")
    calls = writes = 0
    by_name = {}
    counting = False
    for text in open(trace, errors="replace"):
        if not counting and re.search(r'(read|recvfrom)\(\d+, "\\r"', text):
            counting = True
            continue
        if counting:
            if "Try Again" in text:
                break
            m = re.match(r"\d+\s+(\w+)\(", text)
            if m:
                calls += 1
                writes += m.group(1) in WRITES
                by_name[m.group(1)] = by_name.get(m.group(1), 0) + 1
    shutil.rmtree(folder, ignore_errors=True)
    top = sorted(by_name.items(), key=lambda kv: -kv[1])[:4]
    return pieces, calls, writes, " ".join("%s:%.1f" % (k, v / max(pieces, 1)) for k, v in top)


def main():
    stakora = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/stakora")
    demo = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "demo")
    print("%-8s %7s %12s %12s  %s" % ("backend", "pieces", "calls/piece", "writes/piece",
                                      "most frequent, per piece"))
    backends = sys.argv[3:] or ["listen", "fd", "stdio", "pty"]
    for backend in backends:
        pieces, calls, writes, top = run(backend, stakora, demo)
        print("%-8s %7d %12.1f %12.1f  %s" % (backend, pieces, calls / max(pieces, 1),
                                              writes / max(pieces, 1), top))


if __name__ == "__main__":
    main()
