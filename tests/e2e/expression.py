#!/usr/bin/python3
"""End to end: on a fresh simulated board, enter "sin(x)*exp(-x)" on CH1
with the expression editor through the front panel only, then read the base
table the instrument uploaded to CH1's wave memory and compare it with the
formula computed here; the settings EEPROM takes the new expression.

Arguments: the command that starts the program (an emulator may come
first), then tools/panel."""
import math
import shutil
import struct
import sys

from frontpanel import Board

EXPRESSION = "sin(x)*exp(-x)"
TABLE = 8192          # samples of a base table
FULL_SCALE = 16380    # its peak
BASE_CH1 = "0"        # wave memory: base code 0 + channel 0
CHUNK = 1024          # samples per panel query

board = Board(sys.argv[1:-1], sys.argv[-1], "krv-e2e-exp-")
fail, panel_do, press = board.fail, board.panel_do, board.press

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
board.wait_until(lambda: EXPRESSION.encode() + b"\0" in open(board.eeprom, "rb").read(), 10,
                 "the EEPROM to take the expression")

board.quit()
shutil.rmtree(board.root, ignore_errors=True)
print("e2e expression ok")
