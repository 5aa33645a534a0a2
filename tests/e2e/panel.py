#!/usr/bin/env python3
"""End to end: start KRV5000X on a fresh simulated board, drive it through
tools/panel, power it off with the power button, start it again."""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

# Arguments: the command that starts the program (an emulator may come
# first), then tools/panel.
program, panel = sys.argv[1:-1], sys.argv[-1]
root = tempfile.mkdtemp(prefix="krv-e2e-")
env = dict(os.environ, KRV_SIM_ROOT=root)
eeprom = os.path.join(root, "sys/devices/platform/omap/omap_i2c.1/i2c-1/1-0050/eeprom")


def fail(msg, out=""):
    print(out)
    print("FAIL:", msg)
    sys.exit(1)


def start():
    p = subprocess.Popen(program, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, env=env, text=True)
    sock = os.path.join(root, ".sim", "panel.sock")
    for _ in range(200):
        if os.path.exists(sock):
            return p
        time.sleep(0.05)
    p.kill()
    fail("no control channel", p.communicate()[0])


def journal():
    try:
        with open(os.path.join(root, ".sim", "shell.log")) as f:
            return [line.split(": ", 1)[-1].strip() for line in f]
    except FileNotFoundError:
        return []


def wait_ready(p, since):
    """Waits until the power thread polls the button (its last GPIO line): the
    shell lines take a while in the sandbox, more so under an emulator."""
    for _ in range(600):
        if "echo in > /sys/class/gpio/gpio2/direction" in journal()[since:]:
            return
        time.sleep(0.05)
    p.kill()
    fail("the power thread never started", p.communicate()[0])


def read_until(p, marker, timeout=60):
    """What the program printed up to marker."""
    out = b""
    end = time.time() + timeout
    while marker not in out:
        ready = select.select([p.stdout], [], [], max(0.0, end - time.time()))[0]
        chunk = os.read(p.stdout.fileno(), 4096) if ready else b""
        if not chunk:
            p.kill()
            fail(f"no {marker!r}", (out + p.communicate()[0]).decode(errors="replace"))
        out += chunk
    return out


def panel_do(*args):
    r = subprocess.run([panel, *args], env=env, capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        fail(f"panel {' '.join(args)}: {r.stdout}{r.stderr}")


p = start()
wait_ready(p, 0)
# The first pass saves the default record to the blank EEPROM.
for _ in range(100):
    with open(eeprom, "rb") as f:
        if f.read(4) == b"\xef\xcd\xab\x89":
            break
    time.sleep(0.05)
else:
    p.kill()
    fail("settings record never saved", p.communicate()[0])

panel_do("press", "KeyOK", "100")
panel_do("press", "KeyOK", "700")
panel_do("knob", "3")
panel_do("knob", "-2")
panel_do("reg", "301", "0")
disk = tempfile.mkdtemp(prefix="krv-e2e-disk-")
open(os.path.join(disk, "wave.csv"), "w").write("0\n1\n")
panel_do("disk", "insert", disk)
if not os.path.exists(os.path.join(root, "media/sdb1/wave.csv")):
    fail("disk files not under /media/sdb1")
panel_do("disk", "remove")
shutil.rmtree(disk, ignore_errors=True)
t0 = time.time()
panel_do("power", "2600")
try:
    out = p.communicate(timeout=20)[0]
except subprocess.TimeoutExpired:
    p.kill()
    fail("did not switch off", p.communicate()[0])
if p.returncode != 0:
    fail(f"exit status {p.returncode}", out)
log = journal()
order = ["cat /home/imgui/Poweroff.bmp > /dev/fb0", "echo 117 > /sys/class/gpio/export",
         "echo 1 > /sys/class/gpio/gpio117/value"]
pos = [log.index(c) if c in log else -1 for c in order]
if -1 in pos or pos != sorted(pos):
    fail(f"power-off commands out of order: {pos}", "\n".join(log))

# The next start takes the saved record over.
since = len(journal())
p = start()
wait_ready(p, since)
panel_do("power", "2300")
out = p.communicate(timeout=20)[0]
if "Param->MARK" in out or "Param->ECC" in out:
    fail("saved record refused on the next start", out)

# The debug console on standard input: register access, then quit.
p = subprocess.Popen(program, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     stderr=subprocess.STDOUT, env=env)
head = read_until(p, b"into main loop")
try:
    out = (head + p.communicate(b"[w,0,10,1,5]\n[r,0,10,2]\ne\n", timeout=20)[0]).decode(errors="replace")
except subprocess.TimeoutExpired:
    p.kill()
    fail("console quit did not end the program", p.communicate()[0])
for want in ["  Exe [w,ch1,0x10,0x5]\r\n", "  Exe [r,ch1,0x10,2]\r\n  read out : 05,00,\r"]:
    if want not in out:
        fail(f"console output lacks {want!r}", out)
if p.returncode != 0:
    fail(f"console quit: exit status {p.returncode}", out)
shutil.rmtree(root, ignore_errors=True)
print("e2e ok")
