#!/usr/bin/python3
"""End to end: on a fresh simulated board, set CH1 to FM with an internal
ramp (100 Hz, 500 Hz deviation) and CH2 to a gated burst of negative
polarity through the front panel only, then read both channels' registers
through the debug console and look at the screenshot."""
import shutil
import sys

from frontpanel import Board, phase_step

FPGA_WORK_FM, FPGA_WORK_BURST = 2, 8
FPGA_MOD_UPRAMP = 2
BURST_GATED = 2
CH1_YELLOW, CH2_CYAN = (0xF8, 0xF8, 0x00), (0x00, 0xF8, 0xF8)
WAVE_AREA = (242, 48, 395, 224)

board = Board(sys.argv[1:-1], sys.argv[-1], "krv-e2e-modes-")
fail, press, type_number = board.fail, board.press, board.type_number


def colour_count(img, colour):
    x0, y0, x1, y1 = WAVE_AREA
    return sum(1 for y in range(y0, y1) for x in range(x0, x1)
               if img.getpixel((x, y))[:3] == colour)


# CH1: output on, Mod, the FM page (the second type), its items.
press("KeyCH1", "KeyMenu", "KeyVF2", "KeyF2", "KeyVF2")
press("KeyF2", "KeyF3")          # ModWave: UpRamp
press("KeyF3")                   # ModFreq
type_number("100")
press("KeyF3")                   # Hz
press("KeyF4")                   # FreqDev
type_number("500")
press("KeyF3")                   # Hz
fm = board.screen("fm.png")

# CH2: selected, output on, Burst, the Gated page (the third type), its
# items: Polarity Negative.
press("KeyCH2", "KeyCH2", "KeyMenu", "KeyVF4", "KeyF3", "KeyVF2")
press("KeyF2", "KeyF2")
gated = board.screen("gated.png")

for img, colour, what in ((fm, CH1_YELLOW, "CH1 FM"), (gated, CH2_CYAN, "CH2 gated burst")):
    if img.size != (480, 272):
        fail(f"{what}: screenshot of {img.size}")
    # Both previews, the FM mix and the burst, are drawn in the channel's
    # colour.
    n = colour_count(img, colour)
    if n < 60:
        fail(f"{what}: no preview in the wave area ({n} pixels)")

reads = [(0x000, 1), (0x001, 1), (0x002, 1), (0x003, 6), (0x019, 6), (0x01F, 6), (0x060, 1),
         (0x100, 1), (0x15B, 1), (0x160, 1)]
got = board.console_reads(reads)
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
        fail(f"register 0x{a:03x}: {got[a]} instead of {want}")
shutil.rmtree(board.root, ignore_errors=True)
print("e2e modes ok")
