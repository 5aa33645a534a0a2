#!/usr/bin/python3
"""End to end: on a fresh simulated board, enter "sin(x)*exp(-x)" on CH1
with the expression editor through the front panel only, then read the base
table the instrument uploaded to CH1's wave memory and compare it with the
formula computed here; the settings EEPROM takes the new expression.

Arguments: the command that starts the program (an emulator may come
first), then tools/panel."""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

from frontpanel import PcLinkPort

program, panel = sys.argv[1:-1], sys.argv[-1]
root = tempfile.mkdtemp(prefix="krv-e2e-exp-")
link = PcLinkPort()
env = dict(os.environ, KRV_SIM_ROOT=root, **link.env)
eeprom = os.path.join(root, "sys/devices/platform/omap/omap_i2c.1/i2c-1/1-0050/eeprom")
EXPRESSION = "sin(x)*exp(-x)"
TABLE = 8192          # samples of a base table
FULL_SCALE = 16380    # its peak
BASE_CH1 = "0"        # wave memory: base code 0 + channel 0
CHUNK = 1024          # samples per panel query
p = None
out = b""


def fail(msg):
    if p and p.poll() is None:
        p.kill()
        p.wait()
    print(out.decode(errors="replace")[-4000:])
    print("FAIL:", msg)
    sys.exit(1)


def panel_do(*args):
    r = subprocess.run([panel, *args], env=env, capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        fail(f"panel {' '.join(args)}: {r.stdout}{r.stderr}")
    return r.stdout.strip()


def press(*keys):
    for k in keys:
        panel_do("press", k, "50")


def read_output():
    global out
    for chunk in iter(lambda: os.read(p.stdout.fileno(), 65536), b""):
        out += chunk


p = subprocess.Popen(program, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     stderr=subprocess.STDOUT, env=env, pass_fds=link.fds)
threading.Thread(target=read_output, daemon=True).start()
deadline = time.monotonic() + 60
while b"[sim] panel ready" not in out:
    if time.monotonic() > deadline or p.poll() is not None:
        fail("the program did not come up")
    time.sleep(0.05)

# CH1 on, Wave, the second group of base waves, Exp, its items; the
# expression item opens the editor, which Clear empties.
press("KeyCH1", "KeyMenu", "KeyVF1", "KeyVF1", "KeyF2", "KeyVF2", "KeyF3", "KeyVF3")
# Soft keys offer the tokens that may follow the character at the cursor.
press("KeyF4")                       # sin()   (start: - x () sin ...)
press("KeyF2")                       # x       (after "(")
press("KeyRight", "KeyF3")           # *       (on ")": + - * / ^)
press("KeyVF4", "KeyVF4", "KeyF6")   # exp()   (after "*": x () and the functions, third page)
press("KeyF1", "KeyF1")              # - and x
press("KeyVF1")                      # OK
if panel_do("tip") != "0":
    fail("a tip after OK: " + panel_do("tip"))

samples = []
for first in range(0, TABLE, CHUNK):
    reply = panel_do("wave", BASE_CH1, str(first), str(CHUNK))
    samples += [int(v) for v in reply.split()]
if len(samples) != TABLE:
    fail(f"{len(samples)} samples in CH1's base memory instead of {TABLE}")

# The formula over x = 0 .. pi (the default range), in single precision as
# the instrument keeps it, scaled to the full range of the table.
f = [struct.unpack("f", struct.pack("f", math.sin(x) * math.exp(-x)))[0]
     for x in (math.pi * i / (TABLE - 1) for i in range(TABLE))]
lo, hi = min(f), max(f)
worst = max(abs(s - (-FULL_SCALE + (v - lo) / (hi - lo) * 2 * FULL_SCALE)) for s, v in zip(samples, f))
if worst > 2:
    fail(f"the base table is {worst:.1f} off sin(x)*exp(-x)")
if samples[0] != -FULL_SCALE or max(samples) != FULL_SCALE:
    fail(f"the table spans {samples[0]} .. {max(samples)}")

# The settings record takes the expression within the save delay.
deadline = time.monotonic() + 10
while EXPRESSION.encode() + b"\0" not in open(eeprom, "rb").read():
    if time.monotonic() > deadline:
        fail("the EEPROM did not take the expression")
    time.sleep(0.1)

try:
    p.stdin.write(b"e\n")
    p.stdin.flush()
    p.wait(timeout=30)
except (subprocess.TimeoutExpired, BrokenPipeError):
    fail("console quit did not end the program")
if p.returncode != 0:
    fail(f"the program ended with status {p.returncode}")
shutil.rmtree(root, ignore_errors=True)
print("e2e expression ok")
