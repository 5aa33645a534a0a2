#!/usr/bin/python3
"""End to end: the program refuses a board root it must not use, before it
touches anything, and makes its default root in a folder private to the
user."""
import os
import shutil
import subprocess
import sys
import tempfile

from frontpanel import PcLinkPort, fail

program = sys.argv[1:]
parent = tempfile.mkdtemp(prefix="krv-e2e-root-")
NOBODY = 65534
link = PcLinkPort()


def run(env_root, **extra):
    env = {k: v for k, v in os.environ.items() if k not in ("KRV_SIM_ROOT", "XDG_RUNTIME_DIR")}
    if env_root is not None:
        env["KRV_SIM_ROOT"] = env_root
    env.update(link.env)
    env.update(extra)
    return subprocess.Popen(program, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, env=env, text=True, pass_fds=link.fds)


os.mkdir(os.path.join(parent, "nobody"))
os.mkdir(os.path.join(parent, "shared"))
os.chmod(os.path.join(parent, "shared"), 0o777)
refused = ["/", "relative/root", os.path.join(parent, "shared")]
if os.geteuid() == 0:  # only root can give a folder away
    os.chown(os.path.join(parent, "nobody"), NOBODY, NOBODY)
    refused.append(os.path.join(parent, "nobody"))
for r in refused:
    p = run(r)
    try:
        out = p.communicate(timeout=20)[0]
    except subprocess.TimeoutExpired:
        p.kill()
        fail(f"KRV_SIM_ROOT={r}: the program ran", p.communicate()[0])
    if p.returncode == 0 or "is refused" not in out:
        fail(f"KRV_SIM_ROOT={r}: exit {p.returncode}", out)
for d in ("nobody", "shared"):
    if os.listdir(os.path.join(parent, d)):
        fail(f"the refused root {d} was written to")

# The default root: KRV5000X-sim in $XDG_RUNTIME_DIR, made private.
xdg = os.path.join(parent, "xdg")
os.mkdir(xdg, 0o700)
p = run(None, XDG_RUNTIME_DIR=xdg)
root = os.path.join(xdg, "KRV5000X-sim")
sock = os.path.join(root, ".sim", "panel", "panel.sock")
ready = ""
for line in p.stdout:  # the program says when its panel serves
    if "[sim] panel ready" in line:
        ready = line
        break
p.kill()
out = ready + p.communicate()[0]
if not ready or not os.path.exists(sock):
    fail("no board in $XDG_RUNTIME_DIR/KRV5000X-sim", out)
if os.stat(root).st_mode & 0o777 != 0o700:
    fail(f"default root mode {oct(os.stat(root).st_mode & 0o777)}")
shutil.rmtree(parent, ignore_errors=True)
print("e2e root ok")
