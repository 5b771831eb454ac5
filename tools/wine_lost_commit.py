#!/usr/bin/env python3
"""A lost commit for the Wine checks (scripts/wine-billing-checks.sh), with the server under test
reaching its Firebird server through a relay that can reset every connection.

    tools/wine_lost_commit.py relay LISTEN TARGET
        relays 127.0.0.1:LISTEN to 127.0.0.1:TARGET byte for byte until SIGTERM; SIGUSR1 resets
        every relayed connection (a RST each way) while the Firebird server stays up
    tools/wine_lost_commit.py strike RELAY_PID FIREBIRD_PID ACCOUNTING_PORT SESSION
        sends one Accounting-Request (a Start, Acct-Session-Id SESSION) and, inside the Firebird
        server's page write of its commit (held 200 ms by strace), has the relay reset; the
        request goes again every 2.5 s until answered, up to 10 times. Prints one JSON object:
        struck (the reset came inside the commit's write), answered, sends.
"""
import json
import os
import select
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from commit_drill import Relay  # noqa: E402
from fault_drill import ACCOUNTING_RESPONSE, accounting_request  # noqa: E402


def relay(listen, target):
    running = Relay(port=listen, target=target)
    signal.signal(signal.SIGUSR1, lambda *_: running.reset())
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        signal.pause()


def in_the_commit(pid, fault):
    """Strikes inside the commit's page write: the Firebird server's writes are each held 200 ms,
    and the first write after the call's answer went out (a write, then a send, then a write: the
    sequence number's page, the answer to the call, the commit) is the commit's. True if it came
    to that within 10 s."""
    tracer = subprocess.Popen(["strace", "-f", "-qq", "-p", str(pid), "-e", "trace=pwrite64,sendto",
                               "-e", "inject=pwrite64:delay_enter=200000"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wanted = [b"pwrite64(", b"sendto(", b"pwrite64("]
    seen = b""
    deadline = time.monotonic() + 10
    struck = False
    while time.monotonic() < deadline and not struck:
        ready, _, _ = select.select([tracer.stderr], [], [], 0.5)
        if not ready:
            continue
        chunk = os.read(tracer.stderr.fileno(), 4096)
        if not chunk:
            break
        seen += chunk
        while wanted and wanted[0] in seen:
            seen = seen[seen.index(wanted[0]) + len(wanted[0]):]
            wanted.pop(0)
        if not wanted:
            fault()
            struck = True
        seen = seen[-16:]
    tracer.send_signal(signal.SIGTERM)
    try:
        tracer.wait(5)
    except subprocess.TimeoutExpired:
        tracer.kill()
        tracer.wait()
    return struck


def strike(relay_pid, firebird_pid, accounting_port, session):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    datagram = accounting_request(77, session)
    target = ("127.0.0.1", accounting_port)
    figures = {"answered": False, "sends": 0}

    # The tracer is attached first, then the request goes: its transaction's page writes are the
    # first ones the tracer sees.
    outcome = {}

    def trace():
        outcome["struck"] = in_the_commit(firebird_pid, lambda: os.kill(relay_pid, signal.SIGUSR1))

    tracer = threading.Thread(target=trace)
    tracer.start()
    time.sleep(1.0)
    deadline = time.monotonic() + 30
    last = 0.0
    while time.monotonic() < deadline and figures["sends"] < 10:
        now = time.monotonic()
        if now - last >= 2.5:
            s.sendto(datagram, target)
            figures["sends"] += 1
            last = now
        ready, _, _ = select.select([s], [], [], 0.1)
        if ready:
            reply = s.recv(4096)
            if reply[0] == ACCOUNTING_RESPONSE and reply[1] == datagram[1]:
                figures["answered"] = True
                break
    tracer.join()
    figures["struck"] = bool(outcome.get("struck"))
    print(json.dumps(figures))


if __name__ == "__main__":
    if sys.argv[1:2] == ["relay"] and len(sys.argv) == 4:
        relay(int(sys.argv[2]), int(sys.argv[3]))
    elif sys.argv[1:2] == ["strike"] and len(sys.argv) == 6:
        strike(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
