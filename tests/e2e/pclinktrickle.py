#!/usr/bin/python3
"""End to end: peers that trickle bytes to the PC link's TCP server keep no
one out. Eight connections each send one byte (0xAA) a second and connect
again whenever the instrument closes them; meanwhile tools/pclink get is
answered within 10 s, time after time, each trickling connection is closed
within its frame time of its first byte, and the front panel answers each
press within 0.5 s (tools/panel's request and its answer, timed from this
script with the tool's own code: a busy machine's interpreter start is no
part of it)."""
import importlib.machinery
import importlib.util
import os
import select
import shutil
import socket
import subprocess
import sys
import threading
import time

from frontpanel import Board

TRICKLERS = 8
FRAME_S = 2.0        # a frame's bytes, from its first, before its connection is closed
CLOSED_WITHIN_S = FRAME_S + 1.5   # what a close may take beyond it on a busy machine
GET_WITHIN_S = 10.0
PRESS_WITHIN_S = 0.5

board = Board(sys.argv[1:-1], sys.argv[-1], "krv-e2e-trickle-")
pclink = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tools/pclink")
loader = importlib.machinery.SourceFileLoader("panel", board.panel)
panel = importlib.util.module_from_spec(importlib.util.spec_from_loader("panel", loader))
loader.exec_module(panel)
os.environ["KRV_SIM_ROOT"] = board.root  # the board the tool's code finds
port = int(board.link.env["KRV_PCLINK_PORT"])
stop = threading.Event()
lives = []           # seconds from each connection's first byte to its close
lock = threading.Lock()


def trickle():
    while not stop.is_set():
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5)
        except OSError:
            time.sleep(0.1)
            continue
        first = None
        while not stop.is_set():
            try:
                s.send(b"\xaa")
            except OSError:
                break
            if first is None:
                first = time.monotonic()
            # A second until the next byte, unless the instrument closes it.
            if select.select([s], [], [], 1.0)[0]:
                try:
                    if not s.recv(64):
                        break
                except OSError:
                    break
        if first is not None and not stop.is_set():
            with lock:
                lives.append(time.monotonic() - first)
        s.close()


def timed(*args, timeout):
    started = time.monotonic()
    r = subprocess.run(list(args), env=board.env, capture_output=True, text=True, timeout=timeout + 20)
    return r, time.monotonic() - started


def get_freq():
    r, took = timed(pclink, "get", "1", "freq", timeout=GET_WITHIN_S)
    if r.returncode != 0 or took > GET_WITHIN_S:
        board.fail(f"pclink get took {took:.1f} s: {r.stdout}{r.stderr}")
    return r.stdout.strip()


def press():
    """tools/panel press KeyMenu 50: its request and the instrument's answer."""
    started = time.monotonic()
    panel.send(f"press {panel.KEY_POSITIONS['KeyMenu']} 50", 10)
    took = time.monotonic() - started
    if took > PRESS_WITHIN_S:
        board.fail(f"panel press took {took:.2f} s")
    return took


before = get_freq()
idle = max(press() for _ in range(5))
threads = [threading.Thread(target=trickle, daemon=True) for _ in range(TRICKLERS)]
for t in threads:
    t.start()
gets, presses = [], []
end = time.monotonic() + 12
while time.monotonic() < end:
    started = time.monotonic()
    if get_freq() != before:
        board.fail("pclink get read another frequency")
    gets.append(time.monotonic() - started)
    presses.append(press())
    time.sleep(0.5)
with lock:
    closed = list(lives)
stop.set()
for t in threads:
    t.join(timeout=10)
if len(gets) < 5:
    board.fail(f"only {len(gets)} reads in 12 s")
# Every trickling connection was closed in time, and they all connected again.
if len(closed) < 2 * TRICKLERS:
    board.fail(f"{len(closed)} trickling connections closed in 12 s")
if max(closed) > CLOSED_WITHIN_S:
    board.fail(f"a trickling connection lived {max(closed):.1f} s from its first byte")
print(f"{len(gets)} reads, at most {max(gets):.2f} s; {len(presses)} presses, at most {max(presses):.2f} s "
      f"(without the peers {idle:.2f} s); "
      f"{len(closed)} trickling connections closed, after at most {max(closed):.1f} s")

board.p.stdin.write(b"e\n")
board.p.stdin.flush()
try:
    board.p.communicate(timeout=30)
except subprocess.TimeoutExpired:
    board.fail("console quit did not end the program")
shutil.rmtree(board.root, ignore_errors=True)
print("e2e pclinktrickle ok")
