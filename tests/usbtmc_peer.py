#!/usr/bin/python3
"""An independent USBTMC host: pyvisa-py's message classes build every
bulk-OUT transfer and parse every bulk-IN reply sent to the simulated node
given as the argument (transfers framed by their 4-byte byte count). Exits 0
when every check holds, else prints the failure and exits 1."""
import socket
import struct
import sys

from pyvisa_py.protocols.usbtmc import BulkInMessage, BulkOutMessage

sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
sock.settimeout(20)
sock.connect(sys.argv[1])
buf = b""
failures = []


def send(transfer):
    sock.sendall(struct.pack("<I", len(transfer)) + transfer)


def receive():
    global buf
    while len(buf) < 4 or len(buf) < 4 + struct.unpack_from("<I", buf)[0]:
        chunk = sock.recv(65536)
        if not chunk:
            raise SystemExit("peer: the device closed the connection")
        buf += chunk
    n = struct.unpack_from("<I", buf)[0]
    data, buf = buf[4:4 + n], buf[4 + n:]
    return data


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def read_reply(tag, size):
    """The whole reply, in requests of size bytes; the pieces' tags and EOMs."""
    answer, pieces = b"", []
    while True:
        send(BulkInMessage.build_array(tag, size))
        msg = BulkInMessage.from_bytes(receive())
        check("reply tag", (msg.btag, msg.btaginverse), (tag, ~tag & 0xFF))
        pieces.append((msg.transfer_size, msg.transfer_attributes & 1))
        answer += msg.data
        tag = tag % 255 + 1
        if msg.transfer_attributes & 1:
            return answer, pieces


# One transfer with EOM and no line end, then the reply in one piece.
send(BulkOutMessage.build_array(1, 1, b"*IDN?"))
idn, pieces = read_reply(2, 1 << 16)
if not idn.startswith(b"KESTA Technologies,") or not idn.endswith(b"\r\n"):
    failures.append(f"*IDN? reply {idn!r}")
check("one piece with EOM", pieces, [(len(idn), 1)])

# The same query split over two transfers (the first, without EOM, longer
# than a short transfer), the reply in 10-byte pieces.
send(BulkOutMessage.build_array(3, 0, b" " * 70 + b"*ID"))
send(BulkOutMessage.build_array(4, 1, b"N?\n"))
chunked, pieces = read_reply(200, 10)
check("reply in pieces", chunked, idn)
want = [(10, 0)] * (len(idn) // 10) + ([(len(idn) % 10, 1)] if len(idn) % 10 else [])
if len(idn) % 10 == 0:
    want[-1] = (10, 1)
check("piece sizes and EOM", pieces, want)

# A setting, then its query.
send(BulkOutMessage.build_array(5, 1, b"CHANnel1:BASe:FREQuency 2500\n"))
send(BulkOutMessage.build_array(6, 1, b"CHANnel1:BASe:FREQuency?\n"))
freq, _ = read_reply(7, 1 << 16)
try:
    check("frequency", float(freq.decode().strip()), 2500.0)
except ValueError:
    failures.append(f"frequency reply {freq!r}")

for f in failures:
    print("peer:", f)
sys.exit(1 if failures else 0)
