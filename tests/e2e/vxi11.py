#!/usr/bin/python3
"""End to end: a real VXI-11 client (pyvisa with pyvisa-py) talks to
KRV5000X-vxi11 on a fresh simulated board over loopback.

The test runs in a network namespace of its own with its own /run, where it
starts rpcbind: the port mapper's port 111 and its socket in /run are then
private to the test, so runs in parallel and a port mapper of the host never
meet. That needs root (as in CI); elsewhere, or without rpcbind or
pyvisa-py, the test is skipped with the reason (exit status 77)."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
NETNS_MARK = "KRV_VXI11_PRIVATE_NET"
TIMEOUT_S = 60
program = sys.argv[1:]


def skip(why):
    print("SKIP:", why)
    sys.exit(SKIP)


def fail(msg, out=""):
    if out:
        print(out)
    print("FAIL:", msg)
    sys.exit(1)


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
           "/usr/bin/python3", os.path.abspath(__file__)] + program
    sys.exit(subprocess.call(cmd, env=env))

# ---- Inside the private network namespace ----------------------------------


def wait_port(port, deadline):
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


rpcbind = subprocess.Popen(["rpcbind", "-f"], stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
root = tempfile.mkdtemp(prefix="krv-e2e-vxi11-")
prog = None
log = []


def stop():
    global prog
    if prog and prog.poll() is None:
        prog.kill()
        prog.wait()
    rpcbind.terminate()
    rpcbind.wait()
    shutil.rmtree(root, ignore_errors=True)


def check(cond, msg):
    if not cond:
        stop()
        fail(msg, "".join(log))


check(wait_port(111, time.time() + 10), "rpcbind does not answer on 127.0.0.1:111")
board = os.path.join(root, "board")
env = {k: v for k, v in os.environ.items() if k != NETNS_MARK}
env["KRV_SIM_ROOT"] = board
env["ASAN_OPTIONS"] = "detect_leaks=0"
prog = subprocess.Popen(program, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                        env=env, text=True)
deadline = time.time() + TIMEOUT_S
ready = served = scpi = False
for line in prog.stdout:  # the panel, the server and the SCPI command thread (started after the panel)
    log.append(line)
    served = served or "vxi11_init ok" in line
    ready = ready or "[sim] panel ready" in line
    scpi = scpi or "scpiHandleThread running" in line
    if (ready and served and scpi) or time.time() > deadline:
        break
check(ready and served and scpi, "the program did not come up with its VXI-11 server and SCPI")

# Every program on both transports, registered with the port mapper.
rpc = subprocess.run(["rpcinfo", "-p", "127.0.0.1"], capture_output=True, text=True).stdout
for prognum in ("395183", "395184", "395185"):
    for proto in ("tcp", "udp"):
        check(any(l.split()[:3] == [prognum, "1", proto] for l in rpc.splitlines()),
              f"program {prognum} is not registered on {proto}:\n{rpc}")
for flag, prognum in (("-t", "395184"), ("-u", "395183"), ("-t", "395185")):
    r = subprocess.run(["rpcinfo", flag, "127.0.0.1", prognum, "1"], capture_output=True, text=True)
    check(r.returncode == 0 and "ready and waiting" in r.stdout, f"rpcinfo {flag} {prognum}: {r.stdout}{r.stderr}")

import pyvisa  # noqa: E402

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
    rm.close()
except Exception as e:  # a protocol failure of any kind fails the test
    failures.append(f"{type(e).__name__}: {e}")

prog.stdin.write("e\n")
prog.stdin.flush()
try:
    rest = prog.communicate(timeout=30)[0]
except subprocess.TimeoutExpired:
    prog.kill()
    rest = prog.communicate()[0]
log.append(rest)
code = prog.returncode
prog = None
stop()
if code != 0:
    failures.append(f"the program ended with status {code}")
if failures:
    print("".join(log)[-4000:])
    for f in failures:
        print("FAIL:", f)
    sys.exit(1)
print("e2e vxi11 ok")
