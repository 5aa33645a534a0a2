#!/usr/bin/python3
"""End to end: tools/panel serves each request on its own. A fast knob turn
of 1000 steps reaches the frequency whole, and so do two turns at once; a USB disk is pulled while Arb
Manage imports its files (the press of Import All still waits), and the copy
ends with the "Copy failed!" tip, the files not copied left out; choosing
DHCP on the LAN page leases the simulated network's address."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from frontpanel import Board, phase_step

board = Board(sys.argv[1:-1], sys.argv[-1], "krv-e2e-serve-")
root, fail, panel_do, press, type_number, wait_for = (board.root, board.fail, board.panel_do, board.press,
                                                      board.type_number, board.wait_until)

# ---- 1000 knob steps: CH1's sine at 1 kHz, the kHz digit turned 1000 up ----
press("KeyMenu", "KeyVF1", "KeyF1", "KeyVF2")
type_number("1")
press("KeyF4", "KeyOK")  # kHz; the frequency knob-checked at its kHz digit
panel_do("knob", "1000")
if board.register(0x003, 6) != phase_step(1_001_000):
    fail(f"frequency step {board.register(0x003, 6)} after the turn, not that of 1.001 MHz")

# ---- Two turns at once, one each way: each taken whole, the digit back ----
turns = [subprocess.Popen([board.panel, "knob", n], env=board.env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True) for n in ("300", "-300")]
said = [t.communicate(timeout=60)[0].strip() for t in turns]
if [t.returncode for t in turns] != [0, 0]:
    fail(f"two turns at once: {said}")
if board.register(0x003, 6) != phase_step(1_001_000):
    fail(f"frequency step {board.register(0x003, 6)} after two opposite turns, not that of 1.001 MHz")

# ---- A disk pulled during Arb Manage's Import All ----
files = 40
src = tempfile.mkdtemp(prefix="krv-e2e-disk-")
wave = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../board/home/ArbWaveLib/Sinc.bsv")
for i in range(files):
    shutil.copy(wave, os.path.join(src, f"W{i:03d}.bsv"))
panel_do("disk", "insert", src)
wait_for(lambda: "external=/media/sdb1" in panel_do("disk", "state"), 20, "the disk taken")
# Utility: its second side-key group, System, the System page's second group,
# Arb Manage, the External medium, its files.
press("KeyUtility", "KeyUtility", "KeyVF2", "KeyVF2", "KeyF3", "KeyF4", "KeyOK")
internal = os.path.join(root, "InternalFlash")


def copied():
    if not os.path.isdir(internal):
        return 0
    return len([n for n in os.listdir(internal) if n.startswith("W") and n.endswith(".bsv")])


importing = subprocess.Popen([board.panel, "press", "KeyF5", "50"], env=board.env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
wait_for(lambda: copied() >= 1, 30, "the first file imported")
# Served while the import's press waits; the copy then ends at its next file.
panel_do("disk", "remove")
importing.communicate(timeout=60)
wait_for(lambda: panel_do("tip") == "558", 20, 'the "Copy failed!" tip')
if not 1 <= copied() < files:
    fail(f"{copied()} of {files} files imported after the disk was pulled")

# A read while a key waits: served at once.
held = subprocess.Popen([board.panel, "press", "KeyTrigger", "3000"], env=board.env,
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
started = time.monotonic()
panel_do("read", "300")
if time.monotonic() - started > 2 or held.poll() is not None:
    fail("a read waited behind a held key")
held.communicate(timeout=30)

# ---- DHCP on the LAN page ----
# The Utility context again, on the side keys' second group (where System
# was): LAN Config, its IP Type, DHCP.
press("KeyMenu", "KeyUtility", "KeyVF1", "KeyF1", "KeyF1")
eth0 = os.path.join(root, ".sim/board/eth0")
wait_for(lambda: "addr 192.168.1.123" in open(eth0).read(), 20, "the lease of the board's seed")
board.screen("lan.png")

board.quit()
shutil.rmtree(src, ignore_errors=True)
shutil.rmtree(root, ignore_errors=True)
print("e2e panelserve ok")
