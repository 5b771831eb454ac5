#!/usr/bin/env python3
"""Fault drills against the server and a Firebird server of the drill's own, all on 127.0.0.1.

    tools/fault_drill.py SCENARIO --dir DIR
        DIR holds radius-server, Radius.ini (SERVER=127.0.0.1, QueueLog on) and billing.fdb
        (owned by the firebird user); the drill starts /usr/sbin/firebird as that user and the
        server in console run mode, and ends both by their PIDs.

    kill    200 Accounting-Requests a second and 2 Access-Requests a second for 50 s, from a NAS
            that sends each again every 2.5 s up to 10 times; the Firebird server killed at 5 s
            and started again at 27 s.
    freeze  the same load for 35 s with 10 Access-Requests a second; the Firebird server
            stopped (SIGSTOP) at 5 s for 22 s; then frozen again and the server asked to stop.
    flood   1,000,000 distinct valid Accounting-Requests at 40,000 a second, resident memory
            sampled; then one fresh Access-Request. The database embedded, as by default.
    invalid 1,000,000 datagrams too short to be RADIUS at 40,000 a second; the log's growth.
    burst   30,000 distinct Accounting-Requests at once (a gateway emptying its buffer), then one
            Access-Request sent once: how soon it is answered; then the NAS sends what got no
            answer again every 3 s until everything is answered: answered and recorded counts.
    fair    NAS_1 (127.0.0.1) floods 40,000 Accounting-Requests a second for 10 s while NAS_2
            (127.0.0.2) sends 100 requests a second (Access and accounting in turn), each once:
            how many of NAS_2's are answered within 5 s, and how fast.
    lanes   NAS_1 (127.0.0.1, database DB) sends 20 requests a second (Access and accounting in
            turn), each once, for 30 s; from 10 s to 25 s NAS_2 (127.0.0.2, database DB2, whose
            accounting call keeps the engine busy for a second) sends 20 Accounting-Requests a
            second: NAS_1's latency and unanswered requests before and during.

Prints one JSON object of figures.
"""
import argparse
import glob
import hashlib
import json
import os
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from replay import address, attr, hide, integer, packet  # noqa: E402

SECRET = b"s3cret"
UNAVAILABLE = "Service unavailable"  # the drill's reply message for the database's absence
ACCESS_REQUEST, ACCESS_ACCEPT, ACCESS_REJECT = 1, 2, 3
ACCOUNTING_REQUEST, ACCOUNTING_RESPONSE = 4, 5


def accounting_request(identifier, session, nas="127.0.0.1"):
    attributes = [integer(40, 1), attr(44, session), address(4, nas)]
    unsigned = packet(ACCOUNTING_REQUEST, identifier, b"\0" * 16, attributes)
    auth = hashlib.md5(unsigned + SECRET).digest()
    return unsigned[:4] + auth + unsigned[20:]


def access_request(identifier, user="dave", password="diver", nas="127.0.0.1"):
    auth = os.urandom(16)
    attributes = [attr(1, user), attr(2, hide(password, SECRET, auth)), address(4, nas)]
    return packet(ACCESS_REQUEST, identifier, auth, attributes)


def settings(path):
    ports = {}
    for line in open(path, encoding="latin-1"):
        m = re.match(r"\s*(AccessPort|AccountingPort)\s*=\s*(\d+)", line)
        if m:
            ports[m.group(1)] = int(m.group(2))
    return ports["AccessPort"], ports["AccountingPort"]


class Firebird:
    def __init__(self):
        self.proc = None

    def start(self):
        self.kill()
        self.proc = subprocess.Popen(["setpriv", "--reuid=firebird", "--regid=firebird", "--init-groups",
                                      "/usr/sbin/firebird"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(300):
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", 3050)) == 0:
                    return
            time.sleep(0.05)
        raise RuntimeError("the Firebird server did not come up")

    def signal(self, sig):
        os.kill(self.proc.pid, sig)

    def kill(self):
        if self.proc and self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGCONT)
            os.kill(self.proc.pid, signal.SIGKILL)
            self.proc.wait()


class Server:
    def __init__(self, directory):
        self.directory = directory
        self.proc = subprocess.Popen([os.path.join(directory, "radius-server"), "run"], cwd=directory,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def rss_mb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
        return 0.0

    def stop(self, timeout=30):
        start = time.monotonic()
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None
        return time.monotonic() - start


def wait_answering(port):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(0.2)
        for i in range(100):
            s.sendto(access_request(i), ("127.0.0.1", port))
            try:
                s.recvfrom(4096)
                return
            except socket.timeout:
                pass
    raise RuntimeError("the server does not answer")


def log_lines(directory, prefix=""):
    """(wall-clock seconds of the day, text) of the server's hour files, in order."""
    out = []
    for name in sorted(glob.glob(os.path.join(directory, "Logs", "*", "*.log"))):
        base = os.path.basename(name)
        if prefix and not base.startswith(prefix + "_"):
            continue
        if not prefix and not re.match(r"\d\d_", base):
            continue
        for line in open(name, encoding="cp1251", errors="replace"):
            m = re.match(r"(\d\d):(\d\d):(\d\d)\.(\d\d\d) (.*)", line.rstrip("\r\n"))
            if m:
                h, mi, s, ms = (int(x) for x in m.groups()[:4])
                out.append((h * 3600 + mi * 60 + s + ms / 1000.0, m.group(5)))
    return out


def seconds_of_day(t):
    lt = time.localtime(t)
    return lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec + (t % 1)


def isql(database, query):
    out = subprocess.run(["isql-fb", "-user", "SYSDBA", "-password", os.environ.get("ISC_PASSWORD", ""), "-q",
                          database], input=query + ";\n", text=True, capture_output=True).stdout
    numbers = re.findall(r"^\s*(\d+)\s*$", out, re.M)
    return int(numbers[-1]) if numbers else None


class Nas:
    """Sends accounting at a rate, each again every `every` s until answered or sent `most` times,
    and Access-Requests at their own rate; counts what comes back."""

    def __init__(self, access_port, accounting_port, prefix, every=2.5, most=10):
        self.access_port, self.accounting_port = access_port, accounting_port
        self.prefix, self.every, self.most = prefix, every, most
        self.sockets = []
        self.pending = {}  # (socket index, identifier) -> [packet, sends, last send, first send]
        self.acknowledged = 0
        self.duplicate_replies = 0
        self.gave_up = []  # first-send times of requests answered never
        self.sent = 0
        self.access = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.access.setblocking(False)
        self.access_id = 0
        self.access_sent = {}  # identifier -> send time
        self.access_answers = []  # (send time, answer time, code, reply message)

    def send_accounting(self, now):
        index, identifier = divmod(self.sent, 256)
        while index >= len(self.sockets):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.setblocking(False)
            self.sockets.append(s)
        data = accounting_request(identifier, "%s-%d" % (self.prefix, self.sent))
        self.sockets[index].sendto(data, ("127.0.0.1", self.accounting_port))
        self.pending[(index, identifier)] = [data, 1, now, now]
        self.sent += 1

    def send_access(self, now):
        self.access_id = (self.access_id + 1) % 256
        self.access.sendto(access_request(self.access_id), ("127.0.0.1", self.access_port))
        self.access_sent[self.access_id] = now

    def step(self, now):
        for key, p in list(self.pending.items()):
            if now - p[2] < self.every:
                continue
            if p[1] >= self.most:
                self.gave_up.append(p[3])
                del self.pending[key]
                continue
            self.sockets[key[0]].sendto(p[0], ("127.0.0.1", self.accounting_port))
            p[1] += 1
            p[2] = now
        readable, _, _ = select.select(self.sockets + [self.access], [], [], 0.001)
        for s in readable:
            while True:
                try:
                    data = s.recv(4096)
                except BlockingIOError:
                    break
                if s is self.access:
                    sent = self.access_sent.pop(data[1], None)
                    if sent is not None:
                        message = b""
                        i = 20
                        while i + 2 <= len(data):
                            if data[i] == 18:
                                message = data[i + 2:i + data[i + 1]]
                            i += max(data[i + 1], 2)
                        self.access_answers.append((sent, now, data[0], message.decode("cp1251", "replace")))
                    continue
                key = (self.sockets.index(s), data[1])
                if data[0] == ACCOUNTING_RESPONSE and key in self.pending:
                    del self.pending[key]
                    self.acknowledged += 1
                else:
                    self.duplicate_replies += 1

    def finish(self, now):
        """Runs until nothing is pending."""
        while self.pending:
            now = time.monotonic()
            self.step(now)
        return now


def drive(nas, seconds, rate, access_rate, events):
    """Sends for `seconds`, runs the timed events [(at, function)], then lets the NAS finish."""
    start = time.monotonic()
    events = sorted(events, key=lambda e: e[0])
    next_access = 0.0
    while True:
        now = time.monotonic()
        t = now - start
        while events and events[0][0] <= t:
            events.pop(0)[1]()
        if t >= seconds and not nas.pending:
            break
        while t < seconds and nas.sent < t * rate:
            nas.send_accounting(now)
        if access_rate and t < seconds and t >= next_access:
            nas.send_access(now)
            next_access += 1.0 / access_rate
        nas.step(now)
        if t > seconds + 60:
            break
    while events:
        events.pop(0)[1]()
    return start


def queue_max(directory):
    longest = 0
    for _, text in log_lines(directory, "QUEUE"):
        parts = text.split()
        if len(parts) >= 5 and parts[-1].isdigit():
            longest = max(longest, int(parts[-1]))
    return longest


def start_with_nas(args, access_port, accounting_port, name):
    """A Firebird server, the server answering, and a NAS for it."""
    firebird = Firebird()
    firebird.start()
    server = Server(args.dir)
    wait_answering(access_port)
    return firebird, server, Nas(access_port, accounting_port, "%s-%d" % (name, os.getpid()))


def kill_drill(args, access_port, accounting_port):
    firebird, server, nas = start_with_nas(args, access_port, accounting_port, "kill")
    marks = {}

    def down():
        marks["down"] = time.monotonic()
        firebird.kill()

    def up():
        firebird.start()
        marks["up"] = time.monotonic()

    start = drive(nas, 50, 200, 2, [(5, down), (27, up)])
    server.stop()
    database = "127.0.0.1:" + os.path.join(args.dir, "billing.fdb")
    rows = " FROM CALL_RECORDS WHERE ACCT_SESSION_ID STARTING WITH '%s-'" % nas.prefix
    recorded = isql(database, "SELECT COUNT(*)" + rows)
    distinct = isql(database, "SELECT COUNT(DISTINCT ACCT_SESSION_ID)" + rows)
    firebird.kill()
    # Decided by the database again: anything but the reject that says it is unavailable.
    after_up = [a for a in nas.access_answers if a[0] >= marks["up"] and a[3] != UNAVAILABLE]
    codes = {}
    for a in nas.access_answers:
        key = "accept" if a[2] == ACCESS_ACCEPT else "reject: " + a[3]
        codes[key] = codes.get(key, 0) + 1
    return {
        "scenario": "kill", "sent": nas.sent, "acknowledged": nas.acknowledged,
        "recorded": recorded, "recorded_distinct": distinct, "duplicate_replies": nas.duplicate_replies,
        "gave_up": len(nas.gave_up),
        "gave_up_first_sent_s": sorted(round(g - start, 1) for g in nas.gave_up)[:5],
        "outage_s": [round(marks["down"] - start, 1), round(marks["up"] - start, 1)],
        "queue_max": queue_max(args.dir),
        "access_answers": codes,
        "access_decided_after_up_s": round(after_up[0][1] - marks["up"], 3) if after_up else None,
    }


def freeze_drill(args, access_port, accounting_port):
    firebird, server, nas = start_with_nas(args, access_port, accounting_port, "freeze")
    marks = {}

    def freeze():
        marks["frozen"] = time.time()
        marks["frozen_mono"] = time.monotonic()
        firebird.signal(signal.SIGSTOP)

    def thaw():
        firebird.signal(signal.SIGCONT)
        marks["thawed_mono"] = time.monotonic()

    drive(nas, 35, 200, 10, [(5, freeze), (27, thaw)])
    frozen_at = seconds_of_day(marks["frozen"])
    first_line = next((t for t, text in log_lines(args.dir) if t >= frozen_at and "not answering" in text), None)
    during = [a for a in nas.access_answers if marks["frozen_mono"] <= a[0] < marks["thawed_mono"]]
    rejects = [a for a in during if a[2] == ACCESS_REJECT]
    latency = sorted(a[1] - a[0] for a in during)
    # Frozen again, with a request on its way to the database: the stop must not wait for it.
    firebird.signal(signal.SIGSTOP)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.sendto(accounting_request(1, "freeze-stop-%d" % os.getpid()), ("127.0.0.1", accounting_port))
    time.sleep(0.5)
    stop_s = server.stop()
    firebird.kill()
    return {
        "scenario": "freeze", "sent": nas.sent, "acknowledged": nas.acknowledged, "gave_up": len(nas.gave_up),
        "first_not_answering_line_after_s": round(first_line - frozen_at, 3) if first_line is not None else None,
        "access_during_freeze": len(during), "access_rejects_during_freeze": len(rejects),
        "reject_messages": sorted({a[3] for a in rejects}),
        "access_answer_p50_s": round(latency[len(latency) // 2], 3) if latency else None,
        "access_answer_max_s": round(latency[-1], 3) if latency else None,
        "stop_with_database_frozen_s": round(stop_s, 3) if stop_s is not None else None,
    }


def paced(sock, port, datagrams, rate, sample=None):
    start = time.monotonic()
    batch = max(1, rate // 1000)
    for i in range(0, len(datagrams), batch):
        for d in datagrams[i:i + batch]:
            try:
                sock.sendto(d, ("127.0.0.1", port))
            except BlockingIOError:
                pass
        target = start + (i + batch) / rate
        if sample and i % (rate // 10) < batch:
            sample()
        delay = target - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    return time.monotonic() - start


def flood_drill(args, access_port, accounting_port, count=1_000_000, rate=40_000):
    server = Server(args.dir)
    wait_answering(access_port)
    prefix = "flood-%d" % os.getpid()
    datagrams = [accounting_request(i % 256, "%s-%d" % (prefix, i)) for i in range(count)]
    base = server.rss_mb()
    peak = [base]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    took = paced(sock, accounting_port, datagrams, rate, lambda: peak.append(server.rss_mb()))
    # A fresh request after the flood.
    asked = time.monotonic()
    answered = None
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(1.0)
        for i in range(60):
            s.sendto(access_request(200 + i % 50), ("127.0.0.1", access_port))
            try:
                s.recvfrom(4096)
                answered = time.monotonic() - asked
                break
            except socket.timeout:
                peak.append(server.rss_mb())
    peak.append(server.rss_mb())
    dropped = sum(int(m.group(1)) for _, text in log_lines(args.dir)
                  for m in [re.search(r"Queue full .*: (\d+) datagrams dropped", text)] if m)
    server.stop()
    return {"scenario": "flood", "datagrams": count, "send_s": round(took, 1), "rss_start_mb": round(base, 1),
            "rss_peak_mb": round(max(peak), 1), "dropped_reported": dropped,
            "fresh_access_answered_after_s": round(answered, 3) if answered is not None else None}


def burst_drill(args, access_port, accounting_port, count=30_000, per_socket=250):
    server = Server(args.dir)
    wait_answering(access_port)
    prefix = "burst-%d" % os.getpid()
    # One socket per 250 requests, so that (socket, Identifier) names each.
    sockets = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(count // per_socket)]
    for s in sockets:
        s.bind(("127.0.0.1", 0))
        s.setblocking(False)
    pending = {}
    for i in range(count):
        k, ident = divmod(i, per_socket)
        pending[(k, ident)] = accounting_request(ident, "%s-%d" % (prefix, i))

    def send_all():
        for (k, ident), d in pending.items():
            try:
                sockets[k].sendto(d, ("127.0.0.1", accounting_port))
            except BlockingIOError:
                pass

    def collect(until):
        while time.monotonic() < until and pending:
            ready, _, _ = select.select(sockets, [], [], 0.05)
            for s in ready:
                k = sockets.index(s)
                while True:
                    try:
                        reply = s.recv(4096)
                    except BlockingIOError:
                        break
                    if reply[0] == ACCOUNTING_RESPONSE:
                        pending.pop((k, reply[1]), None)

    start = time.monotonic()
    send_all()
    sent_s = time.monotonic() - start
    answered_after = None
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(5.0)
        asked = time.monotonic()
        s.sendto(access_request(77), ("127.0.0.1", access_port))
        try:
            s.recvfrom(4096)
            answered_after = time.monotonic() - asked
        except socket.timeout:
            pass
    first_round_left = None
    sends = 1
    while pending and time.monotonic() - start < 120:
        collect(start + 3 * sends)
        if sends == 1:
            first_round_left = len(pending)
        if pending:
            send_all()
            sends += 1
    left = len(pending)
    server.stop()
    recorded = isql(os.path.join(args.dir, "billing.fdb"),
                    "SELECT COUNT(*) FROM CALL_RECORDS WHERE ACCT_SESSION_ID STARTING WITH '%s-'" % prefix)
    distinct = isql(os.path.join(args.dir, "billing.fdb"),
                    "SELECT COUNT(DISTINCT ACCT_SESSION_ID) FROM CALL_RECORDS WHERE ACCT_SESSION_ID STARTING WITH '%s-'"
                    % prefix)
    return {"scenario": "burst", "accounting": count, "send_s": round(sent_s, 2),
            "access_answered_after_s": round(answered_after, 3) if answered_after is not None else None,
            "unanswered_after_first_3_s": first_round_left, "sends": sends, "never_answered": left,
            "recorded": recorded, "recorded_distinct": distinct}


def steady_nas(access_port, accounting_port, prefix, seconds, rate, nas, answers):
    """A NAS on its own address sending `rate` requests a second for `seconds`, Access and accounting
    in turn, each once; Identifiers are never reused within 5 s. Appends to `answers`, for each
    request, (seconds from the start to its sending, its latency in seconds, or None when it got no
    answer within 5 s)."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((nas, 0))
        s.setblocking(False)
        asked = {}
        start = time.monotonic()
        i = 0
        while time.monotonic() - start < seconds + 5:
            now = time.monotonic()
            if now - start < seconds and i < (now - start) * rate:
                ident = i % 256
                if i % 2 == 0:
                    s.sendto(access_request(ident, nas=nas), ("127.0.0.1", access_port))
                else:
                    s.sendto(accounting_request(ident, "%s-%d" % (prefix, i), nas), ("127.0.0.1", accounting_port))
                asked[ident] = (now, now - start)
                i += 1
            ready, _, _ = select.select([s], [], [], 0.002)
            while ready:
                try:
                    reply = s.recv(4096)
                except BlockingIOError:
                    break
                sent = asked.pop(reply[1], None)
                if sent is not None:
                    latency = time.monotonic() - sent[0]
                    answers.append((sent[1], latency if latency <= 5 else None))
            for ident, sent in list(asked.items()):
                if time.monotonic() - sent[0] > 5:
                    answers.append((sent[1], None))
                    del asked[ident]


def latency_figures(answers):
    latencies = sorted(a[1] for a in answers if a[1] is not None)
    p99 = latencies[max(0, int(len(latencies) * 0.99) - 1)] if latencies else None
    return {"sent": len(answers), "answered_within_5_s": len(latencies),
            "p50_ms": round(latencies[len(latencies) // 2] * 1000, 1) if latencies else None,
            "p99_ms": round(p99 * 1000, 1) if p99 is not None else None,
            "max_ms": round(latencies[-1] * 1000, 1) if latencies else None}


def fair_drill(args, access_port, accounting_port, seconds=10, flood_rate=40_000, rate=100):
    server = Server(args.dir)
    wait_answering(access_port)
    prefix = "fair-%d" % os.getpid()
    flood = [accounting_request(i % 256, "%s-flood-%d" % (prefix, i)) for i in range(seconds * flood_rate)]
    answers = []
    worker = threading.Thread(target=steady_nas, args=(access_port, accounting_port, prefix + "-other", seconds,
                                                       rate, "127.0.0.2", answers))
    worker.start()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    took = paced(sock, accounting_port, flood, flood_rate)
    worker.join()
    server.stop()
    other = latency_figures(answers)
    return {"scenario": "fair", "flood_rate": flood_rate, "flood_send_s": round(took, 1), "other_sent": other["sent"],
            "other_answered_within_5_s": other["answered_within_5_s"],
            "other_answered_share": round(other["answered_within_5_s"] / other["sent"], 4) if other["sent"] else None,
            "other_p50_ms": other["p50_ms"], "other_p99_ms": other["p99_ms"]}


def lanes_drill(args, access_port, accounting_port, seconds=30, fault=(10, 25), rate=20):
    # The second database's accounting call waits a second, busy, before it records.
    isql(os.path.join(args.dir, "billing2.fdb"),
         "SET TERM ^ ;\nCREATE OR ALTER TRIGGER SLOW_RECORDS FOR CALL_RECORDS BEFORE INSERT AS "
         "DECLARE T0 TIMESTAMP; BEGIN T0 = CAST('NOW' AS TIMESTAMP); "
         "WHILE (DATEDIFF(MILLISECOND FROM T0 TO CAST('NOW' AS TIMESTAMP)) < 1000) DO T0 = T0; END^\n"
         "SET TERM ; ^\nCOMMIT")
    server = Server(args.dir)
    wait_answering(access_port)
    prefix = "lanes-%d" % os.getpid()
    answers = []  # NAS_1's

    def second_nas():
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.2", 0))
            time.sleep(fault[0])
            start = time.monotonic()
            i = 0
            while time.monotonic() - start < fault[1] - fault[0]:
                if i < (time.monotonic() - start) * rate:
                    s.sendto(accounting_request(i % 256, "%s-second-%d" % (prefix, i), "127.0.0.2"),
                             ("127.0.0.1", accounting_port))
                    i += 1
                time.sleep(0.002)

    workers = [threading.Thread(target=steady_nas, args=(access_port, accounting_port, prefix + "-first", seconds,
                                                         rate, "127.0.0.1", answers)),
               threading.Thread(target=second_nas)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    stop_s = server.stop()

    def figures(part):
        f = latency_figures(part)
        f["unanswered_within_5_s"] = f["sent"] - f.pop("answered_within_5_s")
        return f

    before = figures([a for a in answers if a[0] < fault[0]])
    during = figures([a for a in answers if fault[0] + 1 <= a[0] < fault[1]])
    return {"scenario": "lanes", "first_nas_before": before, "first_nas_while_the_other_database_is_slow": during,
            "p99_ratio": round(during["p99_ms"] / before["p99_ms"], 2) if before["p99_ms"] and during["p99_ms"] else None,
            "stop_s": round(stop_s, 3) if stop_s is not None else None}


def invalid_drill(args, access_port, accounting_port, count=1_000_000, rate=40_000):
    firebird = Firebird()
    firebird.start()
    server = Server(args.dir)
    wait_answering(access_port)

    def log_bytes():
        return sum(os.path.getsize(n) for n in glob.glob(os.path.join(args.dir, "Logs", "*", "*.log")))

    before = log_bytes()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    took = paced(sock, access_port, [b"\x01" * 19] * count, rate)
    time.sleep(1)
    grown = log_bytes() - before
    server.stop()
    firebird.kill()
    return {"scenario": "invalid", "datagrams": count, "send_s": round(took, 1), "log_growth_bytes": grown}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("scenario", choices=["kill", "freeze", "flood", "invalid", "burst", "fair", "lanes"])
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()
    access_port, accounting_port = settings(os.path.join(args.dir, "Radius.ini"))
    drills = {"kill": kill_drill, "freeze": freeze_drill, "flood": flood_drill, "invalid": invalid_drill,
              "burst": burst_drill, "fair": fair_drill, "lanes": lanes_drill}
    print(json.dumps(drills[args.scenario](args, access_port, accounting_port)))


if __name__ == "__main__":
    main()
