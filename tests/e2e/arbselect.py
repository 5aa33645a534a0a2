#!/usr/bin/python3
"""End to end: a USB disk inserted through tools/panel offers its files in the
Arb page's file selector; loading one of 4096 points with point-by-point play
on sets CH1's frequency to 320 MHz / 4096 (the library's first wave has 2048
points). Read back through the debug console."""
import os
import shutil
import struct
import sys
import tempfile
from fractions import Fraction

from frontpanel import Board, phase_step

disk = tempfile.mkdtemp(prefix="krv-e2e-disk-")

# The disk: one wave of 4096 points in a folder, and a file that is no wave.
os.makedirs(os.path.join(disk, "waves"))
samples = [round(20000 * (i / 4096) ** 2) for i in range(4096)]
with open(os.path.join(disk, "waves", "parabola.bsv"), "wb") as f:
    f.write(b"[HEAD]:3\r\nVPP:1\r\n[DATA]:4096\r\n" + struct.pack("<4096h", *samples))
with open(os.path.join(disk, "notes.txt"), "w") as f:
    f.write("not a wave\n")

board = Board(sys.argv[1:-1], sys.argv[-1], "krv-e2e-arb-")
fail, panel_do, press = board.fail, board.panel_do, board.press

panel_do("disk", "insert", disk)
# Until the partition's settle time is over, as the instrument reports it.
board.wait_until(lambda: "settled=1" in panel_do("disk", "state"), 30,
                 lambda: f"the disk settled: {panel_do('disk', 'state')}")
# CH1 on, Wave, the Arb page, its items; play mode On.
press("KeyCH1", "KeyMenu", "KeyVF1", "KeyF5", "KeyVF2", "KeyF1", "KeyF2")
# The file selector: media list, down to External, its files, load the first.
press("KeyF2", "KeyDown", "KeyDown", "KeyOK", "KeyOK")
state = panel_do("disk", "state")
if "external=/media/sdb1/" not in state:
    fail(f"the disk was not taken into use: {state}")

step = board.console_reads([(0x003, 6)])[0x003]
if step != phase_step(Fraction(320_000_000, 4096)):
    fail(f"CH1 phase step {step}: not the disk file's point-by-point rate "
         f"({phase_step(Fraction(320_000_000, 4096))}; the library's would be "
         f"{phase_step(Fraction(320_000_000, 2048))})")
shutil.rmtree(board.root, ignore_errors=True)
shutil.rmtree(disk, ignore_errors=True)
print("e2e arbselect ok")
