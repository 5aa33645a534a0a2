#!/usr/bin/python3
"""End to end: start KRV5000X on a fresh simulated board, drive it through
tools/panel and check what the instrument did (its screen, register writes,
tips, the disk its hot-plug watcher listed, its console replies); abuse the
panel's socket; power it off with the power button, start it again.

Arguments: the command that starts the program (an emulator may come
first), then tools/panel."""
import os
import re
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

from PIL import Image

from frontpanel import PcLinkPort

program, panel = sys.argv[1:-1], sys.argv[-1]
here = os.path.dirname(os.path.abspath(__file__))
root = tempfile.mkdtemp(prefix="krv-e2e-")
link = PcLinkPort()
env = dict(os.environ, KRV_SIM_ROOT=root, **link.env)
sock_path = os.path.join(root, ".sim", "panel", "panel.sock")
eeprom = os.path.join(root, "sys/devices/platform/omap/omap_i2c.1/i2c-1/1-0050/eeprom")
KEY_CLICK = "205=00 204=07 205=01"  # buzzer off, tone, on
TI_ERR_CHANNEL_LOAD = 549
CH_SAFE_STATUS = "316"
current = None


def fail(msg):
    if current:
        current.kill()
        print(current.text())
    print("FAIL:", msg)
    sys.exit(1)


def wait_until(cond, timeout, what):
    """Polls cond (a check of the instrument's state) until it holds."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if cond():
            return
        time.sleep(0.02)
    fail(f"timed out waiting for {what}")


class Instrument:
    """The running program, its output collected as it comes."""

    def __init__(self, console=False):
        global current
        # A socket a previous run left must not pass for this run's.
        if os.path.exists(sock_path):
            os.remove(sock_path)
        self.p = subprocess.Popen(program, stdin=subprocess.PIPE if console else subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                                  pass_fds=link.fds)
        self.out = b""
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        current = self
        self.wait_output("[sim] panel ready", 60)

    def _read(self):
        fd = self.p.stdout.fileno()
        while True:
            chunk = os.read(fd, 65536)
            with self.cond:
                if not chunk:
                    self.cond.notify_all()
                    return
                self.out += chunk
                self.cond.notify_all()

    def text(self):
        with self.cond:
            return self.out.decode(errors="replace")

    def wait_output(self, want, timeout=20):
        with self.cond:
            if not self.cond.wait_for(lambda: want.encode() in self.out or self.p.poll() is not None,
                                      timeout) or want.encode() not in self.out:
                fail(f"output lacks {want!r}")

    def console(self, line):
        self.p.stdin.write(line.encode())
        self.p.stdin.flush()

    def finish(self, timeout=30):
        global current
        try:
            rc = self.p.wait(timeout)
        except subprocess.TimeoutExpired:
            fail("the program did not end")
        self.reader.join(10)
        if "ThreadSanitizer" in self.text() or "Sanitizer" in self.text():
            fail("a sanitizer reported")
        if rc != 0:
            fail(f"exit status {rc}")
        current = None
        return self.text()

    def kill(self):
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait()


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


def panel_do(*args, expect_ok=True, timeout=30):
    r = subprocess.run([panel, *args], env=env, capture_output=True, text=True, timeout=timeout)
    if expect_ok and r.returncode != 0:
        fail(f"panel {' '.join(args)}: {r.stdout}{r.stderr}")
    if not expect_ok and r.returncode == 0:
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
    shot = os.path.join(root, "screen.png")
    panel_do("screen", shot)
    got = Image.open(shot).convert("RGB")
    want = Image.open(os.path.join(here, reference)).convert("RGB")
    if got.size != want.size or got.tobytes() != want.tobytes():
        fail(f"the screen differs from {reference} (see {shot})")


def clicks():
    return panel_do("writes", "256").count(KEY_CLICK)


# ---- First start: a fresh board.
inst = Instrument()
# The first pass saves the default record to the blank EEPROM.
wait_until(lambda: open(eeprom, "rb").read(4) == b"\xef\xcd\xab\x89", 20, "the settings record saved")
# After start-up the screen shows the CH1 sine page.
check_screen("start_screen.png")

# Keys and knob: each is taken with a key click (the beep is on).
before = clicks()
panel_do("press", "KeyOK", "100")
panel_do("press", "KeyOK", "700")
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
panel_do("disk", "insert", disk, expect_ok=False)  # one port, one disk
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
    out = panel_do(*args, expect_ok=False)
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
if inst.p.poll() is not None:
    fail("a client that went away ended the program")

# More connections than the program has descriptors: it does not spin, and
# a new request is still served within seconds.
pid = inst.p.pid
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
inst.finish()
log = journal()
order = ["cat /home/imgui/Poweroff.bmp > /dev/fb0", "echo 117 > /sys/class/gpio/export",
         "echo 1 > /sys/class/gpio/gpio117/value"]
pos = [log.index(c) if c in log else -1 for c in order]
if -1 in pos or pos != sorted(pos):
    fail(f"power-off commands out of order: {pos}\n" + "\n".join(log))

# ---- The next start takes the saved record over.
since = len(journal())
inst = Instrument()
power_press(2300, since)
out = inst.finish()
if "Param->MARK" in out or "Param->ECC" in out:
    fail("saved record refused on the next start")

# ---- The debug console on standard input: each reply reaches the pipe as
# it is given (the read-out ends in a bare CR), then quit.
inst = Instrument(console=True)
inst.console("[w,0,10,1,5]\n")
inst.wait_output("  Exe [w,ch1,0x10,0x5]\r\n")
inst.console("[r,0,10,2]\n")
inst.wait_output("  Exe [r,ch1,0x10,2]\r\n  read out : 05,00,\r")
if panel_do("read", "10", "2") != "05 00":
    fail("the console's register write did not reach the FPGA")
inst.console("[r,0,10,1]" * 1200 + "\n")  # over the console's line
inst.wait_output("err: line longer than")
if "Exe [r,ch1,0x10,1]" in inst.text():
    fail("a part of the over-long line was run")
inst.console("[r,0,300,FFFFFFFFFFFFFD01][r,0,0x300,1]\n")
inst.wait_output("err: [r,0,300,FFFFFFFFFFFFFD01]\r\n")
inst.wait_output("err: [r,0,0x300,1]\r\n")
# A change quit at once (long before its save is due) is saved by the quit,
# as by the power-off: CH1's base wave (byte 41 of the record) becomes the
# square (1) or, when it is one, the sine (0).
BASE_WAVE_AT = 32 + 9
wave = open(eeprom, "rb").read(BASE_WAVE_AT + 1)[BASE_WAVE_AT]
want = 0 if wave == 1 else 1
panel_do("press", "KeyF1" if want == 0 else "KeyF2")
inst.console("e\n")
out = inst.finish()
if open(eeprom, "rb").read(BASE_WAVE_AT + 1)[BASE_WAVE_AT] != want:
    fail("the change made just before the quit was not saved")
since = len(journal())
inst = Instrument()
power_press(2300, since)
out = inst.finish()
if "Param->MARK" in out or "Param->ECC" in out or "taken from its copy" in out:
    fail("the record saved at the quit was refused on the next start")
shutil.rmtree(root, ignore_errors=True)
print("e2e ok")
