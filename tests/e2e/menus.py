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
import functools
import shutil
import sys

from frontpanel import Board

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

board = None


def screen():
    return board.screen("shot.png")


def brightness(img, box):
    x0, y0, x1, y1 = box
    return sum(sum(p) for p in img.crop(box).getdata()) / ((x1 - x0) * (y1 - y0))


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
    board.wait_until(lambda: check(screen()), timeout, f"the screen to show {what}")


def main():
    global board
    board = Board(sys.argv[1:-1], sys.argv[-1], "krv-e2e-menus-", console=False)
    press = functools.partial(board.press, ms=100)

    # Start: CH1, base-wave menu with Type selected, Sine lit in the list.
    wait_screen(lambda i: is_yellow(stripe(i)) and lit(i, SIDE_KEYS) == 0 and lit(i, SOFT_KEYS) == 0,
                "CH1 sine page with Type selected")

    # Menu, then the modulation menu; F2 picks FM from the type list.
    press("KeyMenu", "KeyVF2", "KeyF2")
    wait_screen(lambda i: lit(i, SIDE_KEYS) == 0 and lit(i, SOFT_KEYS) == 1, "FM in the modulation types")
    # The knob from the Type view first selects Param.
    board.panel_do("knob", "1")
    wait_screen(lambda i: lit(i, SIDE_KEYS) == 1, "Param selected by the knob")
    # Carrier view: Square (F2), then Return to the modulation menu.
    press("KeyVF3", "KeyVF1", "KeyF2")
    wait_screen(lambda i: lit(i, SIDE_KEYS) == 0 and lit(i, SOFT_KEYS) == 1, "Square as the carrier")
    press("KeyVF3")
    wait_screen(lambda i: lit(i, SIDE_KEYS) == 1, "back in the modulation menu, Param selected")

    # CH2: selected (cyan), then its output switched on by a second press.
    press("KeyCH2")
    wait_screen(lambda i: is_cyan(stripe(i)), "CH2 shown")
    press("KeyCH2")
    # Utility: CH1 setting first; VF2 opens the CH2 setting page; Utility
    # again shows the side keys 4-5 (LAN, System) and two blank keys.
    press("KeyUtility", "KeyVF2")
    wait_screen(lambda i: is_cyan(stripe(i)) and lit(i, SIDE_KEYS) == 1, "the CH2 setting page")
    before = screen()
    press("KeyUtility")
    wait_screen(lambda i: brightness(i, SIDE_KEYS[3]) < brightness(before, SIDE_KEYS[3]) - 1,
                "the second group of side keys (the last two blank)")

    # Long press of OK (no disk): its help text, a tip, for 20 s.
    board.press("KeyOK", ms=2500)
    wait_screen(lambda i: sum(1 for p in i.crop(TIP_AREA).getdata() if p == TIP_TEXT) > 50, "the OK help")

    # The record is saved 2 s after the last change.
    want = {(0, WORK_MODE): WM_MOD, (0, MOD_TYPE): MT_FM, (0, BASE_WAVE): BASE_SQUARE, (1, ON_OFF): 1}

    def record():
        with open(board.eeprom, "rb") as f:
            data = f.read()
        return {k: data[CH_BASE + CH_SIZE * k[0] + k[1]] for k in want}

    board.wait_until(lambda: record() == want, 15, lambda: f"the settings record {want} (it holds {record()})")

    board.panel_do("power", "2500")
    board.finish("no power-off")
    shutil.rmtree(board.root, ignore_errors=True)
    print("menus: ok")


if __name__ == "__main__":
    main()
