#!/usr/bin/python3
"""An independent PC-link peer over loopback, written from the frame layouts
(struct), with the check values of zlib and binascii and images decoded by
Pillow. Arguments: the port, then "ip=TEXT" with the address the discovery
answer must carry (empty: the instrument has none and must not answer).

The instrument's clock is the test's: "ADVANCE MS" on standard output asks
the test to move it, which answers with one line. Exits 0 when every check
holds, else prints the failures and exits 1."""
import binascii
import io
import re
import socket
import struct
import sys
import zlib

from PIL import Image

PORT = int(sys.argv[1])
IP = sys.argv[2][3:] if len(sys.argv) > 2 and sys.argv[2].startswith("ip=") else ""
HOST = "127.0.0.1"
failures = []

HEAD, ANS_HEAD = 0x55AA, 0x55BB
KEYBOARD, WRITE_REG, WRITE_PARAM, READ_PARAM, SYNC, READ_SCREEN, FILE = 1, 2, 4, 5, 9, 10, 13
eRM_CH_SW, eRM_Load, eRM_BaseWave, eRM_Freq = 0x8001, 0x8005, 0x8016, 0x8017
CH_OnOff, PHASE_INC = 50, 2
KEY_ALL, KEY_OK = 254, 10
REPLY = 64       # reply frame over TCP
PKG = 128        # file-transfer packet over TCP
CF_ASK, CF_DATA, CF_FIN, CF_READ = 1, 16, 32, 256


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def advance(ms):
    print(f"ADVANCE {ms}", flush=True)
    sys.stdin.readline()


# ---- Discovery ----
def request(cmd=1, info=b"ID?", bad_crc=False, size=64):
    body = struct.pack("<BB4s54s", cmd, 0, bytes(4), info)
    crc = binascii.crc_hqx(body, 0) ^ (1 if bad_crc else 0)
    return (struct.pack("<HH", HEAD, crc) + body + bytes(size))[:size]


udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)


def ask(datagram, timeout=0.5):
    udp.settimeout(timeout)
    udp.sendto(datagram, (HOST, PORT))
    try:
        return udp.recvfrom(2048)[0]
    except socket.timeout:
        return None


if IP:
    ans = ask(request(), 10)
    if ans is None:
        failures.append("discovery: no answer")
    else:
        check("answer size", len(ans), 512)
        head, length, ecc, cmd, status = struct.unpack_from("<HHHBB", ans)
        check("answer head, length, cmd, status", (head, length, cmd, status), (ANS_HEAD, 506, 1, 0))
        check("answer CRC-16", ecc, binascii.crc_hqx(ans[6:], 0))
        text = ans[8:].split(b"\0")[0].decode()
        if not re.match(rf"#N:TWX-Q#C:SG#P:{PORT}[#;]", text) or not text.endswith(";"):
            failures.append(f"answer text {text!r}")
    check("wrong checksum", ask(request(bad_crc=True)), None)
    check("63 bytes", ask(request()[:63]), None)
    check("65 bytes", ask(request(size=65)), None)
    other = ask(request(cmd=2), 10)
    check("other command", other, struct.pack("<H", ANS_HEAD) + bytes(510))
else:
    check("no address: no answer", ask(request()), None)

# ---- Commands over TCP ----
tcp = socket.create_connection((HOST, PORT), timeout=20)


def recv_exact(n):
    data = b""
    while len(data) < n:
        chunk = tcp.recv(n - len(data))
        if not chunk:
            raise SystemExit("peer: the instrument closed the connection")
        data += chunk
    return data


def frame(cmd, ch=0, addr=0, payload=b""):
    return (struct.pack("<HHHHH", HEAD, cmd, ch, addr, 0) + payload + bytes(512))[:512]


def command(cmd, ch=0, addr=0, payload=b""):
    tcp.sendall(frame(cmd, ch, addr, payload))
    r = recv_exact(REPLY)
    return struct.unpack_from("<h", r, 8)[0], r[10:]


def value(data):
    return struct.unpack_from("<d", data)[0]


status, data = command(WRITE_PARAM, 0, eRM_Freq, struct.pack("<d", 2500.5))
check("write frequency", (status, value(data)), (0, 2500.5))
status, data = command(READ_PARAM, 0, eRM_Freq)
check("read frequency", (status, value(data)), (0, 2500.5))
# A frame sent in pieces is one frame.
piece = frame(READ_PARAM, 0, eRM_Freq)
tcp.sendall(piece[:7])
tcp.sendall(piece[7:300])
tcp.sendall(piece[300:])
check("frame in pieces", value(recv_exact(REPLY)[10:]), 2500.5)

# Register writes.
check("output register", command(WRITE_REG, 1, CH_OnOff, b"\x01")[0], 0)
check("CH2 output", value(command(READ_PARAM, 0, 78)[1]), 1.0)
check("frequency register", command(WRITE_REG, 1, PHASE_INC, struct.pack("<d", 1e6))[0], 0)
check("CH2 frequency", value(command(READ_PARAM, 1, eRM_Freq)[1]), 1e6)


# Key lock and its timer: kept alive by frames, over after 5 s without.
def key(code, text):
    return command(KEYBOARD, payload=struct.pack("<i50s", code, text))[0]


check("timer lock", key(KEY_ALL, b"timer lock"), 0)
check("locked", key(KEY_OK, b"lock?"), 1)
for _ in range(6):
    advance(1000)
    check("still locked", key(KEY_OK, b"lock?"), 1)
bitmap = command(READ_PARAM, 0, 0x0803)[1][:32]
check("lock bitmap", bitmap[0] & 1, 1)
advance(6000)  # the test sees the keys free
check("unlock", key(KEY_ALL, b"unlock"), 0)
check("unlocked", key(KEY_OK, b"lock?"), 0)
check("unknown key", key(999, b"lock"), -100)

# Calibration steps.
check("SYNC AC", command(SYNC, 1, 0, b"\x01")[0], 0)
check("AC: sine, 50 ohm, on", [value(command(READ_PARAM, 1, a)[1]) for a in (eRM_BaseWave, eRM_Load, eRM_CH_SW)],
      [0.0, 50.0, 1.0])
check("SYNC verify DC", command(SYNC, 0, 0, b"\x04")[0], 0)
check("verify DC: DC", value(command(READ_PARAM, 0, eRM_BaseWave)[1]), 8.0)
check("SYNC 7", command(SYNC, 0, 0, b"\x07")[0], -100)

# Screen capture: a BMP and the run-length form, each with its CRC.
for kind in (b"bmp", b""):
    tcp.sendall(frame(READ_SCREEN, payload=kind))
    header = recv_exact(REPLY)
    size, crc = struct.unpack_from("<II", header, 4)
    image = recv_exact(size)
    check(f"capture {kind!r} CRC", crc, zlib.crc32(image[0::2]))
    if kind:
        png = Image.open(io.BytesIO(image))
        check("BMP size and mode", (png.size, png.mode), ((480, 272), "RGB"))
        b, g, r = image[54:57]
        check("first pixel", png.getpixel((0, 0)), (r, g, b))
    else:
        runs = sum(image[i + 3] for i in range(0, size, 4))
        check("run-length pixels", runs, 480 * 272)


# ---- File transfer ----
def packet(flags, seq=0, msglen=0, name=b"", medium=0, ch=0, mode=0, ecc=None):
    body = struct.pack("<IIiIBBH50sB45s", flags, seq, 0, msglen, ch, mode, 0, name, medium, b"")
    body += bytes(PKG - 12 - len(body))
    crc = zlib.crc32(body[0::2])
    return struct.pack("<HHII", HEAD, FILE, 0, crc if ecc is None else ecc) + body, crc


def answer():
    a = recv_exact(PKG)
    check("answer CRC", struct.unpack_from("<I", a, 8)[0], zlib.crc32(a[12:][0::2]))
    return struct.unpack_from("<i", a, 20)[0]


def send_packet(*args, **kw):
    tcp.sendall(packet(*args, **kw)[0])


def data_frame(seq, data, name, bad=False):
    pkt, crc = packet(CF_DATA | CF_ASK, seq, len(data), name)
    ecc = zlib.crc32(data[0::2], crc) ^ (1 if bad else 0)
    tcp.sendall(pkt[:8] + struct.pack("<I", ecc) + pkt[12:] + data)


# The settings record read back, then sent as a ".set" file.
send_packet(CF_READ | CF_ASK, name=b"config")
check("read announce", answer(), 0)
send_packet(CF_READ | CF_DATA | CF_ASK, name=b"config")
reply = recv_exact(PKG + 1520)
check("read CRC", struct.unpack_from("<I", reply, 8)[0], zlib.crc32(reply[12:][0::2]))
record = reply[PKG:]
send_packet(CF_ASK, msglen=len(record), name=b"p.set")
check("announce .set", answer(), 0)
data_frame(0, record, b"p.set")
check("frame answers", [answer(), answer()], [0, 0])
send_packet(CF_FIN | CF_ASK, name=b"p.set")
check("settings taken", answer(), 0)

# Wrong DataECC; sequence: repeat accepted once, gap refused; names.
send_packet(CF_ASK, msglen=2 * len(record), name=b"q.set", ecc=1)
check("announce, wrong ECC", answer(), -99)
send_packet(CF_ASK, msglen=2 * len(record), name=b"q.set")
check("announce", answer(), 0)
data_frame(0, record, b"q.set", bad=True)
check("frame, wrong ECC", answer(), -99)
data_frame(0, record, b"q.set")
check("frame 0", [answer(), answer()], [0, 0])
data_frame(0, record, b"q.set")
check("frame 0 repeated", answer(), 0)
data_frame(2, record, b"q.set")
check("frame 2 after a gap", answer(), -89)
for name in (b"../q.set", b"a/q.set", b".."):
    send_packet(CF_ASK, msglen=10, name=name, medium=3)
    check(f"name {name!r}", answer(), -100)
check("still in step", value(command(READ_PARAM, 0, eRM_Freq)[1]), 2500.5)

if failures:
    print("\n".join(failures), file=sys.stderr)
    sys.exit(1)
print("pclink peer: all checks hold")
