#!/usr/bin/env python3
"""Champions between nodes, measured by hand with the built program.

  scripts/champions-soak.py soak   [--kills 600] [--nodes 6]
  scripts/champions-soak.py mixed  --old=PATH [--kills 600] [--nodes 6]
  scripts/champions-soak.py matrix [--holds 3,6,20,40] [--nodes 2,10,40]

Every node is a real visit of build/stakora (a caller on a loopback socket,
playing level 10 over ten rows of rubble: a game of a few seconds), in a folder of its own whose hiscore.dat is a link to one
shared table, the bulletins shared too.

soak: rounds of visits on an empty table, each node killed with SIGKILL at a
random moment (mid-game, during the save at the game's end, during the save
at the visit's end); after each round one clean visit merges what the dead
left. A round has at most 15 entries, so every entry whose game ended must be
in the table. Each round closes with a visit refused at its start (a caller
without ANSI, or on a 7-bit line, who hangs up at the refusal) and a visit
without a game (Esc at the options, then N), in turn the first after the
kills; after each, the bulletins must list the table and the journal must be
merged (every entry counted in the table, nothing left in hiscore.jnl); then
the clean visit.

mixed: the same, with each round's nodes split between the program built
here and an older build of it (--old, built elsewhere), sharing the folder as
after an upgrade while nodes run. The closing visits are this build's. An
entry counts (must be in the table, once) when its build had made it durable
before the kill: "Try Again" on the screen, which every build shows only
after the game's end is saved (the older ones: in the table or the journal),
and no "not saved" told for it. Figures are given per build.

matrix: a process holds hiscore.dat's lock (bytes 0-599) for HOLD seconds
while N nodes play a game and leave (answer N), or hang up after it (close,
SIGHUP, SIGKILL 2 s later); then one clean visit. Reports the longest wait
from the champions screen to "Try Again" and from the answer (or the
hang-up) to the door's exit, and how many entries the table holds.

Both report: lost (an ended game's entry missing), doubled, phantom (an
entry no ended game made), broken tables, bulletins out of step with the
table, litter (files other than the table, the bulletins, an empty journal).
"""
import argparse
import atexit
import fcntl
import os
import random
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GAME = os.path.join(ROOT, "build", "stakora")
TRY_AGAIN = b"Try Again (y/n)? "
OPTIONS = b"Brought to you by"
CHAMPIONS = b"Stakora Champions"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def door_sys(name, bits="8", graphics="GR"):
    lines = ["COM1:", "38400", bits, "1", "38400", "Y", "N", "Y", "Y", name, "Anytown",
             "555-0100", "555-0101", "SECRET", "20", "1", "12/21/26", "3600", "60", graphics, "23",
             "N", "1", "1", "", "2", "Z", "0", "0", "0", "999", "01/01/70", "C:\\BBS\\",
             "C:\\BBS\\GEN\\", "Sysop", "Sysop", "00:00", "N", "N", "Y", "7", "0", "12/21/26",
             "10:00", "10:00", "99", "0", "0", "0", "comment", "0", "0"]
    return "".join(l + "\r\n" for l in lines)


class Shared:
    """The shared folder: hiscore.dat, the journal, both bulletins."""

    def __init__(self, base):
        self.dir = os.path.join(base, "shared")
        os.makedirs(self.dir)
        self.nodes = 0
        self.base = base

    def node(self, name, drop=None):
        self.nodes += 1
        d = os.path.join(self.base, "node%d" % self.nodes)
        os.makedirs(d)
        os.symlink(os.path.join(self.dir, "hiscore.dat"), os.path.join(d, "hiscore.dat"))
        with open(os.path.join(d, "stkr.cfg"), "w") as f:
            f.write("Soak BBS\r\nDOOR.SYS\r\n%s/SCORES.TXT\r\n%s/SCORES.ANS\r\n"
                    % (self.dir, self.dir))
        with open(os.path.join(d, "DOOR.SYS"), "w") as f:
            f.write(drop or door_sys(name))
        return d

    def table(self):
        """(names, broken): the names in hiscore.dat in order."""
        try:
            data = open(os.path.join(self.dir, "hiscore.dat"), "rb").read()
        except FileNotFoundError:
            return [], False
        broken = len(data) % 40 != 0 or len(data) > 600
        names, last, ended = [], None, False
        for i in range(0, len(data) - len(data) % 40, 40):
            score = struct.unpack("<I", data[i:i + 4])[0]
            if score == 0:
                ended = True
                continue
            if ended or (last is not None and score > last):
                broken = True
            last = score
            names.append(data[i + 8:i + 28].split(b"\0")[0].decode("latin-1"))
        n = len(names)
        if not broken and len(data) != (600 if n == 15 else 40 * (n + 1)):
            broken = True
        return names, broken

    def bulletin(self):
        try:
            text = open(os.path.join(self.dir, "SCORES.TXT"), "rb").read().decode("latin-1")
        except FileNotFoundError:
            return None
        names = []
        for line in text.split("\r\n"):
            if len(line) >= 48 and line.startswith("       ") and line[8] != " ":
                names.append(line[29:47].rstrip())
        return names

    def applied(self):
        """None when the journal holds no `applied`, else whether the table
        it records is the one hiscore.dat holds."""
        try:
            a = open(os.path.join(self.dir, "hiscore.jnl", "applied"), "rb").read()
            t = open(os.path.join(self.dir, "hiscore.dat"), "rb").read()
        except (FileNotFoundError, IsADirectoryError):
            return None
        n = struct.unpack("<I", a[8:12])[0] if len(a) >= 12 else -1
        return a[12:12 + n] == t

    def litter(self):
        left = []
        for n in os.listdir(self.dir):
            p = os.path.join(self.dir, n)
            if n in ("hiscore.dat", "SCORES.TXT", "SCORES.ANS"):
                continue
            if n == "hiscore.jnl" and os.path.isdir(p):
                left += ["hiscore.jnl/" + j for j in os.listdir(p)]
                continue
            left.append(n)
        return left


class Visit:
    """One node's visit: the door started, the caller connected."""

    def __init__(self, folder, name, game=None, build="new"):
        self.name = name
        self.build = build
        self.port = free_port()
        self.started = time.monotonic()
        self.proc = subprocess.Popen(
            [game or GAME, "--console=none",
             "--com1=listen:127.0.0.1:%d" % self.port, "--"],
            cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE)
        self.sock = None
        self.got = b""
        self.err = b""
        self.ended_game = False  # "Try Again" seen: the entry is durable
        self.try_again_at = None
        self.champions_at = None  # the champions screen began
        self.closed_at = None
        self.state = "connecting"
        self.deadline = None
        self.action = None
        self.hung = False

    def connect(self):
        for _ in range(400):
            try:
                self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=1)
                self.sock.setblocking(False)
                self.state = "options"
                return True
            except OSError:
                if self.proc.poll() is not None:
                    return False
                time.sleep(0.005)
        return False

    def send(self, b):
        try:
            self.sock.sendall(b)
        except OSError:
            pass

    def pump(self):
        """Reads what came; False at the end of the line."""
        try:
            b = self.sock.recv(65536)
        except BlockingIOError:
            return True
        except OSError:
            b = b""
        if not b:
            return False
        self.got += b
        return True

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()

    def finish(self, timeout=30):
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = self.proc.wait()
        self.err = self.proc.stderr.read()
        if self.sock:
            self.sock.close()
        return code


NEW_PIECE = b"\x1b[12;12H\xdb\xdb"  # the next piece's preview
HANG_LIMIT = 120  # seconds: no visit of this soak lasts a tenth of it


def run_visits(shared, names, plan, games=None, tick=None):
    """Runs the visits at once. Each plays level 10 over ten rows of rubble,
    dropping every piece as it comes (a game of a few seconds), and tells
    plan's action of "try_again" and of its own deadline. games: each
    name's (build, program), this build's by default; tick(now, visits):
    called every turn."""
    visits = []
    for n in names:
        build, game = (games or {}).get(n, ("new", GAME))
        visits.append(Visit(shared.node(n), n, game, build))
    for v in visits:
        v.seen = 0
        if v.connect():
            plan(v)
        else:
            v.state = "done"
    while any(v.state != "done" for v in visits):
        socks = [v.sock for v in visits if v.state != "done" and v.sock]
        ready, _, _ = select.select(socks, [], [], 0.005)
        now = time.monotonic()
        if tick:
            tick(now, visits)
        for v in visits:
            if v.state == "done":
                continue
            alive = True
            if v.sock is not None and v.sock in ready:
                alive = v.pump()
            if v.state == "options" and OPTIONS in v.got:
                v.send(b" " * 10 + b"\t" + b" " * 10 + b"\r")
                v.seen = len(v.got)
                v.state = "playing"
            if v.state == "playing":
                if v.champions_at is None and CHAMPIONS in v.got[v.seen:]:
                    v.champions_at = now
                if TRY_AGAIN in v.got[v.seen:]:
                    v.ended_game = True
                    v.try_again_at = now
                    v.state = "at_try_again"
                    v.action(v, "try_again")
                else:
                    at = v.got.find(NEW_PIECE, v.seen)
                    if at >= 0:
                        v.seen = at + len(NEW_PIECE)
                        v.send(b" ")
            if v.deadline is not None and now >= v.deadline:
                v.deadline = None
                v.action(v, "deadline")
            if now - v.started > HANG_LIMIT and v.proc.poll() is None:
                v.hung = True  # a node that never ends: counted, then ended
                v.kill()
            if v.proc.poll() is not None or (not alive and v.sock is not None):
                v.finish()
                if hasattr(v, "hung_at"):
                    v.exit_after = time.monotonic() - v.hung_at
                v.state = "done"
    return visits


ENTRY = re.compile(rb"\x1b\[(\d+);14H *(\d+)\x1b\[\1;26H[^\x1b]*\x1b\[\1;32H[^\x1b]*"
                   rb"\x1b\[\1;40H([^\x1b]{18})")


def own_score(v):
    """The visit's score as its champions screen listed it, or None."""
    for m in ENTRY.finditer(v.got):
        if m.group(3).decode("latin-1").rstrip() == v.name:
            return int(m.group(2))
    return None


def check(shared, durable, maybe):
    names, broken = shared.table()
    bull = shared.bulletin()
    lost = sorted(set(durable) - set(names))
    doubled = sorted({n for n in names if names.count(n) > 1})
    phantom = sorted(set(names) - set(durable) - set(maybe))
    out_of_step = bull is not None and bull != names
    return dict(lost=len(lost), doubled=len(doubled), phantom=len(phantom), broken=int(broken),
                out_of_step=int(out_of_step), litter=len(shared.litter()),
                detail=(lost, doubled, phantom, names, bull, shared.litter()))


def closing_visit(shared, name):
    """A clean visit: plays, answers N. Its entry is durable too."""
    def plan(v):
        def act(v, why):
            if why == "try_again":
                v.send(b"N")
        v.action = act
    vs = run_visits(shared, [name], plan)
    return vs[0]


REFUSALS = [(b"makes use of ANSI.SYS graphics", dict(graphics="NG")),
            (b"uses 8-bit graphics", dict(bits="7"))]


def refused_visit(shared, name, kind):
    """A visit refused at its start (this build): the caller hangs up once
    the refusal is on the screen, as a caller who read it would. The exit
    code, or None when the refusal never came."""
    words, drop = REFUSALS[kind]
    v = Visit(shared.node(name, door_sys(name, **drop)), name)
    seen = False
    if v.connect():
        until = time.monotonic() + HANG_LIMIT
        while words not in v.got and time.monotonic() < until:
            select.select([v.sock], [], [], 1.0)
            if not v.pump():
                break
        seen = words in v.got
        v.sock.close()
        v.sock = None
    code = v.finish(HANG_LIMIT)
    return code if seen else None


def no_game_visit(shared, name):
    """A visit without a game (this build): Esc at the options, then N."""
    v = Visit(shared.node(name), name)
    escaped = answered = False
    if v.connect():
        until = time.monotonic() + HANG_LIMIT
        while time.monotonic() < until:
            select.select([v.sock], [], [], 1.0)
            alive = v.pump()
            if not escaped and OPTIONS in v.got:
                v.send(b"\x1b")
                escaped = True
            if escaped and not answered and TRY_AGAIN in v.got:
                v.send(b"N")
                answered = True
            if not alive or v.proc.poll() is not None:
                break
    code = v.finish(HANG_LIMIT)
    return code if answered else None


def table_check(shared, durable, maybe):
    """check() of one moment, the lists as {build: names}."""
    names, broken = shared.table()
    bull = shared.bulletin()
    every = {n for ns in durable.values() for n in ns} | {n for ns in maybe.values() for n in ns}
    r = dict(broken=int(broken), stale=int(bull is not None and bull != names),
             litter=len(shared.litter()), phantom=len(set(names) - every))
    for build in durable:
        made = set(durable[build]) | set(maybe.get(build, []))
        r["lost", build] = len(set(durable[build]) - set(names))
        r["doubled", build] = len({n for n in names if n in made and names.count(n) > 1})
    r["detail"] = (names, bull, shared.litter())
    return r


def soak(args, builds):
    """Rounds of killed visits, then the closing visits; builds: {name:
    program}, "new" being this build. The figures per build."""
    rnd = random.Random(args.seed)
    labels = sorted(builds, key=lambda b: b != "new")
    counted = {b: 0 for b in labels}
    told = {b: 0 for b in labels}
    total = {}
    kills = rounds = serial = hung = 0
    start = time.monotonic()

    def add(key, n):
        total[key] = total.get(key, 0) + n

    def fresh():
        nonlocal serial
        serial += 1
        return "S%d" % serial

    while kills < args.kills:
        base = tempfile.mkdtemp(prefix="stkr-soak-")
        shared = Shared(base)
        rounds += 1
        names = [fresh() for _ in range(args.nodes)]
        # Every build in every round, shuffled among the nodes.
        order = [labels[k % len(labels)] for k in range(len(names))]
        rnd.shuffle(order)
        games = {n: (b, builds[b]) for n, b in zip(names, order)}

        def plan(v):
            mode = rnd.choice(["anytime", "after_game", "at_end"])
            if mode == "anytime":
                v.deadline = time.monotonic() + rnd.uniform(0, 6.0)

            def act(v, why):
                if why == "deadline":
                    v.kill()
                elif why == "try_again":
                    if mode == "after_game":  # during the save at the game's end
                        v.deadline = time.monotonic() + rnd.uniform(0, 0.03)
                    else:
                        v.send(b"N")
                    if mode == "at_end":  # during the save at the visit's end
                        v.deadline = time.monotonic() + rnd.uniform(0, 0.05)
            v.action = act
        # Half the rounds: another process holds the table's lock from the
        # start for a while (a long merge elsewhere, a sysop's tool), so that
        # game ends journal and visit ends wait, and some of it is left for
        # the closing visits. As it lets go, the nodes that wait for the lock
        # merge what waits: some of this build's nodes are killed then.
        holder, until = None, None
        if rnd.random() < 0.5:
            holder = hold_lock(os.path.join(shared.dir, "hiscore.dat"))
            until = time.monotonic() + rnd.uniform(1.0, 10.0)

        def tick(now, visits):
            nonlocal holder
            if holder and now >= until:
                holder.stdin.close()
                holder.wait()
                holder = None
                for v in visits:
                    if v.build == "new" and v.state != "done" and rnd.random() < 0.5:
                        v.deadline = time.monotonic() + rnd.uniform(0, 0.02)
        visits = run_visits(shared, names, plan, games, tick)
        if holder:
            tick(until, [])
        durable = {b: [] for b in labels}
        maybe = {b: [] for b in labels}
        for v in visits:
            if v.proc.returncode == -signal.SIGKILL and not v.hung:
                kills += 1
            hung += v.hung
            # Saved, as the build promises it, when "Try Again" came and
            # nothing said the entry stayed unsaved: "in no file yet" (the
            # builds with a journal), "Champions not saved:" (the one before).
            unsaved = b"in no file yet" in v.err or b"Champions not saved:" in v.err
            if v.ended_game and not unsaved:
                durable[v.build].append(v.name)
            else:
                maybe[v.build].append(v.name)
                told[v.build] += v.ended_game
        counted_now = {b: len(durable[b]) for b in labels}

        # What the kills left for the closing visits: a merge's record of
        # the table it wrote, and whether that table is still hiscore.dat's
        # (else an older build saved since, keeping those entries as records).
        applied = shared.applied()
        if applied is not None:
            add(("applied", applied), 1)
        # The closing visits: refused and without a game, in turn the first.
        steps = [("refused", lambda: refused_visit(shared, fresh(), rounds // 2 % 2)),
                 ("no game", lambda: no_game_visit(shared, fresh()))]
        if rounds % 2:
            steps.reverse()
        for what, visit in steps:
            before = table_check(shared, durable, maybe)
            add((what, "found stale"), before["stale"])
            add((what, "found pending"), int(bool(before["litter"] or
                                                  any(before["lost", b] for b in labels))))
            code = visit()
            r = table_check(shared, durable, maybe)
            bad = dict(stale=r["stale"], unmerged=sum(r["lost", b] for b in labels) +
                       r["litter"], broken=r["broken"], failed=int(code is None))
            for k, n in bad.items():
                add((what, k), n)
            if any(bad.values()):
                print("round %d, after the visit %s:" % (rounds, what), bad, r["detail"],
                      file=sys.stderr)
        last = closing_visit(shared, fresh())
        if last.ended_game:
            durable["new"].append(last.name)
            counted_now["new"] += 1
        for b in labels:
            counted[b] += counted_now[b]
        r = table_check(shared, durable, maybe)
        for k, n in r.items():
            if k != "detail":
                add(k, n)
        if any(n for k, n in r.items() if k != "detail"):
            print("round %d:" % rounds, {k: n for k, n in r.items() if k != "detail" and n},
                  r["detail"], file=sys.stderr)
        shutil.rmtree(base, ignore_errors=True)
    took = time.monotonic() - start
    print("%s: %d kills in %d rounds of %d nodes (%s), %.0f s, hung %d" %
          (args.what, kills, rounds, args.nodes, " + ".join(labels), took, hung))
    for b in labels:
        print("  %-4s entries counted %d, lost %d, doubled %d, told unsaved %d" %
              (b, counted[b], total.get(("lost", b), 0), total.get(("doubled", b), 0), told[b]))
    print("  phantom %d, broken tables %d, stale bulletins %d, stray files %d" %
          (total.get("phantom", 0), total.get("broken", 0), total.get("stale", 0),
           total.get("litter", 0)))
    print("  left by the kills: `applied` of the table in place %d, of a table since replaced %d"
          % (total.get(("applied", True), 0), total.get(("applied", False), 0)))
    for what in ("refused", "no game"):
        print("  visit %s: first after the kills %d times, found stale bulletins %d, found "
              "entries in the journal %d; then %s" %
              (what, (rounds + (what == "no game")) // 2, total.get((what, "found stale"), 0),
               total.get((what, "found pending"), 0), ", ".join(
                  "%s %d" % (k, total.get((what, k), 0))
                  for k in ("stale", "unmerged", "broken", "failed"))))


def hold_lock(path):
    """A child process holding bytes 0-599 of path until its stdin closes."""
    code = ("import fcntl,os,struct,sys\n"
            "fd=os.open(sys.argv[1],os.O_RDWR|os.O_CREAT,0o666)\n"
            "fcntl.lockf(fd,fcntl.LOCK_EX|fcntl.LOCK_NB,600,0)\n"
            "print('held',flush=True)\n"
            "sys.stdin.read()\n")
    p = subprocess.Popen([sys.executable, "-c", code, path], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE)
    assert p.stdout.readline().strip() == b"held"
    return p


def matrix(args):
    holds = [float(h) for h in args.holds.split(",")]
    counts = [int(n) for n in args.nodes.split(",")]
    print("%5s %5s %7s | %5s %7s %7s %7s %7s %7s | %9s %9s %9s" %
          ("hold", "nodes", "hangup", "lost", "doubled", "phantom", "broken", "step", "litter",
           "tryagain", "exit", "in-table"))
    serial = 0
    for hold in holds:
        for n in counts:
            for hangup in (False, True):
                base = tempfile.mkdtemp(prefix="stkr-matrix-")
                shared = Shared(base)
                open(os.path.join(shared.dir, "hiscore.dat"), "wb").write(b"\0" * 40)
                holder = hold_lock(os.path.join(shared.dir, "hiscore.dat"))
                t0 = time.monotonic()
                names = []
                for _ in range(n):
                    serial += 1
                    names.append("M%d" % serial)
                waits = {}

                def plan(v):
                    def act(v, why):
                        if why == "try_again":
                            waits[v.name] = v.try_again_at - (v.champions_at or v.try_again_at)
                            if hangup:
                                v.sock.close()
                                v.sock = None
                                v.proc.send_signal(signal.SIGHUP)
                                v.hung_at = time.monotonic()
                                v.deadline = v.hung_at + 2.0
                            else:
                                v.send(b"N")
                                v.hung_at = time.monotonic()
                        elif why == "deadline":
                            v.kill()  # the BBS's kill, 2 s after the hang-up
                    v.action = act
                visits = run_visits(shared, names, plan)
                exits = [v.exit_after for v in visits if hasattr(v, "exit_after")]
                killed = sum(1 for v in visits if v.proc.returncode == -signal.SIGKILL)
                # The table while the holder still holds: nothing merged yet.
                remaining = hold - (time.monotonic() - t0)
                if remaining > 0:
                    time.sleep(remaining)  # a measurement: the holder's length is the input
                holder.stdin.close()
                holder.wait()
                durable = [v.name for v in visits if v.ended_game]
                serial += 1
                last = closing_visit(shared, "M%d" % serial)
                durable.append(last.name)
                # A round of more than 15 entries: only the best 15 can stay.
                # An entry is lost when the table is short, or when its score
                # (as its own champions screen showed it) beats the table's last.
                r = check(shared, durable, [])
                names_now = r["detail"][3]
                if len(durable) <= 15:
                    lost = r["lost"]
                else:
                    scores = {v.name: own_score(v) for v in visits + [last]}
                    low = min((scores.get(x) or 0) for x in names_now) if names_now else 0
                    lost = max(0, 15 - len(names_now)) + sum(
                        1 for x in durable
                        if x not in names_now and (scores.get(x) or 0) > low)
                ta = max(waits.values()) if waits else 0
                print("%5.0f %5d %7s | %5d %7d %7d %7d %7d %7d | %8.2fs %8.2fs %9d%s" %
                      (hold, n, "yes" if hangup else "no", lost, r["doubled"], r["phantom"],
                       r["broken"], r["out_of_step"], r["litter"], ta,
                       max(exits) if exits else 0, len(names_now),
                       "  (%d killed by the BBS)" % killed if killed else ""))
                sys.stdout.flush()
                shutil.rmtree(base, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("what", choices=["soak", "mixed", "matrix"])
    ap.add_argument("--old", help="mixed: the older build's program")
    ap.add_argument("--kills", type=int, default=600)
    ap.add_argument("--nodes", default=None)
    ap.add_argument("--holds", default="3,6,20,40")
    ap.add_argument("--seed", type=int, default=22)
    args = ap.parse_args()
    global GAME
    if not os.path.exists(GAME):
        sys.exit("build the program first: " + GAME)
    # A copy of its own: a rebuild meanwhile does not change the program measured.
    bindir = tempfile.mkdtemp(prefix="stkr-bin-")
    atexit.register(shutil.rmtree, bindir, True)
    GAME = shutil.copy2(GAME, os.path.join(bindir, "stakora"))
    if args.what == "soak":
        args.nodes = int(args.nodes or 6)
        soak(args, {"new": GAME})
    elif args.what == "mixed":
        if not args.old or not os.access(args.old, os.X_OK):
            sys.exit("mixed needs --old=PATH, an older build's program")
        os.makedirs(os.path.join(bindir, "old"))
        old = shutil.copy2(args.old, os.path.join(bindir, "old", "stakora"))
        args.nodes = int(args.nodes or 6)
        soak(args, {"new": GAME, "old": old})
    else:
        args.nodes = args.nodes or "2,10,40"
        matrix(args)


if __name__ == "__main__":
    main()
