#!/usr/bin/python3
"""End to end: a real VXI-11 client (pyvisa with pyvisa-py) talks to
KRV5000X-vxi11 on a fresh simulated board over loopback, also while 40
connections trickle unfinished records at it (the front panel answering
meanwhile, through tools/panel, the last argument).

The test runs in a network namespace of its own with its own /run, where it
starts rpcbind after the program (which registers once the port mapper
answers): the port mapper's port 111 and its socket in /run are then
private to the test, so runs in parallel and a port mapper of the host never
meet. That needs root (as in CI); elsewhere, or without rpcbind or
pyvisa-py, the test is skipped with the reason (exit status 77)."""
import atexit
import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time

SKIP = 77
NETNS_MARK = "KRV_VXI11_PRIVATE_NET"
TIMEOUT_S = 60
program, panel = sys.argv[1:-1], sys.argv[-1]


def skip(why):
    print("SKIP:", why)
    sys.exit(SKIP)


if os.environ.get(NETNS_MARK) != "1":
    if not shutil.which("rpcbind"):
        skip("rpcbind is not installed (tools/setup installs it)")
    if subprocess.call(["/usr/bin/python3", "-c", "import pyvisa, pyvisa_py"], stderr=subprocess.DEVNULL) != 0:
        skip("python3-pyvisa and python3-pyvisa-py are not installed (tools/setup installs them)")
    if os.geteuid() != 0:
        skip("a private network namespace with its own port mapper needs root (CI runs as root)")
    if not shutil.which("bwrap"):
        skip("bubblewrap is not installed (tools/setup installs it)")
    env = dict(os.environ, **{NETNS_MARK: "1"})
    cmd = ["bwrap", "--unshare-net", "--dev-bind", "/", "/", "--tmpfs", "/run", "--die-with-parent", "--",
           "/usr/bin/python3", os.path.abspath(__file__)] + program + [panel]
    sys.exit(subprocess.call(cmd, env=env))

# ---- Inside the private network namespace ----------------------------------
from frontpanel import Board  # noqa: E402


def wait_port(port, deadline):
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


REGISTER_S = 10  # the program tries again every second
rpcbind = None


@atexit.register
def stop_rpcbind():
    # After the program, which leaves the port mapper as it ends.
    if rpcbind:
        rpcbind.terminate()
        rpcbind.wait()


def check(cond, msg):
    if not cond:
        board.fail(msg)


os.environ.pop(NETNS_MARK)
# The server reports each read that waits for its reply.
board = Board(program, panel, "krv-e2e-vxi11-",
              env={"ASAN_OPTIONS": "detect_leaks=0", "KRV_LOG": "debug:vxi11,scpi"})
# The server and the SCPI command thread (started after the panel).
board.wait_output("vxi11_init ok", TIMEOUT_S)
board.wait_output("scpiHandleThread running", TIMEOUT_S)

# The port mapper starts after the program: every program on both
# transports is registered with it within the program's retry interval.
try:
    socket.create_connection(("127.0.0.1", 111), timeout=1).close()
    check(False, "a port mapper answers before the test starts one")
except OSError:
    pass
rpcbind = subprocess.Popen(["rpcbind", "-f"], stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
check(wait_port(111, time.time() + 10), "rpcbind does not answer on 127.0.0.1:111")
WANTED = [(prognum, proto) for prognum in ("395183", "395184", "395185") for proto in ("tcp", "udp")]


def registered(rpc):
    return [w for w in WANTED if any(l.split()[:3] == [w[0], "1", w[1]] for l in rpc.splitlines())]


deadline = time.time() + REGISTER_S
while True:
    rpc = subprocess.run(["rpcinfo", "-p", "127.0.0.1"], capture_output=True, text=True).stdout
    if len(registered(rpc)) == len(WANTED) or time.time() > deadline:
        break
    time.sleep(0.05)
check(len(registered(rpc)) == len(WANTED), f"not every program registered within {REGISTER_S} s:\n{rpc}")
for flag, prognum in (("-t", "395184"), ("-u", "395183"), ("-t", "395185")):
    r = subprocess.run(["rpcinfo", flag, "127.0.0.1", prognum, "1"], capture_output=True, text=True)
    check(r.returncode == 0 and "ready and waiting" in r.stdout, f"rpcinfo {flag} {prognum}: {r.stdout}{r.stderr}")

import pyvisa  # noqa: E402
from pyvisa import constants  # noqa: E402

RESOURCE = "TCPIP0::127.0.0.1::inst0::INSTR"
PARALLEL_S = 3

# A client that leaves in the middle of reading a long reply.
KILLED_READER = f"""
import pyvisa, time
inst = pyvisa.ResourceManager("@py").open_resource("{RESOURCE}")
inst.timeout = 20000
inst.write("DISPlay:DATA?")
inst.read_bytes(100)
print("reading", flush=True)
time.sleep(60)
"""

# A client that takes the lock and waits for a reply that never comes.
KILLED_HOLDER = f"""
import pyvisa
inst = pyvisa.ResourceManager("@py").open_resource("{RESOURCE}")
inst.lock_excl()
inst.write("CHANnel1:BASe:FREQuency 1000")
inst.timeout = None
print("reading", flush=True)
inst.read()
"""


class HeldThread:
    """The program's thread of that name held stopped (ptrace) while it waits
    for its next message in msgrcv, so that nothing it would do happens until
    release(): a state held by construction, not by timing."""
    SEIZE, INTERRUPT, DETACH, WALL = 0x4206, 0x4207, 17, 0x40000000
    MSGRCV = {"x86_64": 70, "aarch64": 188}  # the host's syscall numbers

    def __init__(self, pid, name):
        import ctypes
        import platform
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
        self.libc.ptrace.restype = ctypes.c_long
        self.tid = self.pid = pid
        tids = [t for t in os.listdir(f"/proc/{pid}/task") if self._read(t, "comm").strip() == name]
        if len(tids) != 1:
            raise RuntimeError(f"no single thread {name} in the program: {tids}")
        self.tid = int(tids[0])
        msgrcv = self.MSGRCV.get(platform.machine())
        deadline = time.time() + 20
        while not ("msgrcv" in self._read(self.tid, "wchan") or
                   self._read(self.tid, "syscall").split()[:1] == [str(msgrcv)]):
            if time.time() > deadline:
                raise RuntimeError(f"{name} never waits in msgrcv")
            time.sleep(0.01)
        if self.libc.ptrace(self.SEIZE, self.tid, None, None) != 0 or \
                self.libc.ptrace(self.INTERRUPT, self.tid, None, None) != 0:
            raise RuntimeError(f"ptrace of {name}: {os.strerror(ctypes.get_errno())}")
        os.waitpid(self.tid, self.WALL)  # until it has stopped

    def _read(self, tid, what):
        try:
            with open(f"/proc/{self.pid}/task/{tid}/{what}") as f:
                return f.read()
        except OSError:
            return ""

    def release(self):
        if self.tid != self.pid:
            self.libc.ptrace(self.DETACH, self.tid, None, None)
            self.tid = self.pid


def waiting_reads(lid=None):
    """The reads the server has reported waiting for their reply (of link lid)."""
    mark = f"link {lid}: " if lid is not None else "link "
    return sum(1 for line in board.text().splitlines() if mark in line and "a read waits for its reply" in line)


def wait_for_waiting_read(before, lid=None, limit=20):
    """Until the server reports one more waiting read than before."""
    deadline = time.time() + limit
    while waiting_reads(lid) <= before:
        if time.time() > deadline:
            return False
        time.sleep(0.01)
    return True


def timed_out(call):
    """Whether call() fails with a VISA timeout, and how long it took."""
    t0 = time.time()
    try:
        call()
        return False, time.time() - t0
    except pyvisa.errors.VisaIOError as e:
        return e.error_code == constants.StatusCode.error_timeout, time.time() - t0


def shared_use(rm, rpc, failures):
    """Several clients on the instrument at once, as two scripts would."""
    def session(timeout=5000):
        s = rm.open_resource(RESOURCE)
        s.timeout = timeout
        return s

    # Two clients query different things in parallel: every reply is the asker's.
    a, b = session(), session()
    a.write("CHANnel1:BASe:FREQuency 1111")
    askers = [(a, "CHANnel1:BASe:FREQuency?", a.query("CHANnel1:BASe:FREQuency?")), (b, "*IDN?", b.query("*IDN?"))]
    results = []

    def ask(inst, question, answer):
        n = wrong = 0
        sample = ""
        end = time.time() + PARALLEL_S
        try:
            while time.time() < end:
                got = inst.query(question)
                n += 1
                if got != answer:
                    wrong += 1
                    sample = got
        except Exception as e:  # noqa: BLE001 (reported as a failure)
            sample = f"{type(e).__name__}: {e}"
            wrong += 1
        results.append((question, n, wrong, sample))

    threads = [threading.Thread(target=ask, args=asker) for asker in askers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for question, n, wrong, sample in results:
        print(f"parallel {question}: {n} queries, {wrong} wrong")
        if wrong or n < 10:
            failures.append(f"parallel {question}: {wrong} of {n} replies wrong, e.g. {sample[:60]!r}")

    # A setting followed by a read: nothing to read, a timeout after io_timeout.
    b.write("CHANnel1:BASe:FREQuency 1000")
    b.timeout = 500
    ok, took = timed_out(b.read)
    if not ok or not 0.45 <= took < 1.5:
        failures.append(f"an empty read: timeout {ok} after {took:.2f} s (io_timeout 0.5 s)")
    b.timeout = 5000

    # A reply still pending when the read's timeout ends (the command thread
    # held stopped meanwhile): the read times out, and the late reply never
    # answers the session's next query.
    idn = askers[1][2]
    held = HeldThread(board.p.pid, "scpi_handle")
    try:
        a.timeout = 300
        a.write("CHANnel1:BASe:FREQuency?")
        ok, took = timed_out(a.read)
        if not ok or took < 0.25:
            failures.append(f"a read of a pending reply: timeout {ok} after {took:.2f} s (io_timeout 0.3 s)")
        a.write("*IDN?")
    finally:
        held.release()
    a.timeout = 5000
    got = a.read()
    if got != idn:
        failures.append(f"after a late reply the session's *IDN? answered {got[:60]!r}")

    # A lock: the other client's write is refused until the holder unlocks.
    a.lock_excl()
    try:
        b.write("CHANnel1:BASe:FREQuency 5555")
        failures.append("a write of another link went through the lock")
    except pyvisa.errors.VisaIOError:
        pass
    freq = float(a.query("CHANnel1:BASe:FREQuency?"))
    if abs(freq - 1000) > 1e-6:
        failures.append(f"under the lock the frequency became {freq}")
    a.unlock()
    b.write("CHANnel1:BASe:FREQuency 5555")
    freq = float(a.query("CHANnel1:BASe:FREQuency?"))
    if abs(freq - 5555) > 1e-6:
        failures.append(f"after the unlock the frequency is {freq}")

    # device_abort on the abort channel ends a pending read (error 23).
    from pyvisa_py.protocols import rpc as pvrpc, vxi11 as pvvxi

    class AbortClient(pvrpc.RawTCPClient):
        def __init__(self, port):
            self.packer = pvvxi.Vxi11Packer()
            self.unpacker = pvvxi.Vxi11Unpacker("")
            super().__init__("127.0.0.1", 0x0607B0, 1, port)

        def abort(self, lid):
            return self.make_call(1, lid, self.packer.pack_device_link, self.unpacker.unpack_device_error)

    abort_port = next(int(line.split()[3]) for line in rpc.splitlines() if line.split()[:3] == ["395184", "1", "tcp"])
    a.timeout = 20000
    outcome = []
    lid = rm.visalib.sessions[a.session].link
    before = waiting_reads(lid)
    reader = threading.Thread(target=lambda: outcome.append(timed_out(a.read)))
    reader.start()
    if not wait_for_waiting_read(before, lid):
        failures.append("the pending read was never reported waiting")
    aborter = AbortClient(abort_port)
    err = aborter.abort(lid)
    reader.join(10)
    aborter.close()
    if err != 0 or reader.is_alive() or not outcome or outcome[0][0] or outcome[0][1] > 5:
        failures.append(f"abort of a pending read: error {err}, read {outcome}")
    if a.query("*IDN?") != idn:
        failures.append("after an abort the session does not go on")
    a.close()
    b.close()

    # A client killed while it holds the lock and its read waits: the lock
    # goes with it at once, another client writes within a second.
    before = waiting_reads()
    killed = subprocess.Popen(["/usr/bin/python3", "-c", KILLED_HOLDER], stdout=subprocess.PIPE, text=True)
    started = killed.stdout.readline().strip() == "reading" and wait_for_waiting_read(before)  # its read waits
    killed.kill()
    killed.wait()
    t0 = time.time()
    c = session(5000)
    wrote = False
    while not wrote and time.time() < t0 + 1:
        try:
            c.write("CHANnel1:BASe:FREQuency 4444")
            wrote = True
        except pyvisa.errors.VisaIOError:
            time.sleep(0.05)
    took = time.time() - t0
    freq = float(c.query("CHANnel1:BASe:FREQuency?")) if wrote else None
    if not started or not wrote or freq != 4444:
        failures.append(f"after a killed lock holder: it read {started}, another wrote {wrote} "
                        f"after {took:.2f} s, frequency {freq}")
    c.close()

    # A client killed in the middle of a read: the next client gets none of it.
    killed = subprocess.Popen(["/usr/bin/python3", "-c", KILLED_READER], stdout=subprocess.PIPE, text=True)
    started = killed.stdout.readline().strip() == "reading"
    killed.kill()
    killed.wait()
    c = session(300)
    ok, _ = timed_out(c.read)
    if not started or not ok:
        failures.append(f"after a killed client: it read {started}, the next client's read timed out {ok}")
    c.timeout = 5000
    if c.query("*IDN?") != idn:
        failures.append("the client after a killed one gets no identity")
    c.close()

    # lxi-tools: a query, and a query without a reply that must time out.
    if shutil.which("lxi"):
        r = subprocess.run(["lxi", "scpi", "-a", "127.0.0.1", "*IDN?"], capture_output=True, text=True, timeout=30)
        if r.returncode != 0 or r.stdout.strip() != idn.strip():
            failures.append(f"lxi scpi *IDN?: status {r.returncode}, {r.stdout!r} {r.stderr!r}")
        t0 = time.time()
        r = subprocess.run(["lxi", "scpi", "-a", "127.0.0.1", "-t", "1", "NOSUCH?"], capture_output=True, text=True,
                           timeout=30)
        print(f"lxi scpi NOSUCH?: status {r.returncode}, {r.stdout!r} {r.stderr!r} after {time.time() - t0:.1f} s")
        if r.returncode == 0 or r.stdout.strip():
            failures.append(f"lxi scpi NOSUCH? did not fail: status {r.returncode}, {r.stdout!r}")
    else:
        print("lxi-tools are not installed (tools/setup installs them): no lxi scpi")


TRICKLERS = 40
TRICKLE_S = 2        # each trickling connection sends a byte this often
RECORD_LIMIT_S = 10  # the server's record limit
SERVED_S = 10        # a new client is served within this during the attack
PRESS_S = 0.5        # a panel press's round trip during the attack


def load_panel():
    """tools/panel as a module, on this run's board: a press's round trip is
    timed without an interpreter's start."""
    import importlib.machinery
    import importlib.util
    os.environ["KRV_SIM_ROOT"] = board.root
    loader = importlib.machinery.SourceFileLoader("panel_tool", panel)
    spec = importlib.util.spec_from_loader(loader.name, loader)
    tool = importlib.util.module_from_spec(spec)
    loader.exec_module(tool)
    return tool


panel_tool = load_panel()


def panel_local(inst):
    """The keys, locked while SCPI runs, the panel's again: the message's last
    command (its reply comes once the whole message ran)."""
    inst.query("SYSTem:LOCK?;:SYSTem:LOCK OFF")


def panel_press_s(failures):
    """The round trip of tools/panel press (a key held 50 ms), in seconds."""
    t0 = time.monotonic()
    try:
        panel_tool.main(["press", "KeyCH1", "50"])
    except SystemExit as e:
        failures.append(f"panel press: {e}")
        return float("inf")
    return time.monotonic() - t0


def trickle_attack(rm, rpc, failures):
    """TRICKLERS connections to the core port, each sending a record mark (a
    record of 1000 bytes) and then a byte every TRICKLE_S; one the server
    closes is made anew at its next byte. At 5 s and at 40 s into it a new
    pyvisa-py client is served within SERVED_S and a panel press answers
    within PRESS_S; no trickling connection lives past the record limit."""
    core = next(int(line.split()[3]) for line in rpc.splitlines() if line.split()[:3] == ["395183", "1", "tcp"])
    stop = threading.Event()
    stats = {"made": 0, "closed": 0, "longest": 0.0, "error": None}

    def connect():
        s = socket.create_connection(("127.0.0.1", core), timeout=5)
        s.sendall(struct.pack(">I", 0x80000000 | 1000))
        stats["made"] += 1
        return [s, time.monotonic()]

    def closed(s):
        try:
            s.send(b"x")
            return bool(select.select([s], [], [], 0)[0]) and not s.recv(1)  # it sends nothing but its end
        except OSError:
            return True

    def attack():
        conns = []
        try:
            conns = [connect() for _ in range(TRICKLERS)]
            while not stop.wait(TRICKLE_S):
                for c in conns:
                    if closed(c[0]):
                        stats["closed"] += 1
                        stats["longest"] = max(stats["longest"], time.monotonic() - c[1])
                        c[0].close()
                        c[:] = connect()
        except OSError as e:
            stats["error"] = e
        for c in conns:
            c[0].close()

    def served(at):
        t0 = time.monotonic()
        try:
            s = rm.open_resource(RESOURCE)
            s.timeout = SERVED_S * 1000
            idn = s.query("*IDN?")
            took = time.monotonic() - t0
            panel_local(s)
            s.close()
        except pyvisa.errors.VisaIOError as e:
            idn = f"{e}"
            took = time.monotonic() - t0
        press = max(panel_press_s(failures) for _ in range(3))
        print(f"{at} s into the attack ({stats['made']} connections made, {stats['closed']} closed): "
              f"a new client served in {took:.2f} s, a panel press answered in {press:.2f} s")
        if not idn.startswith("KESTA") or took > SERVED_S:
            failures.append(f"{at} s into the attack a new client got {idn[:60]!r} after {took:.2f} s")
        if press > PRESS_S:
            failures.append(f"{at} s into the attack a panel press took {press:.2f} s")

    local = rm.open_resource(RESOURCE)
    panel_local(local)
    local.close()
    print(f"before the attack a panel press answered in {max(panel_press_s(failures) for _ in range(3)):.2f} s")
    start = time.monotonic()
    attacker = threading.Thread(target=attack)
    attacker.start()
    for at in (5, 40):
        time.sleep(max(0.0, start + at - time.monotonic()))
        served(at)
    stop.set()
    attacker.join(30)
    print(f"trickling connections: {stats['made']} made, {stats['closed']} closed, "
          f"the longest lived {stats['longest']:.1f} s")
    if stats["error"] or stats["made"] < TRICKLERS:
        failures.append(f"the attack failed: {stats['error']}")
    if stats["longest"] > RECORD_LIMIT_S + TRICKLE_S + 1:
        failures.append(f"a trickling connection lived {stats['longest']:.1f} s, "
                        f"over the record limit of {RECORD_LIMIT_S} s")


failures = []
try:
    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource("TCPIP0::127.0.0.1::inst0::INSTR")
    inst.timeout = 20000
    idn = inst.query("*IDN?")
    if not idn.startswith("KESTA Technologies,"):
        failures.append(f"*IDN? answered {idn!r}")
    inst.write("CHANnel1:BASe:FREQuency 12345.5")
    freq = float(inst.query("CHANnel1:BASe:FREQuency?"))
    if abs(freq - 12345.5) > 1e-6:
        failures.append(f"frequency read back as {freq}")

    # A reply longer than the largest piece the client asks for (the server's
    # maxRecvSize) comes whole: END with its last piece only.
    inst.write("DISPlay:DATA?")
    raw = inst.read_raw()
    if raw.startswith(b"#"):
        import io
        from PIL import Image
        digits = int(raw[1:2])
        size = int(raw[2:2 + digits])
        block = raw[2 + digits:2 + digits + size]
        if len(block) != size:
            failures.append(f"DISPlay:DATA? block of {len(block)} bytes, announced {size}")
        else:
            w, h = Image.open(io.BytesIO(block)).size
            if (w, h) != (480, 272):
                failures.append(f"DISPlay:DATA? image is {w} x {h}")
        print(f"DISPlay:DATA?: block of {size} bytes")
    else:
        print("DISPlay:DATA? gives no block here: the long reply is a compound query")
    # (the parser takes messages of up to 255 characters: 40 queries fit)
    count = 40
    answer = inst.query(";".join(["*IDN?"] * count))
    values = [v.strip() for v in answer.split(";")]
    if len(answer) <= 1024 or values != [idn.strip()] * count:
        failures.append(f"compound reply of {len(answer)} bytes, {len(values)} values: {answer[:80]!r}...")

    # The settings image out and back in (the upload takes the next message,
    # a block longer than one write): the frequency set in between is undone.
    inst.write("CHANnel1:BASe:FREQuency 2000")
    inst.write("SYSTem:CONFigure?")
    conf = inst.read_raw()
    if conf.startswith(b"#"):
        inst.write("CHANnel1:BASe:FREQuency 3000")
        inst.write("SYSTem:CONFigure")
        inst.write_raw(conf)
        err = inst.query("SYSTem:ERRor?")
        freq = float(inst.query("CHANnel1:BASe:FREQuency?"))
        if not err.lstrip("+").startswith("0") or abs(freq - 2000) > 1e-6:
            failures.append(f"CONFigure round trip: error {err!r}, frequency {freq}")
        print(f"SYSTem:CONFigure round trip: {len(conf)} bytes")
    else:
        print("SYSTem:CONFigure? gives no block here: no round trip")
    inst.close()
    shared_use(rm, rpc, failures)
    trickle_attack(rm, rpc, failures)
    rm.close()
except Exception as e:  # a protocol failure of any kind fails the test
    failures.append(f"{type(e).__name__}: {e}")

if failures:
    board.fail(*failures)
board.quit()
shutil.rmtree(board.root, ignore_errors=True)
print("e2e vxi11 ok")
