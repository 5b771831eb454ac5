#!/usr/bin/env python3
"""Writes the seed corpus of the codec fuzz target: real-looking requests of a voice gateway
and a few broken ones. Run it again only to change the seeds."""
import hashlib
import os
import struct

OUT = os.path.join(os.path.dirname(__file__), "corpus", "codec")
SECRET = b"secret"


def attr(t, v):
    return bytes([t, len(v) + 2]) + v


def vsa(vtype, text):
    v = text.encode()
    return attr(26, struct.pack(">IBB", 9, vtype, len(v) + 2) + v)


def integer(t, n):
    return attr(t, struct.pack(">I", n))


def address(t, a):
    return attr(t, bytes(int(x) for x in a.split(".")))


def packet(code, ident, auth, attrs):
    body = b"".join(attrs)
    return struct.pack(">BBH", code, ident, 20 + len(body)) + auth + body


def hide(password, auth):
    p = password + b"\0" * (-len(password) % 16 or 0)
    out, prev = b"", auth
    for i in range(0, len(p), 16):
        b = hashlib.md5(SECRET + prev).digest()
        block = bytes(x ^ y for x, y in zip(p[i:i + 16], b))
        out += block
        prev = block
    return out


def signed_accounting(ident, attrs):
    raw = packet(4, ident, b"\0" * 16, attrs)
    auth = hashlib.md5(raw + SECRET).digest()
    return raw[:4] + auth + raw[20:]


def with_message_authenticator(raw):
    """The packet with a right Message-Authenticator (HMAC-MD5 over it, the value zeroed) last."""
    import hmac
    body = raw + bytes([80, 18]) + b"\0" * 16
    body = body[:2] + struct.pack(">H", len(body)) + body[4:]
    mac = hmac.new(SECRET, body, "md5").digest()
    return body[:-16] + mac


times = "*08:15:30.250 UTC Mon Dec 14 2026"
auth = bytes(range(16))
h323 = [vsa(1, "h323-conf-id=3C4D 1A2B 0000 1111"), vsa(24, "h323-conf-id=3C4D 1A2B 0000 1111"),
        vsa(26, "h323-call-origin=answer"), vsa(27, "h323-call-type=VoIP"),
        vsa(23, "h323-remote-address=10.1.1.1")]
seeds = {
    "access": packet(1, 1, auth, [attr(1, b"alice"), attr(2, hide(b"wonderland", auth)),
                                  address(4, "10.0.0.5"), integer(5, 7), integer(61, 0),
                                  integer(6, 1), attr(31, b"4951234567"), attr(30, b"74957654321"),
                                  attr(32, b"gw1"), vsa(25, "h323-setup-time=" + times)] + h323),
    "accounting_start": signed_accounting(2, [integer(40, 1), integer(41, 0), address(4, "10.0.0.5"),
                                              attr(44, b"00000001"), attr(25, b"12345"),
                                              vsa(25, "h323-setup-time=" + times)] + h323),
    "accounting_stop": signed_accounting(3, [integer(40, 2), integer(41, 0), integer(42, 3000000000),
                                             integer(43, 12345), integer(46, 60), integer(49, 1),
                                             address(4, "10.0.0.5"), integer(5, 7), integer(61, 0),
                                             attr(31, b"4951234567"), attr(30, b"74957654321"),
                                             attr(44, b"00000001"), attr(25, b"12345"),
                                             address(8, "192.168.1.10"),
                                             vsa(25, "h323-setup-time=" + times),
                                             vsa(28, "h323-connect-time=" + times),
                                             vsa(29, "h323-disconnect-time=*08:16:30.250 UTC Mon Dec 14 2026"),
                                             vsa(30, "h323-disconnect-cause=10")] + h323),
    "unknown_vendor": packet(1, 4, auth, [attr(26, struct.pack(">IBB", 311, 1, 5) + b"abc")]),
    "short_vsa": packet(4, 5, auth, [attr(26, b"\0\0\0\x09\x01")]),
    "lying_vendor_length": packet(4, 6, auth, [attr(26, struct.pack(">IBB", 9, 25, 200) + b"x")]),
    "broken_chain": packet(1, 7, auth, [attr(1, b"bob")])[:-1],
    "no_attributes": packet(1, 8, auth, []),
    "message_authenticator": with_message_authenticator(packet(1, 9, auth, [attr(1, b"alice")])),
    "status_server": with_message_authenticator(packet(12, 10, auth, [])),
}
os.makedirs(OUT, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
