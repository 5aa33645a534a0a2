#!/usr/bin/python3
"""End to end: on a fresh simulated board, couple CH2's frequency to CH1 at
ratio 2 on the Channel Coupling page, change CH1's frequency on its sine page
(front panel only), and read both channels' phase words through tools/panel."""
import shutil
import sys

from frontpanel import Board, phase_step

board = Board(sys.argv[1:-1], sys.argv[-1], "krv-e2e-coupling-")
fail, panel_do, press, type_number = board.fail, board.panel_do, board.press, board.type_number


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
ch1, ch2 = board.register(0x003, 6), board.register(0x103, 6)
if ch1 != phase_step(1500):
    fail(f"CH1 phase word {ch1:#x} instead of {phase_step(1500):#x} (1.5 kHz)")
if ch2 != phase_step(3000):
    fail(f"CH2 phase word {ch2:#x} instead of {phase_step(3000):#x} (3 kHz)")

board.quit()
shutil.rmtree(board.root, ignore_errors=True)
print("e2e coupling ok")
