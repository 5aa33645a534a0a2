#!/usr/bin/python3
"""End to end: start KRV5000X on a fresh simulated board and walk the menus
through tools/panel only: the work-mode menu, the modulation type, carrier
and return views, the base-wave list on the soft keys, the knob, the channel
keys, the Utility menu and its second group of side keys, and a long-press
help text. Each step is checked on the screen (which side key and soft key
are lit, the colour of the status bar); at the end the settings record the
walk left in the EEPROM is checked.

Arguments: the command that starts the program (an emulator may come
first), then tools/panel."""
import os
import shutil
import subprocess
import sys
import tempfile
import struct
import threading
import time
import zlib

from frontpanel import PcLinkPort

program, panel = sys.argv[1:-1], sys.argv[-1]
root = tempfile.mkdtemp(prefix="krv-e2e-menus-")
link = PcLinkPort()
env = dict(os.environ, KRV_SIM_ROOT=root, **link.env)
eeprom = os.path.join(root, "sys/devices/platform/omap/omap_i2c.1/i2c-1/1-0050/eeprom")

# Layout of the screen: side keys (398,3)-(476,55) 56 px apart, soft keys
# (3,228)-(82,268) 79 px apart, the status bar's channel stripe at x 6.
SIDE_KEYS = [(398, 3 + 56 * i, 476, 55 + 56 * i) for i in range(4)]
SOFT_KEYS = [(3 + 79 * i, 228, 82 + 79 * i, 268) for i in range(6)]
TIP_AREA = (23, 98, 374, 173)
TIP_TEXT = (0xF8, 0xF8, 0x00)
# Settings record: CHData at 32, 656 bytes per channel.
CH_BASE, CH_SIZE = 32, 656
ON_OFF, WORK_MODE, MOD_TYPE, BASE_WAVE = 4, 6, 7, 9
WM_MOD = 1
MT_FM = 1
BASE_SQUARE = 1

proc = None
output = []


def fail(msg):
    if proc:
        proc.kill()
    print("".join(output)[-4000:])
    print("FAIL:", msg)
    shutil.rmtree(root, ignore_errors=True)
    sys.exit(1)


def read_output():
    for line in iter(proc.stdout.readline, b""):
        output.append(line.decode(errors="replace"))


def run_panel(*args):
    r = subprocess.run([sys.executable, panel, *args], env=env, capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        fail(f"tools/panel {' '.join(args)}: {r.stdout}{r.stderr}")


class Png:
    """An 8-bit RGB PNG as tools/panel saves it (decoded here so that the
    test needs nothing beyond the standard library)."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        if data[:8] != b"\x89PNG\r\n\x1a\n":
            fail(f"{path}: not a PNG")
        pos, idat = 8, b""
        while pos < len(data):
            n, kind = struct.unpack(">I4s", data[pos:pos + 8])
            body = data[pos + 8:pos + 8 + n]
            if kind == b"IHDR":
                self.w, self.h, depth, colour = struct.unpack(">IIBB", body[:10])
                if depth != 8 or colour != 2:
                    fail(f"{path}: not 8-bit RGB")
            elif kind == b"IDAT":
                idat += body
            pos += 12 + n
        raw, stride = zlib.decompress(idat), 3 * self.w
        rows, prev = [], bytearray(stride)
        for y in range(self.h):
            ft, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
            for x in range(stride):
                a = line[x - 3] if x >= 3 else 0
                b, c = prev[x], prev[x - 3] if x >= 3 else 0
                if ft == 1:
                    line[x] = (line[x] + a) & 0xFF
                elif ft == 2:
                    line[x] = (line[x] + b) & 0xFF
                elif ft == 3:
                    line[x] = (line[x] + (a + b) // 2) & 0xFF
                elif ft == 4:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            rows.append(bytes(line))
            prev = line
        self.rows = rows

    def getpixel(self, xy):
        x, y = xy
        return tuple(self.rows[y][3 * x:3 * x + 3])

    def pixels(self, box):
        x0, y0, x1, y1 = box
        for y in range(y0, y1):
            row = self.rows[y]
            for x in range(x0, x1):
                yield tuple(row[3 * x:3 * x + 3])


def screen():
    path = os.path.join(root, "shot.png")
    run_panel("screen", path)
    return Png(path)


def brightness(img, box):
    x0, y0, x1, y1 = box
    return sum(sum(p) for p in img.pixels(box)) / ((x1 - x0) * (y1 - y0))


def lit(img, boxes):
    """Index of the brightest key (the active key image is the lit one)."""
    levels = [brightness(img, b) for b in boxes]
    return levels.index(max(levels))


def stripe(img):
    return img.getpixel((6, 20))


def is_yellow(c):
    return c[0] > 0xC0 and c[1] > 0xC0 and c[2] < 0x60


def is_cyan(c):
    return c[0] < 0x60 and c[1] > 0xC0 and c[2] > 0xC0


def wait_screen(check, what, timeout=10):
    """Polls the screen until check(image) holds (a key is handled by the UI
    loop after the panel took it)."""
    end = time.monotonic() + timeout
    img = None
    while time.monotonic() < end:
        img = screen()
        if check(img):
            return img
        time.sleep(0.05)
    fail(f"screen never showed {what}")


def press(key, ms=100):
    run_panel("press", key, str(ms))


def main():
    global proc
    proc = subprocess.Popen(program, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, env=env, pass_fds=link.fds)
    threading.Thread(target=read_output, daemon=True).start()
    end = time.monotonic() + 60
    while not any("into main loop" in line for line in output):
        if time.monotonic() > end or proc.poll() is not None:
            fail("no main loop")
        time.sleep(0.05)
    # The panel's socket comes up beside the loop.
    while True:
        r = subprocess.run([sys.executable, panel, "screen", os.path.join(root, "shot.png")], env=env,
                           capture_output=True, timeout=30)
        if r.returncode == 0:
            break
        if time.monotonic() > end:
            fail("no panel")
        time.sleep(0.1)

    # Start: CH1, base-wave menu with Type selected, Sine lit in the list.
    wait_screen(lambda i: is_yellow(stripe(i)) and lit(i, SIDE_KEYS) == 0 and lit(i, SOFT_KEYS) == 0,
                "CH1 sine page with Type selected")

    # Menu, then the modulation menu; F2 picks FM from the type list.
    press("KeyMenu")
    press("KeyVF2")
    press("KeyF2")
    wait_screen(lambda i: lit(i, SIDE_KEYS) == 0 and lit(i, SOFT_KEYS) == 1, "FM in the modulation types")
    # The knob from the Type view first selects Param.
    run_panel("knob", "1")
    wait_screen(lambda i: lit(i, SIDE_KEYS) == 1, "Param selected by the knob")
    # Carrier view: Square (F2), then Return to the modulation menu.
    press("KeyVF3")
    press("KeyVF1")
    press("KeyF2")
    wait_screen(lambda i: lit(i, SIDE_KEYS) == 0 and lit(i, SOFT_KEYS) == 1, "Square as the carrier")
    press("KeyVF3")
    wait_screen(lambda i: lit(i, SIDE_KEYS) == 1, "back in the modulation menu, Param selected")

    # CH2: selected (cyan), then its output switched on by a second press.
    press("KeyCH2")
    wait_screen(lambda i: is_cyan(stripe(i)), "CH2 shown")
    press("KeyCH2")
    # Utility: CH1 setting first; VF2 opens the CH2 setting page; Utility
    # again shows the side keys 4-5 (LAN, System) and two blank keys.
    press("KeyUtility")
    press("KeyVF2")
    wait_screen(lambda i: is_cyan(stripe(i)) and lit(i, SIDE_KEYS) == 1, "the CH2 setting page")
    before = screen()
    press("KeyUtility")
    wait_screen(lambda i: brightness(i, SIDE_KEYS[3]) < brightness(before, SIDE_KEYS[3]) - 1,
                "the second group of side keys (the last two blank)")

    # Long press of OK (no disk): its help text, a tip, for 20 s.
    press("KeyOK", 2500)
    wait_screen(lambda i: sum(1 for p in i.pixels(TIP_AREA) if p == TIP_TEXT) > 50, "the OK help")

    # The record is saved 2 s after the last change.
    def record():
        with open(eeprom, "rb") as f:
            return f.read()

    want = {(0, WORK_MODE): WM_MOD, (0, MOD_TYPE): MT_FM, (0, BASE_WAVE): BASE_SQUARE, (1, ON_OFF): 1}
    end = time.monotonic() + 15
    while True:
        data = record()
        got = {k: data[CH_BASE + CH_SIZE * k[0] + k[1]] for k in want}
        if got == want:
            break
        if time.monotonic() > end:
            fail(f"settings record {got}, want {want}")
        time.sleep(0.2)

    run_panel("power", "2500")
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        fail("no power-off")
    shutil.rmtree(root, ignore_errors=True)
    print("menus: ok")


if __name__ == "__main__":
    main()
