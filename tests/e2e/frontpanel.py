"""Shared by the end-to-end scripts that drive the program through
tools/panel: a fresh simulated board, the program started on it (its output
read all along, its debug console on standard input), key presses, typed
numbers, registers and screenshots, its end with its exit status, the exact
phase step of a frequency, and a PC-link port of its own for each run (the
scripts run in parallel)."""
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
from fractions import Fraction


def fail(msg, out=""):
    """Ends the script: out (what the program said), then the failure."""
    if out:
        print(out)
    print("FAIL:", msg)
    sys.exit(1)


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
    """The program on a fresh board root (env: variables of its own), its
    output collected as it comes; start() starts it again on the same root,
    fail() ends the script."""

    def __init__(self, program, panel, prefix, console=True, env=None):
        self.program, self.panel = program, panel
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.link = PcLinkPort()
        self.env = dict(os.environ, KRV_SIM_ROOT=self.root, **self.link.env, **(env or {}))
        self.eeprom = os.path.join(self.root, "sys/devices/platform/omap/omap_i2c.1/i2c-1/1-0050/eeprom")
        self.sock = os.path.join(self.root, ".sim", "panel", "panel.sock")
        self.p = None
        self.start(console)

    def start(self, console=True):
        """Starts the program, its debug console on a pipe (console()) or on
        /dev/null; returns once the panel takes key presses and the first
        settings save marked the EEPROM. Under qemu-arm on a busy machine
        that takes a while."""
        # A socket a previous run left must not pass for this run's.
        if os.path.exists(self.sock):
            os.remove(self.sock)
        self.out, self.ended = b"", False
        self.cond = threading.Condition()
        self.p = subprocess.Popen(self.program, stdin=subprocess.PIPE if console else subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=self.env,
                                  pass_fds=self.link.fds)
        # Drained all along: the program never waits on a full pipe.
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.wait_output("[sim] panel ready", 60)

        def marked():
            if self.p.poll() is not None:
                self.fail("the program ended before its first settings save")
            return os.path.exists(self.eeprom) and open(self.eeprom, "rb").read(4) == b"\xef\xcd\xab\x89"

        self.wait_until(marked, 60, "the first settings save")

    def _read(self):
        fd = self.p.stdout.fileno()
        while True:
            chunk = os.read(fd, 65536)
            with self.cond:
                self.out += chunk
                self.ended = not chunk
                self.cond.notify_all()
            if not chunk:
                return

    def text(self):
        """The program's output so far."""
        with self.cond:
            return self.out.decode(errors="replace")

    def wait_output(self, want, timeout=20):
        """Until the program has said want."""
        with self.cond:
            said = self.cond.wait_for(lambda: want.encode() in self.out or self.ended, timeout)
            said = want.encode() in self.out
        if not said:
            self.fail(f"output lacks {want!r}")

    def console(self, text):
        """Lines typed on the debug console."""
        try:
            self.p.stdin.write(text.encode())
            self.p.stdin.flush()
        except BrokenPipeError:
            self.fail(f"the console took no {text[:40]!r}: the program ended")

    def finish(self, what="the program did not end", timeout=30):
        """Until the program has ended (a quit or a power-off under way), with
        exit status 0 and no sanitizer report; its output."""
        try:
            rc = self.p.wait(timeout)
        except subprocess.TimeoutExpired:
            self.fail(what)
        self.reader.join(10)
        if self.p.stdin:
            self.p.stdin.close()
        out = self.text()
        if "Sanitizer" in out:
            self.fail("a sanitizer reported")
        if rc != 0:
            self.fail(f"exit status {rc}")
        return out

    def quit(self, lines=""):
        """Lines on the console, then its quit; the output (finish())."""
        self.console(lines + "e\n")
        return self.finish("console quit did not end the program")

    def console_reads(self, reads):
        """Reads each (address, count) of CH1's registers through the console,
        then quits: the values by address, the first register the least
        significant byte."""
        out = self.quit("".join(f"[r,0,{a:x},{n}]\n" for a, n in reads))
        values = []
        for reply in out.split("read out : ")[1:]:
            hexes = [h for h in reply.split("\r")[0].split(",") if h]
            values.append(int("".join(reversed(hexes)), 16))
        if len(values) != len(reads):
            self.fail(f"expected {len(reads)} register reads, got {len(values)}")
        return dict(zip([a for a, _ in reads], values))

    def fail(self, *msgs):
        if self.p and self.p.poll() is None:
            self.p.kill()
            self.p.wait()
        if self.p:
            self.reader.join(10)
            out = self.text()
            # A sanitizer's report, which the program's chatter may have pushed out of the tail.
            report = re.search(r"=+\n(WARNING|ERROR): \w+Sanitizer.*?SUMMARY: [^\n]*", out, re.S)
            if report:
                print(report.group(0))
            print(out[-8000:])
        for msg in msgs:
            print("FAIL:", msg)
        sys.exit(1)

    def wait_until(self, cond, timeout, what):
        """Polls cond (a check of the instrument's state) until it holds; what
        names it (or, a function, tells what it found)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if cond():
                return
            time.sleep(0.01)
        self.fail(f"timed out waiting for {what() if callable(what) else what}")

    def panel_run(self, *args, timeout=30):
        return subprocess.run([self.panel, *args], env=self.env, capture_output=True, text=True,
                              timeout=timeout)

    def panel_do(self, *args, timeout=30):
        r = self.panel_run(*args, timeout=timeout)
        if r.returncode != 0:
            self.fail(f"panel {' '.join(args)}: {r.stdout}{r.stderr}")
        return r.stdout.strip()

    def press(self, *keys, ms=50):
        for k in keys:
            self.panel_do("press", k, str(ms))

    def type_number(self, text):
        names = {".": "KeyDot", "-": "KeySymbol"}
        self.press(*[names.get(c, "Key" + c) for c in text])

    def register(self, addr, n=1):
        """n FPGA registers from addr as one number, the first the least
        significant byte."""
        return int("".join(reversed(self.panel_do("read", f"{addr:03X}", str(n)).split())), 16)

    def screen(self, name="screen.png"):
        """The screen, saved as name in the board root, as an RGB image."""
        from PIL import Image
        path = os.path.join(self.root, name)
        self.panel_do("screen", path)
        return Image.open(path).convert("RGB")


def phase_step(f):
    """ceil(f x 2^48 / 160 MHz), exactly."""
    q = Fraction(f) * 2**48 / 160_000_000
    return -(-q.numerator // q.denominator)
