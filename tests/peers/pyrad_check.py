#!/usr/bin/env python3
"""pyrad (Debian's python3-pyrad) as the NAS against the real executable: it must accept our
Access-Accept (which carries a Message-Authenticator first), Access-Reject and
Accounting-Response, each verified against its request, over IPv4 and over IPv6 (::1, a NAS known
by its IPv6 Source). Prints one line per check and exits non-zero when any fails.

    tests/peers/pyrad_check.py SERVER_EXECUTABLE SOURCE_DIR
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from pyrad import packet
from pyrad.client import Client
from pyrad.dictionary import Dictionary

DICTIONARY = """\
ATTRIBUTE User-Name 1 string
ATTRIBUTE User-Password 2 string
ATTRIBUTE NAS-IP-Address 4 ipaddr
ATTRIBUTE Reply-Message 18 string
ATTRIBUTE Class 25 octets
ATTRIBUTE Session-Timeout 27 integer
ATTRIBUTE Termination-Action 29 integer
ATTRIBUTE Acct-Status-Type 40 integer
ATTRIBUTE Acct-Session-Id 44 string
ATTRIBUTE Message-Authenticator 80 octets
"""
SECRET = b"pyrad-secret"


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def check_server(client, host):
    """The checks against one of the server's addresses; how many failed."""
    failures = 0
    client.retries = 1
    client.timeout = 2

    def check(name, request, code):
        nonlocal failures
        reply = None
        for _ in range(20):  # the server needs a moment to come up; bounded
            try:
                reply = client.SendPacket(request)
                break
            except Exception:
                time.sleep(0.25)
        # pyrad's client hands back only a reply whose Response Authenticator verifies.
        ok = reply is not None and reply.code == code
        has_authenticator = reply is not None and "Message-Authenticator" in reply.keys()
        if code != packet.AccountingResponse and not has_authenticator:
            ok = False
        print(f"{'ok' if ok else 'FAILED'}  pyrad over {host}: {name}")
        failures += 0 if ok else 1

    for user, password, code, name in (("alice", "wonderland", packet.AccessAccept, "Access-Accept"),
                                       ("alice", "wrong", packet.AccessReject, "Access-Reject")):
        request = client.CreateAuthPacket(code=packet.AccessRequest, User_Name=user)
        request["User-Password"] = request.PwCrypt(password)
        request["NAS-IP-Address"] = "127.0.0.1"
        check(name + " with its Message-Authenticator accepted", request, code)
    request = client.CreateAcctPacket(User_Name="alice")
    request["Acct-Status-Type"] = 1
    request["Acct-Session-Id"] = "pyrad-" + host
    request["NAS-IP-Address"] = "127.0.0.1"
    check("Accounting-Response accepted", request, packet.AccountingResponse)
    return failures


def main():
    executable, source = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp()
    server = None
    failures = 0
    try:
        shutil.copy(executable, os.path.join(work, "radius-server"))
        subprocess.run([os.path.join(source, "db/create-db.sh"), os.path.join(work, "billing.fdb"), "--demo"],
                       check=True, stdout=subprocess.DEVNULL)
        access, accounting = free_port(), free_port()
        with open(os.path.join(work, "Radius.ini"), "w") as f:
            f.write(f"[SERVER]\nLocalIP=127.0.0.1,::1\nAccessPort={access}\nAccountingPort={accounting}\n"
                    f"[NAS_1]\nNAS_IP=127.0.0.1\nSource=::1\nSharedSecret={SECRET.decode()}\nDBConnectionSec=DB\n"
                    f"[DB]\nPATH={work}/billing.fdb\nUSER_NAME=SYSDBA\nCHARSET=WIN1251\n"
                    f"[REPLY-MESSAGES]\nDefault=Access denied\n")
        with open(os.path.join(work, "dictionary"), "w") as f:
            f.write(DICTIONARY)
        server = subprocess.Popen([os.path.join(work, "radius-server"), "run"], cwd=work,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for host in ("127.0.0.1", "::1"):
            client = Client(server=host, authport=access, acctport=accounting, secret=SECRET,
                            dict=Dictionary(os.path.join(work, "dictionary")))
            if ":" in host:
                # pyrad makes an IPv4 socket unless it is given one.
                client._socket = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
            failures += check_server(client, host)
    finally:
        if server is not None:
            server.send_signal(signal.SIGINT)
            try:
                server.wait(20)
            except subprocess.TimeoutExpired:
                server.kill()
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
