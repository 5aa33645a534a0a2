#!/usr/bin/python3
"""End to end: start KRV5000X on a fresh simulated board, drive it through
tools/panel and check what the instrument did (its screen, register writes,
tips, the disk its hot-plug watcher listed, its console replies); abuse the
panel's socket; power it off with the power button, start it again.

Arguments: the command that starts the program (an emulator may come
first), then tools/panel."""
import os
import resource
import shutil
import socket
import sys
import tempfile
import time

from PIL import Image

from frontpanel import Board

here = os.path.dirname(os.path.abspath(__file__))
KEY_CLICK = "205=00 204=07 205=01"  # buzzer off, tone, on
TI_ERR_CHANNEL_LOAD = 549
CH_SAFE_STATUS = "316"

# ---- First start: a fresh board.
board = Board(sys.argv[1:-1], sys.argv[-1], "krv-e2e-", console=False)
root, eeprom, sock_path = board.root, board.eeprom, board.sock
fail, panel_do, press, wait_until = board.fail, board.panel_do, board.press, board.wait_until


def journal():
    """The command lines of the board's shell journal so far."""
    try:
        with open(os.path.join(root, ".sim", "shell.log")) as f:
            return [line.split(": ", 1)[1].strip() for line in f if ": " in line]
    except FileNotFoundError:
        return []


def power_press(ms, since):
    """Holds the power button once the power thread polls it (its last GPIO
    line after `since` journal entries)."""
    wait_until(lambda: "echo in > /sys/class/gpio/gpio2/direction" in journal()[since:], 60,
               "the power thread")
    panel_do("power", str(ms))


def refused(*args):
    """A panel request the instrument must refuse; what the tool said."""
    r = board.panel_run(*args)
    if r.returncode == 0:
        fail(f"panel {' '.join(args)} was taken: {r.stdout}")
    return (r.stdout + r.stderr).strip()


def request(line, timeout=10):
    """One raw request on the panel's socket; the reply line."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(timeout)
    s.connect(sock_path)
    try:
        s.sendall(line)
    except BrokenPipeError:
        pass  # refused at once: the reply is still there to read
    reply = b""
    while not reply.endswith(b"\n"):
        chunk = s.recv(4096)
        if not chunk:
            break
        reply += chunk
    s.close()
    return reply.decode(errors="replace").strip()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def check_screen(reference):
    got = board.screen("screen.png")
    want = Image.open(os.path.join(here, reference)).convert("RGB")
    if got.size != want.size or got.tobytes() != want.tobytes():
        fail(f"the screen differs from {reference} (see {os.path.join(root, 'screen.png')})")


def clicks():
    return panel_do("writes", "256").count(KEY_CLICK)


# The first pass saves the default record to the blank EEPROM.
wait_until(lambda: open(eeprom, "rb").read(4) == b"\xef\xcd\xab\x89", 20, "the settings record saved")
# After start-up the screen shows the CH1 sine page.
check_screen("start_screen.png")

# Keys and knob: each is taken with a key click (the beep is on).
before = clicks()
press("KeyOK", ms=100)
press("KeyOK", ms=700)
if clicks() != before + 2:
    fail(f"two presses gave {clicks() - before} key clicks")
panel_do("knob", "3")
panel_do("knob", "-2")

# Status registers: set, read back; an overload is shown as a tip and
# cleared on the FPGA.
panel_do("reg", "301", "0")
if panel_do("read", "301") != "00":
    fail("status register 301 not set")
panel_do("reg", CH_SAFE_STATUS, "3")
wait_until(lambda: panel_do("tip") == str(TI_ERR_CHANNEL_LOAD), 10, "the overload tip")
if "241=03" not in panel_do("writes", "64"):
    fail("the overload was not cleared on the FPGA")
panel_do("reg", CH_SAFE_STATUS, "0")

# A USB disk: a copy of the folder, listed by the instrument's hot-plug watcher.
disk = tempfile.mkdtemp(prefix="krv-e2e-disk-")
with open(os.path.join(disk, "wave.csv"), "w") as f:
    f.write("0\n1\n")
panel_do("disk", "insert", disk)
wait_until(lambda: "listed=/media/sdb1 " in panel_do("disk", "state"), 10, "the disk listed")
with open(os.path.join(root, "media/sdb1/wave.csv")) as f:
    board_copy = f.read()
with open(os.path.join(disk, "wave.csv"), "w") as f:
    f.write("changed on the host\n")
with open(os.path.join(root, "media/sdb1/wave.csv")) as f:
    if f.read() != board_copy:
        fail("the disk is the host folder, not a copy of it")
refused("disk", "insert", disk)  # one port, one disk
panel_do("disk", "remove")
wait_until(lambda: "listed= " in panel_do("disk", "state"), 10, "the disk gone from the list")
shutil.rmtree(disk, ignore_errors=True)

# ---- The panel's socket under abuse; the instrument keeps serving.
t0 = time.monotonic()
for line in ["knob 2147483647", "knob -2147483648", "knob 9223372036854775808", "knob abc",
             "press 42 -1", "press 42 2147483648", "power 4294967296", "power -1",
             "read 3FF 2", "writes 100000", "reg 300 100", "disk insert /", "disk insert /usr",
             "nonsense"]:
    reply = request(f"{line}\n".encode())
    if not reply.startswith("err"):
        fail(f"{line!r} was taken: {reply!r}")
if time.monotonic() - t0 > 10:
    fail("refusals took too long")
for args in (["knob", "abc"], ["power", "x"], ["reg", "zz", "1"]):
    out = refused(*args)
    if "\n" in out or "Traceback" in out:
        fail(f"panel {' '.join(args)}: not a one-line error: {out}")
if not request(b"x" * 5000).startswith("err request longer"):
    fail("an oversized line was not refused")
# Clients that go away early: before their line ends, and before the reply.
for data in (b"", b"press 4", b"press 42 300\n"):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(sock_path)
    s.sendall(data)
    s.close()
panel_do("read", "300")  # served after the last one's press
if board.p.poll() is not None:
    fail("a client that went away ended the program")

# More connections than the program has descriptors: it does not spin, and
# a new request is still served within seconds.
pid = board.p.pid
free = len(os.listdir(f"/proc/{pid}/fd")) + 4
limits = resource.prlimit(pid, resource.RLIMIT_NOFILE)
resource.prlimit(pid, resource.RLIMIT_NOFILE, (free, limits[1]))
flood = []
for _ in range(64):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.setblocking(False)
    try:
        s.connect(sock_path)
    except OSError:
        pass
    flood.append(s)
cpu0, wall0 = cpu_seconds(pid), time.monotonic()
time.sleep(1.5)
busy = (cpu_seconds(pid) - cpu0) / (time.monotonic() - wall0)
t0 = time.monotonic()
panel_do("read", "300", timeout=15)
served = time.monotonic() - t0
for s in flood:
    s.close()
resource.prlimit(pid, resource.RLIMIT_NOFILE, limits)
if busy > 0.8:
    fail(f"the program spun at {busy:.0%} of a core while out of descriptors")
if served > 8:
    fail(f"a request took {served:.1f} s while out of descriptors")

# Another user reaches neither the socket's folder nor, with the folder
# opened, the instrument.
if os.geteuid() == 0:
    nobody = 65534

    def other_user_request():
        r, w = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(r)
            try:
                os.setgid(nobody)
                os.setuid(nobody)
                reply = request(b"tip\n")
            except OSError as e:
                reply = f"refused: {e.strerror}"
            os.write(w, reply.encode())
            os._exit(0)
        os.close(w)
        reply = os.read(r, 4096).decode()
        os.waitpid(pid, 0)
        os.close(r)
        return reply

    reply = other_user_request()
    if not reply.startswith("refused"):
        fail(f"another user reached the socket: {reply!r}")
    folders = [root, os.path.join(root, ".sim"), os.path.dirname(sock_path)]
    modes = [(p, os.stat(p).st_mode & 0o777) for p in folders + [sock_path]]
    for p, _ in modes:
        os.chmod(p, 0o777 if p == sock_path else 0o711)
    reply = other_user_request()
    for p, m in modes:
        os.chmod(p, m)
    if reply != "err not the instrument's user":
        fail(f"another user's request was served: {reply!r}")

# ---- Power-off with the power button.
power_press(2600, 0)
board.finish()
log = journal()
order = ["cat /home/imgui/Poweroff.bmp > /dev/fb0", "echo 117 > /sys/class/gpio/export",
         "echo 1 > /sys/class/gpio/gpio117/value"]
pos = [log.index(c) if c in log else -1 for c in order]
if -1 in pos or pos != sorted(pos):
    fail(f"power-off commands out of order: {pos}\n" + "\n".join(log))

# ---- The next start takes the saved record over.
since = len(journal())
board.start(console=False)
power_press(2300, since)
out = board.finish()
if "Param->MARK" in out or "Param->ECC" in out:
    fail("saved record refused on the next start")

# ---- The debug console on standard input: each reply reaches the pipe as
# it is given (the read-out ends in a bare CR), then quit.
board.start(console=True)
board.console("[w,0,10,1,5]\n")
board.wait_output("  Exe [w,ch1,0x10,0x5]\r\n")
board.console("[r,0,10,2]\n")
board.wait_output("  Exe [r,ch1,0x10,2]\r\n  read out : 05,00,\r")
if panel_do("read", "10", "2") != "05 00":
    fail("the console's register write did not reach the FPGA")
board.console("[r,0,10,1]" * 1200 + "\n")  # over the console's line
board.wait_output("err: line longer than")
if "Exe [r,ch1,0x10,1]" in board.text():
    fail("a part of the over-long line was run")
board.console("[r,0,300,FFFFFFFFFFFFFD01][r,0,0x300,1]\n")
board.wait_output("err: [r,0,300,FFFFFFFFFFFFFD01]\r\n")
board.wait_output("err: [r,0,0x300,1]\r\n")
# A change quit at once (long before its save is due) is saved by the quit,
# as by the power-off: CH1's base wave (byte 41 of the record) becomes the
# square (1) or, when it is one, the sine (0).
BASE_WAVE_AT = 32 + 9
wave = open(eeprom, "rb").read(BASE_WAVE_AT + 1)[BASE_WAVE_AT]
want = 0 if wave == 1 else 1
panel_do("press", "KeyF1" if want == 0 else "KeyF2")
board.quit()
if open(eeprom, "rb").read(BASE_WAVE_AT + 1)[BASE_WAVE_AT] != want:
    fail("the change made just before the quit was not saved")
since = len(journal())
board.start(console=False)
power_press(2300, since)
out = board.finish()
if "Param->MARK" in out or "Param->ECC" in out or "taken from its copy" in out:
    fail("the record saved at the quit was refused on the next start")
shutil.rmtree(root, ignore_errors=True)
print("e2e ok")
