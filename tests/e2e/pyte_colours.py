#!/usr/bin/env python3
"""The colours a UTF-8 caller's terminal shows, as pyte (a terminal emulator)
takes the door's bytes: sampled cells of the options screen and of the play
screen have the colour and intensity of the PC's palette. The door runs on
standard input and output with --charset1=utf8 in a copy of the demo folder.
  pyte_colours.py STAKORA DEMO_DIR
Skipped (exit code 77) without the pyte module (Debian: python3-pyte)."""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

try:
    import pyte
except ImportError:
    print("SKIP: pyte is not installed (python3-pyte)")
    sys.exit(77)

# A PC colour as pyte keeps it: the ANSI colour's name and bold.
PC = {
    "blue": ("blue", False), "green": ("green", False), "brown": ("brown", False),
    "grey": ("white", False), "cyan": ("cyan", False), "lightRed": ("red", True),
    "lightBlue": ("blue", True), "lightMagenta": ("magenta", True), "yellow": ("brown", True),
}
OPTIONS = [(7, 58, "lightRed"), (8, 22, "lightBlue"), (8, 31, "brown"), (11, 58, "lightMagenta"),
           (14, 58, "yellow"), (16, 35, "green"), (20, 28, "cyan"), (20, 22, "lightMagenta")]
PLAY = [(3, 10, "blue"), (4, 7, "yellow"), (11, 5, "green"), (23, 35, "brown"),
        (12, 12, "grey"), (15, 7, "lightMagenta")]


def main():
    game, demo = os.path.abspath(sys.argv[1]), sys.argv[2]
    work = tempfile.mkdtemp(prefix="stkr-pyte-")
    try:
        node = os.path.join(work, "node")
        shutil.copytree(demo, node)
        door = subprocess.Popen([game, "--com1=stdio", "--charset1=utf8", "--console=none", "--",
                                 "-d", "DOOR.SYS"], cwd=node, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        screen = pyte.Screen(80, 25)
        stream = pyte.ByteStream(screen)
        got = bytearray()

        def until(text, seconds=20):
            deadline = time.monotonic() + seconds
            while text.encode() not in got:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([door.stdout], [], [], left)[0]:
                    sys.exit(f"FAIL: no {text!r} from the door")
                more = os.read(door.stdout.fileno(), 65536)
                if not more:
                    sys.exit(f"FAIL: the door ended before {text!r}")
                got.extend(more)
                stream.feed(more)

        def check(what, samples):
            wrong = []
            for row, col, name in samples:
                c = screen.buffer[row - 1][col - 1]
                if (c.fg, c.bold) != PC[name]:
                    wrong.append(f"row {row} col {col} {c.data!r}: {c.fg}{' bold' if c.bold else ''}, want {name}")
            if wrong:
                sys.exit(f"FAIL: {what}:\n  " + "\n  ".join(wrong))

        until("Esc - ")
        until("\x1b[12;41H")  # the marker, the screen's last move
        check("the options screen", OPTIONS)
        if b"\x1b[0;2;" in got:
            sys.exit("FAIL: a UTF-8 caller got intensity 2")
        door.stdin.write(b"\r")
        door.stdin.flush()
        until("Stakora 0.40")
        until("\x1b[12;12H")  # the next piece
        check("the play screen", PLAY)
        door.stdin.write(b"\x1b")
        door.stdin.flush()
        until("Try Again (y/n)?")
        door.stdin.write(b"n")
        door.stdin.close()
        door.wait(20)
        print("PASS")
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
