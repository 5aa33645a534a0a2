"""Shared by the end-to-end scripts that drive the program through
tools/panel: a fresh simulated board, the program started on it, key presses
and typed numbers, the exact phase step of a frequency, and a PC-link port of
its own for each run (the scripts run in parallel)."""
import os
import select
import socket
import subprocess
import sys
import tempfile
import time
from fractions import Fraction


class PcLinkPort:
    """The PC-link sockets of a run: TCP and UDP bound once on a loopback port
    the kernel chose, handed to each program started with env and fds
    (KRV_PCLINK_FDS, pass_fds), the number in KRV_PCLINK_PORT for the tools.
    The port stays the script's while it runs; it is never released and taken
    again by number."""

    def __init__(self):
        for _ in range(50):
            t = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                t.bind(("127.0.0.1", 0))
                u.bind(("127.0.0.1", t.getsockname()[1]))
            except OSError:  # that number is taken for UDP: another one
                t.close()
                u.close()
                continue
            self.sockets = (t, u)
            self.fds = (t.fileno(), u.fileno())
            self.env = {"KRV_PCLINK_FDS": f"{t.fileno()},{u.fileno()}",
                        "KRV_PCLINK_PORT": str(t.getsockname()[1])}
            return
        raise RuntimeError("no port for the PC link")


class Board:
    """The program on a fresh board root; fail() ends the script."""

    def __init__(self, program, panel, prefix):
        self.panel = panel
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.link = PcLinkPort()
        self.env = dict(os.environ, KRV_SIM_ROOT=self.root, **self.link.env)
        self.p = None
        eeprom = os.path.join(self.root, "sys/devices/platform/omap/omap_i2c.1/i2c-1/1-0050/eeprom")
        self.early = b""  # the output up to the panel's handshake
        self.p = subprocess.Popen(program, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, env=self.env, pass_fds=self.link.fds)
        # The panel takes key presses once it says so; the first settings save
        # marks the EEPROM. Under qemu-arm on a busy machine that takes a while.
        deadline = time.monotonic() + 60
        fd = self.p.stdout.fileno()
        while b"[sim] panel ready" not in self.early:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                self.fail("the program did not say its panel is ready")
            chunk = os.read(fd, 65536)
            if not chunk:
                self.fail("the program ended before its panel was ready")
            self.early += chunk
        while time.monotonic() < deadline and self.p.poll() is None:
            if os.path.exists(eeprom) and open(eeprom, "rb").read(4) == b"\xef\xcd\xab\x89":
                return
            time.sleep(0.05)
        self.fail("the program did not come up")

    def fail(self, msg, out=""):
        if self.p and self.p.poll() is None:
            self.p.kill()
            out += (self.early + self.p.communicate()[0]).decode(errors="replace")
        print(out)
        print("FAIL:", msg)
        sys.exit(1)

    def wait_until(self, cond, timeout, what):
        """Polls cond (a check of the instrument's state) until it holds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if cond():
                return
            time.sleep(0.01)
        self.fail(f"timed out waiting for {what}")

    def panel_do(self, *args):
        r = subprocess.run([self.panel, *args], env=self.env, capture_output=True, text=True,
                           timeout=30)
        if r.returncode != 0:
            self.fail(f"panel {' '.join(args)}: {r.stdout}{r.stderr}")
        return r.stdout.strip()

    def press(self, *keys):
        for k in keys:
            self.panel_do("press", k, "50")

    def type_number(self, text):
        names = {".": "KeyDot", "-": "KeySymbol"}
        self.press(*[names.get(c, "Key" + c) for c in text])


def phase_step(f):
    """ceil(f x 2^48 / 160 MHz), exactly."""
    q = Fraction(f) * 2**48 / 160_000_000
    return -(-q.numerator // q.denominator)
