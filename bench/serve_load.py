#!/usr/bin/env python3
"""The door server under load, by hand (not a test).

"stakora serve --listen" on loopback with CALLERS (500) callers arriving at
RATE (25) a second, half of them idle at the options screen and half playing
(Enter, then a key every 250 ms), beside a plain reference in the same run:
REFS (20) callers, spread over the same ramp, whose connections
systemd-socket-activate hands to the door itself (exec on the socket, one
folder, nothing else), half idle and half playing the same way. Figures:
  - accept to the options screen ("Initial Level:"), p50 and p99, through
    the front and through the reference;
  - the busy reply: BUSY (20) callers beyond the nodes, time to the text;
  - processor time per caller over WINDOW (10) seconds with everyone on,
    and resident memory (VmRSS) per caller: the doors' and the long-lived
    front's shared out, against a reference door's own (callers half idle,
    half playing, on both sides);
  - STRANGERS (200) silent connections at once to a second server that does
    not list 127.0.0.1: time to each refusal, and the front's processes and
    memory before and after.
    python3 bench/serve_load.py [STAKORA]   (default build/stakora)
"""
import asyncio
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STAKORA = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build", "stakora"))
CALLERS = int(os.environ.get("CALLERS", 500))
RATE = float(os.environ.get("RATE", 25))
REFS = int(os.environ.get("REFS", 20))
BUSY = int(os.environ.get("BUSY", 20))
WINDOW = float(os.environ.get("WINDOW", 10))
STRANGERS = int(os.environ.get("STRANGERS", 200))


def children(pid):
    found = []
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                stat = open(f"/proc/{p}/stat").read()
            except OSError:
                continue
            if int(stat[stat.rfind(")") + 2:].split()[1]) == pid:
                found.append(int(p))
    return found


def rss_kb(pid):
    try:
        for line in open(f"/proc/{pid}/status"):
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_s(pid):
    """Run time in seconds, from schedstat (nanoseconds)."""
    try:
        return int(open(f"/proc/{pid}/schedstat").read().split()[0]) / 1e9
    except OSError:
        return 0.0


def in_node_folder(pid):
    try:
        return "/nodes/node" in os.readlink(f"/proc/{pid}/cwd")
    except OSError:
        return False


def pct(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100 * (len(v) - 1))))] if v else float("nan")


async def visit(port, playing, opened, stop, handshake=b""):
    """One caller: connect, time to the options screen, then idle or play."""
    start = time.monotonic()
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.write(handshake)
    seen = b""
    while b"Initial Level:" not in seen:
        data = await asyncio.wait_for(reader.read(65536), 30)
        if not data:
            raise RuntimeError("the line closed before the options screen")
        seen = (seen + data)[-4096:]
    opened.append(time.monotonic() - start)

    async def drain():
        while await reader.read(65536):
            pass

    reading = asyncio.ensure_future(drain())
    if playing:
        writer.write(b"\r")
        keys = b"jlk jl"
        i = 0
        while not stop.is_set():
            await asyncio.sleep(0.25)
            writer.write(keys[i % len(keys):i % len(keys) + 1])
            i += 1
    await stop.wait()
    reading.cancel()
    writer.close()


async def first_line(port, wait=5.0):
    start = time.monotonic()
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    data = await asyncio.wait_for(reader.readuntil(b"\r\n"), wait)
    took = time.monotonic() - start
    writer.close()
    return took, data


def start_server(args, data, log):
    p = subprocess.Popen([STAKORA, "serve", "--listen=127.0.0.1:0", *args, f"--log={log}", data],
                         stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
    line = p.stderr.readline().decode()
    assert line.startswith("Listening on"), line
    # The rest of standard error (the log's copy) is not kept.
    subprocess.Popen(["cat"], stdin=p.stderr, stdout=subprocess.DEVNULL)
    return p, int(line.rsplit(":", 1)[1])


def start_reference(work):
    """The plain reference: each connection handed to the door and nothing
    else (systemd-socket-activate execs it on the socket, in one folder)."""
    folder = os.path.join(work, "ref")
    shutil.copytree(os.path.join(TOP, "demo"), folder)
    for port in range(30000, 30100):
        p = subprocess.Popen(["systemd-socket-activate", "--accept", "--inetd", "-l", f"127.0.0.1:{port}",
                              STAKORA, "--com1=fd:0", "--console=none", "--"],
                             cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        line = p.stderr.readline().decode()
        if "Listening on" in line:
            subprocess.Popen(["cat"], stdin=p.stderr, stdout=subprocess.DEVNULL)
            return p, port
        p.kill()
    raise RuntimeError("no port for the reference")


async def main():
    resource.setrlimit(resource.RLIMIT_NOFILE, (8192, 8192))
    work = tempfile.mkdtemp(prefix="stkr-serve-bench.")
    server, port = start_server(["--caller=Bench", f"--nodes={CALLERS}", "--charset=cp437",
                                 f"--per-address={CALLERS + BUSY + 10}"], os.path.join(work, "data"),
                                os.path.join(work, "serve.log"))
    ref, rport = start_reference(work)
    stop = asyncio.Event()
    opened, ref_opened, tasks = [], [], []
    listener_rss_idle = rss_kb(server.pid)
    every = max(1, CALLERS // REFS)
    for i in range(CALLERS):
        tasks.append(asyncio.ensure_future(visit(port, i % 2 == 1, opened, stop)))
        if i % every == 0 and len(tasks) < CALLERS + REFS:
            tasks.append(asyncio.ensure_future(visit(rport, (i // every) % 2 == 1, ref_opened, stop)))
        await asyncio.sleep(1 / RATE)
    while len(opened) < CALLERS or len(ref_opened) < min(REFS, CALLERS):
        await asyncio.sleep(0.1)
        for t in tasks:
            if t.done() and t.exception():
                raise t.exception()

    busy = []
    for _ in range(BUSY):
        took, text = await first_line(port)
        assert b"busy" in text, text
        busy.append(took)

    doors = [p for p in children(server.pid) if in_node_folder(p)]
    ref_pids = children(ref.pid)
    cpu0 = {p: cpu_s(p) for p in doors + ref_pids + [server.pid]}
    t0 = time.monotonic()
    await asyncio.sleep(WINDOW)
    span = time.monotonic() - t0
    cpu1 = {p: cpu_s(p) for p in cpu0}
    rss_doors = [rss_kb(p) for p in doors]
    rss_refs = [rss_kb(p) for p in ref_pids]
    listener_rss = rss_kb(server.pid)
    per = lambda pids: sum(cpu1[p] - cpu0[p] for p in pids) / max(1, len(pids)) / span * 100
    stop.set()
    await asyncio.gather(*tasks, return_exceptions=True)

    # Strangers: a second server that lists no loopback board.
    boards = os.path.join(work, "boards")
    open(boards, "w").write("far 192.0.2.7\n")
    guard, gport = start_server(["--rlogin", f"--boards={boards}"], os.path.join(work, "data2"),
                                os.path.join(work, "guard.log"))
    rss_before, procs_before = rss_kb(guard.pid), len(children(guard.pid))

    async def stranger():
        start = time.monotonic()
        reader, writer = await asyncio.open_connection("127.0.0.1", gport)
        await asyncio.wait_for(reader.read(256), 5)
        took = time.monotonic() - start
        writer.close()
        return took

    refusals = await asyncio.gather(*[stranger() for _ in range(STRANGERS)])
    await asyncio.sleep(0.5)
    rss_after, procs_after = rss_kb(guard.pid), len(children(guard.pid))

    ms = lambda v: f"{v * 1000:.1f} ms"
    print(f"callers {CALLERS} at {RATE:g}/s (half idle, half playing); reference doors {len(ref_pids)}")
    print(f"accept to options screen, front : p50 {ms(pct(opened, 50))}  p99 {ms(pct(opened, 99))}  "
          f"max {ms(max(opened))}")
    print(f"accept to options screen, ref   : p50 {ms(pct(ref_opened, 50))}  p99 {ms(pct(ref_opened, 99))}")
    print(f"busy reply ({BUSY})                : p50 {ms(pct(busy, 50))}  max {ms(max(busy))}")
    print(f"cpu per caller (% of a core)    : front's doors {per(doors):.4f}; listener "
          f"{per([server.pid]):.4f} in all; reference doors {per(ref_pids):.4f}")
    front_per_caller = statistics.mean(rss_doors) + listener_rss / len(doors)
    print(f"rss per caller                  : door {statistics.mean(rss_doors) / 1024:.2f} MB + listener "
          f"{listener_rss / 1024:.2f} MB / {len(doors)} = {front_per_caller / 1024:.2f} MB; reference door "
          f"{statistics.mean(rss_refs) / 1024:.2f} MB; listener idle {listener_rss_idle / 1024:.2f} MB")
    print(f"strangers ({STRANGERS} silent)            : refused p50 {ms(pct(refusals, 50))}  max "
          f"{ms(max(refusals))}; listener {rss_before / 1024:.2f} -> {rss_after / 1024:.2f} MB, "
          f"processes {procs_before} -> {procs_after}")
    for p in [server, guard, ref]:
        p.terminate()
    for p in [server, guard, ref]:
        p.wait()
    for pid in ref_pids:
        try:
            os.kill(pid, 9)
        except OSError:
            pass
    shutil.rmtree(work, ignore_errors=True)


asyncio.run(main())
