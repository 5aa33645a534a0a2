"""Where the simulated KRV5000X keeps its board: the root directory the
program uses, found the same way ($KRV_SIM_ROOT, else KRV5000X-sim in the
user's private folder: $XDG_RUNTIME_DIR, else /tmp/krv5000x-UID)."""
import os


def sim_root():
    r = os.environ.get("KRV_SIM_ROOT")
    if r:
        return r.rstrip("/") or "/"
    xdg = os.environ.get("XDG_RUNTIME_DIR")
    base = xdg if xdg and os.path.isabs(xdg) else f"/tmp/krv5000x-{os.geteuid()}"
    return os.path.join(base, "KRV5000X-sim")
