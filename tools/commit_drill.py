#!/usr/bin/env python3
"""A fault drill at commits: the server's transactions lose their connection while the Firebird
server writes a commit, and nothing may be executed twice or acknowledged and lost.

    tools/commit_drill.py --dir DIR [--events N]
        DIR as for tools/fault_drill.py, with SERVER=127.0.0.1/3051 in Radius.ini: the server
        reaches the Firebird server through the drill's own relay on 3051, which can reset every
        connection while the Firebird server stays up. CALL_RECORDS' unique key is a plain index
        in DIR's database, so a doubled record would show.

A NAS sends 180 Accounting-Requests and 20 Access-Requests a second, each with a name of its own
(Acct-Session-Id, Calling-Station-Id), each again every 2.5 s until answered, up to 10 times.
Every 5 s an event, kill, freeze and reset in turn, N of each (8 unless told): the Firebird
server's next page write is held 200 ms (strace), and inside that write the Firebird server is
killed (started again 2 s later), stopped for 4 s (past the 3 s call limit), or every relayed
connection is reset. Then the database is counted: admissions and records per name.

Prints one JSON object of figures.
"""
import argparse
import json
import os
import select
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fault_drill import (ACCESS_ACCEPT, ACCESS_REJECT, ACCOUNTING_RESPONSE, SECRET, Firebird,  # noqa: E402
                         Server, accounting_request, settings, wait_answering)
from replay import address, attr, hide, packet  # noqa: E402

ACCESS_REQUEST = 1
USERS = [("alice", "wonderland"), ("dave", "diver"), ("erin", "siren"), ("bob", "builder")]


class Relay:
    """127.0.0.1:3051 to 127.0.0.1:3050, byte for byte; reset() cuts every connection with a RST."""

    def __init__(self, port=3051, target=3050):
        self.target = target
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(64)
        self.pairs = {}  # socket -> its partner
        self.lock = threading.Lock()
        self.running = True
        self.resets = 0
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while self.running:
            with self.lock:
                watched = [self.listener] + list(self.pairs)
            readable, _, _ = select.select(watched, [], [], 0.05)
            for s in readable:
                if s is self.listener:
                    client, _ = self.listener.accept()
                    upstream = socket.socket()
                    try:
                        upstream.connect(("127.0.0.1", self.target))
                    except OSError:
                        self.cut(client)
                        continue
                    with self.lock:
                        self.pairs[client] = upstream
                        self.pairs[upstream] = client
                    continue
                with self.lock:
                    partner = self.pairs.get(s)
                if partner is None:
                    continue
                try:
                    data = s.recv(65536)
                    if data:
                        partner.sendall(data)
                        continue
                except OSError:
                    pass
                self.drop(s)

    @staticmethod
    def cut(s):
        try:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            s.close()
        except OSError:
            pass

    def drop(self, s):
        with self.lock:
            partner = self.pairs.pop(s, None)
            if partner is not None:
                self.pairs.pop(partner, None)
        self.cut(s)
        if partner is not None:
            self.cut(partner)

    def reset(self):
        with self.lock:
            everything = list(self.pairs)
            self.pairs.clear()
        for s in everything:
            self.cut(s)
        self.resets += 1


def access_request(identifier, number, name):
    user, password = USERS[number % len(USERS)]
    auth = os.urandom(16)
    attributes = [attr(1, user), attr(2, hide(password, SECRET, auth)), address(4, "127.0.0.1"),
                  attr(31, name)]
    return packet(ACCESS_REQUEST, identifier, auth, attributes)


class Nas:
    """Every request named and sent again every 2.5 s until answered, up to 10 times."""

    def __init__(self, access_port, accounting_port, prefix):
        self.ports = {ACCESS_REQUEST: access_port, 4: accounting_port}
        self.prefix = prefix
        self.sockets = []
        self.pending = {}  # (socket index, identifier) -> [datagram, sends, last send, name, kind]
        self.answers = {}  # name -> reply code
        self.sent = {ACCESS_REQUEST: 0, 4: 0}
        self.serial = 0
        self.gave_up = 0

    def send(self, kind, now):
        index, identifier = divmod(self.serial, 256)
        self.serial += 1
        while index >= len(self.sockets):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.setblocking(False)
            self.sockets.append(s)
        number = self.sent[kind]
        self.sent[kind] += 1
        if kind == ACCESS_REQUEST:
            name = "%s-cs-%d" % (self.prefix, number)
            data = access_request(identifier, number, name)
        else:
            name = "%s-%d" % (self.prefix, number)
            data = accounting_request(identifier, name)
        self.sockets[index].sendto(data, ("127.0.0.1", self.ports[kind]))
        self.pending[(index, identifier)] = [data, 1, now, name, kind]

    def step(self, now):
        for key, p in list(self.pending.items()):
            if now - p[2] < 2.5:
                continue
            if p[1] >= 10:
                self.gave_up += 1
                del self.pending[key]
                continue
            self.sockets[key[0]].sendto(p[0], ("127.0.0.1", self.ports[p[4]]))
            p[1] += 1
            p[2] = now
        readable, _, _ = select.select(self.sockets, [], [], 0.001)
        for s in readable:
            while True:
                try:
                    data = s.recv(4096)
                except BlockingIOError:
                    break
                p = self.pending.pop((self.sockets.index(s), data[1]), None)
                if p is not None:
                    self.answers[p[3]] = data[0]


def firebird_pid(firebird):
    return firebird.proc.pid


def at_a_page_write(pid, fault):
    """Holds each of the Firebird server's page writes 200 ms before it is made, and strikes inside
    the first one: strace names a call when it enters it, before the delay."""
    tracer = subprocess.Popen(["strace", "-f", "-qq", "-p", str(pid), "-e", "trace=pwrite64",
                               "-e", "inject=pwrite64:delay_enter=200000"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    struck = False
    seen = b""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        ready, _, _ = select.select([tracer.stderr], [], [], 0.5)
        if not ready:
            continue
        chunk = os.read(tracer.stderr.fileno(), 4096)
        if not chunk:
            break
        seen += chunk
        if b"pwrite64(" in seen:
            fault()
            struck = True
            break
        seen = seen[-16:]
    tracer.send_signal(signal.SIGTERM)
    try:
        tracer.wait(5)
    except subprocess.TimeoutExpired:
        tracer.kill()
        tracer.wait()
    return struck


def isql_rows(database, query):
    out = subprocess.run(["isql-fb", "-user", "SYSDBA", "-password", os.environ.get("ISC_PASSWORD", ""), "-q",
                          database], input="SET HEADING OFF;\n" + query + ";\n", text=True,
                         capture_output=True).stdout
    return [line.split() for line in out.splitlines() if line.strip()]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--events", type=int, default=8)
    args = parser.parse_args()
    access_port, accounting_port = settings(os.path.join(args.dir, "Radius.ini"))
    firebird = Firebird()
    firebird.start()
    relay = Relay()
    server = Server(args.dir)
    try:
        figures = drill(args, access_port, accounting_port, firebird, relay, server)
    finally:
        if server.proc.poll() is None:
            server.stop()
        firebird.kill()
        relay.running = False
    print(json.dumps(figures))


def drill(args, access_port, accounting_port, firebird, relay, server):
    wait_answering(access_port)
    nas = Nas(access_port, accounting_port, "commit-%d" % os.getpid())
    kinds = ["kill", "freeze", "reset"]
    struck = {k: 0 for k in kinds}
    start = time.monotonic()

    def faults():
        """The events in turn, on a thread of their own, while the NAS keeps sending."""
        for i in range(3 * args.events):
            kind = kinds[i % 3]
            time.sleep(max(0.0, start + 5 + 5 * i - time.monotonic()))
            pid = firebird.proc.pid
            if kind == "kill":
                hit = at_a_page_write(pid, lambda: os.kill(pid, signal.SIGKILL))
                firebird.kill()
                time.sleep(2)
                firebird.start()
            elif kind == "freeze":
                hit = at_a_page_write(pid, lambda: os.kill(pid, signal.SIGSTOP))
                firebird.signal(signal.SIGSTOP)  # stopped still, whatever the tracer's leaving did
                time.sleep(4)
                firebird.signal(signal.SIGCONT)
            else:
                hit = at_a_page_write(pid, relay.reset)
            struck[kind] += hit
            print("%.1f s: %s%s" % (time.monotonic() - start, kind, "" if hit else " (no page write seen)"),
                  file=sys.stderr)

    striker = threading.Thread(target=faults)
    striker.start()
    seconds = 5 + 5 * 3 * args.events + 5
    while True:
        now = time.monotonic()
        t = now - start
        if t >= seconds and not nas.pending and not striker.is_alive():
            break
        while t < seconds and nas.sent[4] < t * 180:
            nas.send(4, now)
        while t < seconds and nas.sent[ACCESS_REQUEST] < t * 20:
            nas.send(ACCESS_REQUEST, now)
        nas.step(now)
        if t > seconds + 60:
            break
    striker.join()
    server.stop()
    database = "127.0.0.1:" + os.path.join(args.dir, "billing.fdb")
    admissions = {}
    for row in isql_rows(database, "SELECT CALLING_STATION_ID, COUNT(*) FROM SESSIONS GROUP BY 1"):
        if len(row) == 2 and row[1].isdigit():
            admissions[row[0]] = int(row[1])
    records = {}
    for row in isql_rows(database, "SELECT ACCT_SESSION_ID, COUNT(*) FROM CALL_RECORDS WHERE ACCT_SESSION_ID "
                                   "STARTING WITH '%s-' GROUP BY 1" % nas.prefix):
        if len(row) == 2 and row[1].isdigit():
            records[row[0]] = int(row[1])
    limbo = subprocess.run(["gfix", "-user", "SYSDBA", "-password", os.environ.get("ISC_PASSWORD", ""), "-list",
                            database], text=True, capture_output=True).stdout
    accepted = {n for n, code in nas.answers.items() if code == ACCESS_ACCEPT}
    rejected = {n for n, code in nas.answers.items() if code == ACCESS_REJECT}
    acknowledged = {n for n, code in nas.answers.items() if code == ACCOUNTING_RESPONSE}
    return {
        "scenario": "commit",
        "events_struck_in_a_page_write": struck,
        "relay_resets": relay.resets,
        "access_sent": nas.sent[ACCESS_REQUEST], "accounting_sent": nas.sent[4],
        "accepted": len(accepted), "rejected": len(rejected),
        "acknowledged": len(acknowledged), "gave_up": nas.gave_up,
        "doubled_admissions": sum(1 for n in admissions.values() if n > 1),
        "doubled_records": sum(1 for n in records.values() if n > 1),
        "accepted_without_admission": len(accepted - set(admissions)),
        "acknowledged_without_record": len(acknowledged - set(records)),
        "refused_while_admission_committed": len(rejected & set(admissions)),
        "left_in_limbo": limbo.count("Transaction "),
    }


if __name__ == "__main__":
    main()
