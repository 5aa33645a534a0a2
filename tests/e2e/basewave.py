#!/usr/bin/python3
"""End to end: on a fresh simulated board, set up CH1 as a 2.5 kHz square of
3 Vpp and 25 % duty and CH2 as a 100 Hz ramp through the front panel only,
then read the channels' registers through the debug console and look at the
screen."""
import os
import shutil
import struct
import sys

from frontpanel import Board, phase_step

board = Board(sys.argv[1:-1], sys.argv[-1], "krv-e2e-wave-")
root, fail, press, type_number = board.root, board.fail, board.press, board.type_number

# CH1: output on, Wave, the Square page, its items; the frequency is the
# active item.
press("KeyCH1", "KeyMenu", "KeyVF1", "KeyF2", "KeyVF2")
type_number("2.5")
press("KeyF4", "KeyF2")          # kHz; the amplitude item
type_number("3")
press("KeyF2", "KeyF5")          # Vpp; the duty item
type_number("25")
press("KeyF1")                   # %
# CH2: selected, output on, Wave, the Ramp page, its items.
press("KeyCH2", "KeyCH2", "KeyMenu", "KeyVF1", "KeyF3", "KeyVF2")
type_number("100")
press("KeyF3")                   # Hz

board.screen("ramp.png")
with open(os.path.join(root, "ramp.png"), "rb") as f:
    head = f.read(24)
if head[:8] != b"\x89PNG\r\n\x1a\n" or struct.unpack(">II", head[16:24]) != (480, 272):
    fail("screenshot is not a 480 x 272 PNG")

# The preview of CH2 (cyan) in the wave area, read from the LCD.
with open(os.path.join(root, "dev/fb0"), "rb") as f:
    fb = f.read()
cyan = 0
for y in range(48, 224):
    for x in range(242, 395):
        (word,) = struct.unpack_from("<I", fb, (y * 480 + x) * 4)
        if word >> 8 == 0x00F8F8:
            cyan += 1
if cyan < 100:
    fail(f"no CH2 preview in the wave area ({cyan} cyan pixels)")

reads = [(0x003, 6), (0x000, 1), (0x002, 1), (0x060, 1), (0x02F, 6),
         (0x103, 6), (0x100, 1), (0x102, 1), (0x160, 1)]
got = board.console_reads(reads)
expect = {
    0x003: phase_step(2500),   # CH1 phase step
    0x000: 0,                  # CH1 base mode (output on)
    0x002: 1,                  # CH1 pulse engine (no square-wave board)
    0x060: 1,                  # CH1 output on
    0x103: phase_step(100),    # CH2 phase step
    0x100: 0,
    0x102: 2,                  # CH2 ramp
    0x160: 1,
}
for a, want in expect.items():
    if got[a] != want:
        fail(f"register 0x{a:03x}: {got[a]} instead of {want}")
high = got[0x02F] / 2**48        # high point of the pulse engine: the duty
if abs(high - 0.25) > 1e-4:
    fail(f"CH1 duty register at {high:.6f} of the period")
shutil.rmtree(root, ignore_errors=True)
print("e2e basewave ok")
