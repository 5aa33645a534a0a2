#!/usr/bin/python3
"""End to end: on a fresh simulated board, couple CH2's frequency to CH1 at
ratio 2 on the Channel Coupling page, change CH1's frequency on its sine page
(front panel only), and read both channels' phase words through tools/panel."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
from fractions import Fraction

program, panel = sys.argv[1:-1], sys.argv[-1]
root = tempfile.mkdtemp(prefix="krv-e2e-coupling-")
env = dict(os.environ, KRV_SIM_ROOT=root)
eeprom = os.path.join(root, "sys/devices/platform/omap/omap_i2c.1/i2c-1/1-0050/eeprom")
p = None


def fail(msg):
    out = ""
    if p and p.poll() is None:
        p.kill()
        out = p.communicate()[0].decode(errors="replace")
    print(out)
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


def type_number(text):
    names = {".": "KeyDot", "-": "KeySymbol"}
    press(*[names.get(c, "Key" + c) for c in text])


def phase_word(addr):
    # Six registers from addr, least significant byte first.
    hexes = panel_do("read", f"{addr:X}", "6").split()
    return int("".join(reversed(hexes)), 16)


def phase_step(f):
    # ceil(f x 2^48 / 160 MHz), exactly.
    q = Fraction(f) * 2**48 / 160_000_000
    return -(-q.numerator // q.denominator)


p = subprocess.Popen(program, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     stderr=subprocess.STDOUT, env=env)
for _ in range(200):
    if os.path.exists(eeprom) and open(eeprom, "rb").read(4) == b"\xef\xcd\xab\x89":
        break
    time.sleep(0.05)
else:
    fail("the program did not come up")

# Utility, Channel Coupling: coupling on (parameter coupling), the frequency
# coupled by ratio, 2 typed and taken with "Ok".
press("KeyUtility", "KeyVF3")
press("KeyF1", "KeyF2")
press("KeyF3", "KeyF3")
type_number("2")
press("KeyF1")
if panel_do("tip") != "0":
    fail("a tip after entering the ratio")

# CH1's sine page, its items: 1.5 kHz.
press("KeyMenu", "KeyVF1", "KeyF1", "KeyVF2")
type_number("1.5")
press("KeyF4")
ch1, ch2 = phase_word(0x003), phase_word(0x103)
if ch1 != phase_step(1500):
    fail(f"CH1 phase word {ch1:#x} instead of {phase_step(1500):#x} (1.5 kHz)")
if ch2 != phase_step(3000):
    fail(f"CH2 phase word {ch2:#x} instead of {phase_step(3000):#x} (3 kHz)")

try:
    p.communicate(b"e\n", timeout=30)
except subprocess.TimeoutExpired:
    fail("console quit did not end the program")
if p.returncode != 0:
    fail(f"exit status {p.returncode}")
shutil.rmtree(root, ignore_errors=True)
print("e2e coupling ok")
