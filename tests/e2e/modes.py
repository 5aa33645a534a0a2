#!/usr/bin/python3
"""End to end: on a fresh simulated board, set CH1 to FM with an internal
ramp (100 Hz, 500 Hz deviation) and CH2 to a gated burst of negative
polarity through the front panel only, then read both channels' registers
through the debug console and look at the screenshot."""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
from fractions import Fraction

from PIL import Image

from frontpanel import PcLinkPort

program, panel = sys.argv[1:-1], sys.argv[-1]
root = tempfile.mkdtemp(prefix="krv-e2e-modes-")
link = PcLinkPort()
env = dict(os.environ, KRV_SIM_ROOT=root, **link.env)
p = None

FPGA_WORK_FM, FPGA_WORK_BURST = 2, 8
FPGA_MOD_UPRAMP = 2
BURST_GATED = 2
CH1_YELLOW, CH2_CYAN = (0xF8, 0xF8, 0x00), (0x00, 0xF8, 0xF8)
WAVE_AREA = (242, 48, 395, 224)


def fail(msg, out=""):
    if p and p.poll() is None:
        p.kill()
    print(out)
    print("FAIL:", msg)
    sys.exit(1)


def panel_do(*args):
    r = subprocess.run([panel, *args], env=env, capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        fail(f"panel {' '.join(args)}: {r.stdout}{r.stderr}")


def press(*keys):
    for k in keys:
        panel_do("press", k, "50")


def type_number(text):
    names = {".": "KeyDot", "-": "KeySymbol"}
    press(*[names.get(c, "Key" + c) for c in text])


def phase_step(f):
    # ceil(f x 2^48 / 160 MHz), exactly.
    q = Fraction(f) * 2**48 / 160_000_000
    return -(-q.numerator // q.denominator)


def colour_count(img, colour):
    x0, y0, x1, y1 = WAVE_AREA
    return sum(1 for y in range(y0, y1) for x in range(x0, x1)
               if img.getpixel((x, y))[:3] == colour)


p = subprocess.Popen(program, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     stderr=subprocess.STDOUT, env=env, pass_fds=link.fds)
# The program's output is drained all along (a full pipe would stall it).
output, ready = [], threading.Event()


def drain():
    for chunk in iter(p.stdout.readline, b""):
        output.append(chunk)
        if b"[sim] panel ready" in chunk:
            ready.set()
    ready.set()


reader = threading.Thread(target=drain, daemon=True)
reader.start()
if not ready.wait(60) or p.poll() is not None:
    fail("the program did not come up", b"".join(output).decode(errors="replace"))

# CH1: output on, Mod, the FM page (the second type), its items.
press("KeyCH1", "KeyMenu", "KeyVF2", "KeyF2", "KeyVF2")
press("KeyF2", "KeyF3")          # ModWave: UpRamp
press("KeyF3")                   # ModFreq
type_number("100")
press("KeyF3")                   # Hz
press("KeyF4")                   # FreqDev
type_number("500")
press("KeyF3")                   # Hz
shot1 = os.path.join(root, "fm.png")
panel_do("screen", shot1)

# CH2: selected, output on, Burst, the Gated page (the third type), its
# items: Polarity Negative.
press("KeyCH2", "KeyCH2", "KeyMenu", "KeyVF4", "KeyF3", "KeyVF2")
press("KeyF2", "KeyF2")
shot2 = os.path.join(root, "gated.png")
panel_do("screen", shot2)

for shot, colour, what in ((shot1, CH1_YELLOW, "CH1 FM"), (shot2, CH2_CYAN, "CH2 gated burst")):
    img = Image.open(shot).convert("RGB")
    if img.size != (480, 272):
        fail(f"{what}: screenshot of {img.size}")
    # Both previews, the FM mix and the burst, are drawn in the channel's
    # colour.
    n = colour_count(img, colour)
    if n < 60:
        fail(f"{what}: no preview in the wave area ({n} pixels)")

reads = [(0x000, 1), (0x001, 1), (0x002, 1), (0x003, 6), (0x019, 6), (0x01F, 6), (0x060, 1),
         (0x100, 1), (0x15B, 1), (0x160, 1)]
cmd = "".join(f"[r,0,{a:x},{n}]\n" for a, n in reads) + "e\n"
p.stdin.write(cmd.encode())
p.stdin.close()
try:
    p.wait(timeout=30)
except subprocess.TimeoutExpired:
    fail("console quit did not end the program")
reader.join(10)
out = b"".join(output).decode(errors="replace")
values = []
for chunk in out.split("read out : ")[1:]:
    hexes = [h for h in chunk.split("\r")[0].split(",") if h]
    values.append(int("".join(reversed(hexes)), 16))
if len(values) != len(reads):
    fail(f"expected {len(reads)} register reads, got {len(values)}", out)
got = dict(zip([a for a, _ in reads], values))
expect = {
    0x000: FPGA_WORK_FM,         # CH1 work mode
    0x001: FPGA_MOD_UPRAMP,      # CH1 modulating wave
    0x002: 0,                    # CH1 sine carrier
    0x003: phase_step(1000),     # CH1 carrier 1 kHz
    0x019: phase_step(100),      # CH1 modulating frequency
    0x01F: phase_step(500),      # CH1 deviation
    0x060: 1,                    # CH1 output on
    0x100: FPGA_WORK_BURST,      # CH2 work mode
    0x15B: BURST_GATED + 1,      # CH2 gated, negative polarity
    0x160: 1,                    # CH2 output on
}
for a, want in expect.items():
    if got[a] != want:
        fail(f"register 0x{a:03x}: {got[a]} instead of {want}", out)
shutil.rmtree(root, ignore_errors=True)
print("e2e modes ok")
