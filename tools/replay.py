#!/usr/bin/env python3
"""Sends a fixed set of RADIUS requests to a server on loopback, one at a time, and prints each
reply in hex. Every byte is fixed (no random authenticators), so two builds of the server given
the same fresh database write the same trace; scripts/replay-compare.sh diffs them.

    tools/replay.py --access-port P --accounting-port P [--secret S]
"""
import argparse
import hashlib
import socket
import struct
import time

ACCESS_REQUEST, ACCOUNTING_REQUEST = 1, 4


def attr(code, value):
    if isinstance(value, str):
        value = value.encode("latin-1")
    return bytes([code, len(value) + 2]) + value


def integer(code, value):
    return attr(code, struct.pack(">I", value & 0xFFFFFFFF))


def address(code, dotted):
    return attr(code, socket.inet_aton(dotted))


def cisco(vendor_type, text, vendor=9):
    body = text.encode("latin-1")
    return attr(26, struct.pack(">IBB", vendor, vendor_type, len(body) + 2) + body)


def hide(password, secret, authenticator):
    data = password.encode("latin-1")
    data = data.ljust(max(16, (len(data) + 15) // 16 * 16), b"\0")
    out, key = b"", authenticator
    for i in range(0, len(data), 16):
        block = bytes(a ^ b for a, b in zip(data[i:i + 16], hashlib.md5(secret + key).digest()))
        out += block
        key = block
    return out


def packet(code, identifier, authenticator, attributes):
    body = b"".join(attributes)
    return bytes([code, identifier]) + struct.pack(">H", 20 + len(body)) + authenticator + body


def access(identifier, user, password, secret, extra=(), nas="127.0.0.1"):
    auth = hashlib.md5(b"replay-%d" % identifier).digest()
    attributes = [attr(1, user)] if user is not None else []
    if password is not None:
        attributes.append(attr(2, hide(password, secret, auth)))
    if nas:
        attributes.append(address(4, nas))
    return packet(ACCESS_REQUEST, identifier, auth, attributes + list(extra))


def accounting(identifier, attributes, secret):
    unsigned = packet(ACCOUNTING_REQUEST, identifier, b"\0" * 16, attributes)
    auth = hashlib.md5(unsigned + secret).digest()
    return unsigned[:4] + auth + unsigned[20:]


def requests(secret):
    setup = "h323-setup-time=*08:15:30.250 UTC Mon Dec 14 2026"
    h323 = [cisco(1, "h323-conf-id=ABCD 0001"), cisco(25, setup), cisco(26, "h323-call-origin=answer"),
            cisco(27, "h323-call-type=VoIP"), cisco(23, "h323-remote-address=10.1.1.1")]
    yield "access alice", access(1, "alice", "wonderland", secret, [integer(5, 7), integer(61, 0),
                                                                   attr(31, "5551234"), attr(30, "5559876")] + h323)
    yield "access wrong password", access(2, "alice", "nope", secret)
    yield "access unknown user", access(3, "nobody", "x", secret)
    yield "access blocked", access(4, "carol", "singer", secret)
    yield "access empty balance", access(5, "bob", "builder", secret)
    yield "access erin", access(6, "erin", "siren", secret, [integer(6, 1), attr(24, "state-in")])
    yield "access unknown NAS", access(7, "alice", "wonderland", secret, nas="10.9.9.9")
    yield "access long password", access(8, "dave", "diver-with-a-very-long-password-text", secret)
    yield "access vendor 311", access(9, "dave", "diver", secret, [cisco(1, "a=b", vendor=311)])
    yield "access bad h323 time", access(10, "dave", "diver", secret, [cisco(25, "h323-setup-time=garbage")])
    session = "1"
    call = [attr(44, "call-1"), attr(25, session), address(4, "127.0.0.1"), integer(5, 7), attr(31, "5551234"),
            attr(30, "5559876")] + h323
    yield "accounting start", accounting(20, [integer(40, 1), integer(41, 0)] + call, secret)
    yield "accounting start again", accounting(20, [integer(40, 1), integer(41, 0)] + call, secret)
    yield "accounting interim", accounting(21, [integer(40, 3), integer(46, 30), integer(42, 3000000000),
                                                integer(43, 12345)] + call, secret)
    yield "accounting stop", accounting(22, [integer(40, 2), integer(46, 61), integer(49, 1),
                                             cisco(28, "h323-connect-time=*08:15:35.000 UTC Mon Dec 14 2026"),
                                             cisco(29, "h323-disconnect-time=*08:16:36.000 UTC Mon Dec 14 2026"),
                                             cisco(30, "h323-disconnect-cause=10")] + call, secret)
    yield "accounting wrong secret", accounting(23, [integer(40, 1)] + call, b"other")
    yield "accounting unknown session", accounting(24, [integer(40, 1), attr(44, "call-x"), attr(25, "999"),
                                                        address(4, "127.0.0.1")], secret)
    yield "accounting unknown NAS", accounting(25, [integer(40, 1), address(4, "10.9.9.9")], secret)
    yield "accounting on the access port", accounting(26, [integer(40, 3), integer(46, 40)] + call, secret)
    broken = bytearray(access(30, "alice", "wonderland", secret))
    broken[21] = 200  # the first attribute's length runs past the packet
    yield "broken chain", bytes(broken)
    yield "length field too long", access(31, "alice", "wonderland", secret)[:-1]
    yield "too short", b"\x01\x20\x00\x10" + b"\0" * 12
    yield "code 2 to the server", packet(2, 32, b"\1" * 16, [attr(1, "x")])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--access-port", type=int, required=True)
    parser.add_argument("--accounting-port", type=int, required=True)
    parser.add_argument("--secret", default="demo-secret")
    parser.add_argument("--timeout", type=float, default=0.5)
    # The server writes its statistics line after the reply: without a pause the next request
    # may already be queued then, and the line's queue length would vary from run to run.
    parser.add_argument("--pause", type=float, default=0.05)
    args = parser.parse_args()
    if args.host not in ("127.0.0.1", "::1", "localhost"):
        parser.error("only loopback")
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    sock.settimeout(args.timeout)
    for name, data in requests(args.secret.encode()):
        accounting_port = data[0] == ACCOUNTING_REQUEST and "access port" not in name
        sock.sendto(data, (args.host, args.accounting_port if accounting_port else args.access_port))
        try:
            reply = sock.recv(4096).hex()
            time.sleep(args.pause)
        except socket.timeout:
            reply = "no reply"
        print(f"{name}: {reply}")


if __name__ == "__main__":
    main()
