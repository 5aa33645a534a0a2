#!/usr/bin/python3
"""Writes update archives (gzip tar) into DIR, one per case, for the archive
check's test: made by Python's tarfile, patched by hand, or made by GNU tar
itself. Each holds the update script; most also carry something the check
must refuse or must read exactly as GNU tar does.

usage: hostile_archives.py DIR
"""
import gzip
import io
import os
import subprocess
import sys
import tarfile

SCRIPT = "KRV5000B-frm/update.kpg"
BODY = b"echo ran > /MyTemp/ran\n"


def member(name, data=b"", kind=tarfile.REGTYPE, **kw):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    for k, v in kw.items():
        setattr(info, k, v)
    return info, (io.BytesIO(data) if kind == tarfile.REGTYPE else None)


def tar_bytes(members, fmt=tarfile.GNU_FORMAT):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=fmt) as t:
        for info, f in members:
            t.addfile(info, f)
    return out.getvalue()


def header(name, size_field, kind=b"0", link=b""):
    """A ustar header with a raw size field and a correct checksum."""
    h = bytearray(512)
    h[0:len(name)] = name
    h[100:108] = b"0000644\0"
    h[108:116] = b"0000000\0"
    h[116:124] = b"0000000\0"
    h[124:136] = size_field
    h[136:148] = b"00000000000\0"
    h[156:157] = kind
    h[157:157 + len(link)] = link
    h[257:265] = b"ustar\x0000"
    h[148:156] = b" " * 8
    h[148:156] = b"%06o\0 " % sum(h)
    return bytes(h)


def pax_record(key, value):
    """One pax record "LEN key=value\\n", LEN counting itself."""
    body = b" " + key + b"=" + value + b"\n"
    n = len(body) + 1
    while len(b"%d" % n) + len(body) != n:
        n += 1
    return b"%d" % n + body


def pad(data):
    return data + b"\0" * (-len(data) % 512)


def script():
    return member(SCRIPT, BODY)


def main():
    d = sys.argv[1]
    cases = {}
    long_name = "KRV5000B-frm/" + "n" * 120 + ".dat"
    cases["gnu-long-name"] = tar_bytes([script(), member(long_name, b"x")])
    cases["pax-long-name"] = tar_bytes([script(), member(long_name, b"x")], tarfile.PAX_FORMAT)
    cases["ustar-folders"] = tar_bytes([member("KRV5000B-frm", kind=tarfile.DIRTYPE), script()],
                                       tarfile.USTAR_FORMAT)
    cases["hard-link"] = tar_bytes([script(), member("h", kind=tarfile.LNKTYPE, linkname=SCRIPT)])
    cases["fifo"] = tar_bytes([script(), member("p", kind=tarfile.FIFOTYPE)])
    cases["char-device"] = tar_bytes([script(), member("c", kind=tarfile.CHRTYPE, devmajor=1, devminor=3)])
    cases["block-device"] = tar_bytes([script(), member("b", kind=tarfile.BLKTYPE, devmajor=8, devminor=0)])
    cases["link-out"] = tar_bytes([member("app", kind=tarfile.SYMTYPE, linkname="/AppData"), script()])
    cases["link-down"] = tar_bytes([script(), member("l", kind=tarfile.SYMTYPE, linkname="KRV5000B-frm")])
    cases["contiguous"] = tar_bytes([script(), member("c7", kind=tarfile.CONTTYPE)])
    cases["pax-unknown-key"] = tar_bytes(
        [script(), member("s", b"x", pax_headers={"GNU.sparse.size": "1"})], tarfile.PAX_FORMAT)
    cases["pax-linkpath"] = tar_bytes(
        [script(), member("s", b"x", pax_headers={"linkpath": "/AppData"})], tarfile.PAX_FORMAT)
    # A pax size that differs from the header's: both readers take the pax
    # size, so the "header" in the data is data.
    inner = header(b"p", b"00000000000\0", b"6")
    pax = b"%d size=512\n" % (len(" size=512\n") + 2)
    cases["pax-size"] = (header(SCRIPT.encode(), b"%011o\0" % len(BODY)) + pad(BODY) +
                         header(b"././@PaxHeader", b"%011o\0" % len(pax), b"x") + pad(pax) +
                         header(b"d.bin", b"00000000000\0") + inner + b"\0" * 1024)
    # Size fields GNU tar and a lax reader see differently.
    hidden = header(b"p", b"00000000000\0", b"6") + header(b"app", b"00000000000\0", b"2", b"/AppData")
    for name, field in {"size-trailing-x": b"00000000002x",
                        "size-inner-space": b"0000000 1000",
                        "size-base256": b"\x80" + b"\0" * 10 + b"\x01",
                        "size-empty": b"\0" * 12}.items():
        cases[name] = (header(SCRIPT.encode(), b"%011o\0" % len(BODY)) + pad(BODY) +
                       header(b"x", field) + hidden + b"\0" * 1024)
    # A hard link with a size: a lax reader skips its "data", tar reads none.
    cases["hard-link-sized"] = (header(SCRIPT.encode(), b"%011o\0" % len(BODY)) + pad(BODY) +
                                header(b"h", b"%011o\0" % 1024, b"1", SCRIPT.encode()) + hidden + b"\0" * 1024)
    cases["data-after-end"] = tar_bytes([script()]) + pad(header(b"late", b"00000000000\0"))
    # A pax path or GNU long name that is empty or starts with NUL: GNU tar
    # extracts such a member as ".", a reader of the header name as "p".
    for name, kind, data in (("pax-path-nul", b"x", pax_record(b"path", b"\0p")),
                             ("pax-path-empty", b"x", pax_record(b"path", b"")),
                             ("gnu-long-name-nul", b"L", b"\0p\0"),
                             ("gnu-long-name-empty", b"L", b"")):
        cases[name] = (header(SCRIPT.encode(), b"%011o\0" % len(BODY)) + pad(BODY) +
                       header(b"././@LongLink" if kind == b"L" else b"././@PaxHeader", b"%011o\0" % len(data), kind) +
                       pad(data) + header(b"p", b"00000000000\0") + b"\0" * 1024)
    raw = {k: gzip.compress(v) for k, v in cases.items()}
    raw["two-gzip-streams"] = gzip.compress(tar_bytes([script()])[:-1024]) + gzip.compress(
        tar_bytes([member("app", kind=tarfile.SYMTYPE, linkname="/AppData")]))
    for name, data in raw.items():
        with open(os.path.join(d, name + ".bin"), "wb") as f:
            f.write(data)
    # GNU tar itself.
    src = os.path.join(d, "src")
    os.makedirs(os.path.join(src, "KRV5000B-frm", "lib"))
    with open(os.path.join(src, SCRIPT), "wb") as f:
        f.write(BODY)
    with open(os.path.join(src, "KRV5000B-frm", "lib", "m" * 150), "wb") as f:
        f.write(b"data")
    for fmt in ("gnu", "posix", "ustar"):
        names = ["KRV5000B-frm/update.kpg"] if fmt == "ustar" else ["KRV5000B-frm"]
        subprocess.run(["tar", "-czf", os.path.join(d, "gnutar-" + fmt + ".bin"), "--format=" + fmt,
                        "-C", src] + names, check=True)
    os.symlink("/AppData", os.path.join(src, "KRV5000B-frm", "app"))
    subprocess.run(["tar", "-czf", os.path.join(d, "gnutar-symlink.bin"), "-C", src, "KRV5000B-frm"], check=True)
    os.remove(os.path.join(src, "KRV5000B-frm", "app"))
    os.link(os.path.join(src, SCRIPT), os.path.join(src, "KRV5000B-frm", "again.kpg"))
    subprocess.run(["tar", "-czf", os.path.join(d, "gnutar-hardlink.bin"), "-C", src, "KRV5000B-frm"], check=True)


if __name__ == "__main__":
    main()
