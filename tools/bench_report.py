#!/usr/bin/env python3
"""Turns the benchmark's result files into report.json, report.md and latency.png."""
import json
import os
import statistics
import subprocess
import sys

results, out = sys.argv[1], sys.argv[2]


def load(name):
    path = os.path.join(results, name)
    return json.load(open(path)) if os.path.exists(path) else None


def merged(name):
    """One run from the rounds NAME-r1.json, NAME-r2.json, ...: counts and seconds added up, rates
    over the whole, percentiles the median of the rounds', the maximum the largest; or NAME.json."""
    rounds = []
    while (run := load(f"{name}-r{len(rounds) + 1}.json")) is not None:
        rounds.append(run)
    if not rounds:
        return load(f"{name}.json")
    kinds = []
    for kind in rounds[0]["kinds"]:
        same = [k for run in rounds for k in run["kinds"] if k["kind"] == kind["kind"]]
        m = {"kind": kind["kind"]}
        for field in ("sent", "answered", "timeouts", "rejects", "bad_authenticators"):
            m[field] = sum(k[field] for k in same)
        for field in ("p50_ms", "p90_ms", "p99_ms"):
            m[field] = statistics.median(k[field] for k in same)
        m["max_ms"] = max(k["max_ms"] for k in same)
        m["per_round"] = [k["per_second"] for k in same]
        kinds.append(m)
    seconds = sum(run["seconds"] for run in rounds)
    for m in kinds:
        m["per_second"] = m["answered"] / seconds if seconds else 0.0
    return {**rounds[0], "seconds": seconds, "rounds": len(rounds), "kinds": kinds}


def cost(name):
    """What the server spent per answered request over the rounds of NAME: CPU ms, write calls and
    round trips to a Firebird server; None where the run has no cost file."""
    spent, answered, r = {}, 0, 1
    while (run := load(f"{name}-r{r}.json")) is not None:
        c = load(f"{name}-r{r}.cost.json")
        if c is None:
            return None
        for key, value in c.items():
            spent[key] = spent.get(key, 0) + value
        answered += sum(k["answered"] for k in run["kinds"])
        r += 1
    if not answered:
        return None
    return {"cpu_ms": spent["cpu_seconds"] * 1000 / answered, "write_calls": spent["write_calls"] / answered,
            "round_trips": spent["round_trips"] / answered}


def cost_cells(c, trips=False):
    if c is None:
        return " | |" + (" |" if trips else "")
    return f" {c['cpu_ms']:.3f} | {c['write_calls']:.2f} |" + (f" {c['round_trips']:.2f} |" if trips else "")


def total(run, kinds=None):
    """Answers per second over the kinds of one run."""
    return sum(k["per_second"] for k in run["kinds"] if kinds is None or k["kind"] in kinds)


def latency(run, field="p50_ms"):
    answered = [k for k in run["kinds"] if k["answered"]]
    return max(k[field] for k in answered) if answered else 0.0


def database():
    """The ceiling: each procedure from its own rounds."""
    parts = [run for run in (merged("database-access"), merged("database-accounting")) if run]
    return {**parts[0], "kinds": [k for run in parts for k in run["kinds"]]} if parts else None


report = {"transport": {}, "database": database(), "server": {}, "peer": {}, "fbserver": {}, "peer_fb": {},
          "burst": {}}
for inflight in (1, 8, 32):
    run = load(f"echo-flow-{inflight}.json")
    if run:
        report["transport"][inflight] = run
for logging in ("errors", "trace"):
    for mode in ("auth", "acct", "flow"):
        for inflight in (1, 8, 32):
            run = merged(f"server-{logging}-{mode}-{inflight}")
            if run:
                report["server"][f"{logging}/{mode}/{inflight}"] = run
for mode in ("auth", "acct"):
    for inflight in (1, 8, 32):
        run = merged(f"peer-{mode}-{inflight}")
        if run:
            report["peer"][f"{mode}/{inflight}"] = run
# Over a Firebird server, with the peer in rounds of their own.
for mode in ("auth", "acct"):
    for inflight in (1, 8, 32):
        ours, peer = merged(f"fbserver-{mode}-{inflight}"), merged(f"peer-fb-{mode}-{inflight}")
        if ours and peer:
            report["fbserver"][f"{mode}/{inflight}"] = ours
            report["peer_fb"][f"{mode}/{inflight}"] = peer
burst = load("burst.json")
recorded = load("burst-recorded.json")
if burst:
    start = burst["kinds"][0]
    report["burst"] = {"sent": start["sent"], "answered": start["answered"], "timeouts": start["timeouts"],
                       "recorded": recorded["recorded"] if recorded else None, "seconds": burst["seconds"]}

db = report["database"]
db_access = next(k["per_second"] for k in db["kinds"] if k["kind"] == "access") if db else 0
db_acct = next(k["per_second"] for k in db["kinds"] if k["kind"] == "accounting") if db else 0
ratios = {}
for logging in ("errors", "trace"):
    auth1 = report["server"].get(f"{logging}/auth/1")
    acct1 = report["server"].get(f"{logging}/acct/1")
    if auth1 and db_access:
        ratios[f"{logging}: authorisation ÷ database, 1 in flight"] = total(auth1) / db_access
    if acct1 and db_acct:
        ratios[f"{logging}: accounting ÷ database, 1 in flight"] = total(acct1) / db_acct
    for inflight in (1, 32):
        flow = report["server"].get(f"{logging}/flow/{inflight}")
        echo = report["transport"].get(inflight)
        if flow and echo:
            ratios[f"{logging}: call flows ÷ transport, {inflight} in flight"] = total(flow) / total(echo)
peer_ratios, peer_round_ratios, costs = {}, {}, {}
for key, peer in report["peer"].items():
    server = report["server"].get(f"errors/{key}")
    if server and total(peer):
        peer_ratios[key] = total(server) / total(peer)
    costs[f"errors/{key}"] = cost(f"server-errors-{key.replace('/', '-')}")
for key in report["fbserver"]:
    costs[f"fbserver/{key}"] = cost(f"fbserver-{key.replace('/', '-')}")
report["costs"] = costs
report["ratios"] = ratios
report["peer_ratios"] = peer_ratios


def per_round(run, kinds=None):
    """Answers per second in each round, over the kinds of one merged run."""
    chosen = [k["per_round"] for k in run["kinds"] if "per_round" in k and (kinds is None or k["kind"] in kinds)]
    return [sum(values) for values in zip(*chosen)]


for key, peer in report["peer"].items():
    server = report["server"].get(f"errors/{key}")
    rounds = [o / p for o, p in zip(per_round(server), per_round(peer)) if p] if server else []
    if rounds:
        peer_round_ratios[key] = statistics.median(rounds)
report["peer_round_ratios"] = peer_round_ratios

round_ratios = []
auth1, acct1 = report["server"].get("errors/auth/1"), report["server"].get("errors/acct/1")
if db and auth1 and acct1:
    rows = zip(per_round(db, ["access"]), per_round(auth1), per_round(db, ["accounting"]), per_round(acct1))
    round_ratios = [{"authorisation": a / da, "accounting": c / dc} for da, a, dc, c in rows if da and dc]
report["round_ratios"] = round_ratios
# The full trace against errors only: two servers in alternating rounds.
logging_rows = []
for mode in ("auth", "acct"):
    for inflight in (1, 32):
        errors, trace = merged(f"logging-errors-{mode}-{inflight}"), merged(f"logging-trace-{mode}-{inflight}")
        if not errors or not trace:
            continue
        rounds = [t / e for e, t in zip(per_round(errors), per_round(trace)) if e]
        logging_rows.append({"load": mode, "inflight": inflight, "errors": total(errors), "trace": total(trace),
                             "ratio": statistics.median(rounds) if rounds else 0.0, "rounds": rounds})
report["logging"] = logging_rows
# Server ÷ peer over a Firebird server: the median of the rounds' ratios.
fb_rows = []
for key, ours in report["fbserver"].items():
    peer = report["peer_fb"][key]
    rounds = [o / p for o, p in zip(per_round(ours), per_round(peer)) if p]
    mode, inflight = key.split("/")
    fb_rows.append({"load": mode, "inflight": int(inflight), "server": total(ours), "peer": total(peer),
                    "ratio": statistics.median(rounds) if rounds else 0.0, "rounds": rounds,
                    "server_p99": latency(ours, "p99_ms"), "peer_p99": latency(peer, "p99_ms")})
report["fbserver_rows"] = fb_rows
machine = load("machine.json")
if machine:
    report["machine"] = machine
storage = load("storage.json")  # where both sides' databases were
if storage:
    report["storage"] = storage
json.dump(report, open(os.path.join(out, "report.json"), "w"), indent=2)

lines = ["# Benchmark", "", "All figures from one run on this machine, on 127.0.0.1."]
if machine:
    lines.append(f"The machine has {machine['cores']} cores; " +
                 (f"every process of this run was held to CPUs {machine['held_to']} ({machine['usable']} usable)."
                  if machine["held_to"] else f"the run had {machine['usable']} of them."))
if storage:
    lines.append(f"Both sides keep their databases in {storage['dir']} ({storage['filesystem']})." +
                 (" That file system is memory: a synchronous write costs nothing there and nothing survives "
                  "a power cut, so these figures are for comparison only." if storage["filesystem"] == "tmpfs" else ""))
lines.append("")
lines += ["## Ceilings", "", "| path | requests/s | p50 ms | p99 ms |", "|---|---:|---:|---:|"]
for inflight, run in report["transport"].items():
    lines.append(f"| transport (echo), call flows, {inflight} in flight | {total(run):.0f} | "
                 f"{latency(run):.3f} | {latency(run, 'p99_ms'):.3f} |")
if db:
    for k in db["kinds"]:
        lines.append(f"| database, {k['kind']} procedure, one at a time | {k['per_second']:.0f} | "
                     f"{k['p50_ms']:.3f} | {k['p99_ms']:.3f} |")
lines += ["", "## Server end to end", "",
          "| logging | load | in flight | requests/s | p50 ms | p90 ms | p99 ms | max ms | timeouts | rejects |",
          "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
for key, run in report["server"].items():
    logging, mode, inflight = key.split("/")
    timeouts = sum(k["timeouts"] for k in run["kinds"])
    rejects = sum(k["rejects"] for k in run["kinds"])
    lines.append(f"| {logging} | {mode} | {inflight} | {total(run):.0f} | {latency(run):.3f} | "
                 f"{latency(run, 'p90_ms'):.3f} | {latency(run, 'p99_ms'):.3f} | {latency(run, 'max_ms'):.3f} | "
                 f"{timeouts} | {rejects} |")
lines += ["", "## Ratios", "", "| ratio | value |", "|---|---:|"]
lines += [f"| {name} | {value:.2f} |" for name, value in ratios.items()]
if round_ratios:
    lines += ["", f"Only errors logged, 1 in flight: the database ceiling and the server were measured in "
              f"{len(round_ratios)} alternating rounds; the rates above are over all rounds, the percentiles "
              f"the median of the rounds'. Server ÷ database in each round:", "",
              "| round | authorisation | accounting |", "|---:|---:|---:|"]
    lines += [f"| {i} | {r['authorisation']:.2f} | {r['accounting']:.2f} |" for i, r in enumerate(round_ratios, 1)]
if logging_rows:
    lines += ["", "## Full trace against errors only", "",
              f"Two servers, each on its own copy of the database, one logging errors only and one the full "
              f"trace, in {len(logging_rows[0]['rounds'])} alternating rounds; trace ÷ errors is the median of "
              f"the rounds' ratios.", "",
              "| load | in flight | errors only, requests/s | full trace, requests/s | trace ÷ errors | rounds |",
              "|---|---:|---:|---:|---:|---|"]
    lines += [f"| {r['load']} | {r['inflight']} | {r['errors']:.0f} | {r['trace']:.0f} | {r['ratio']:.2f} | "
              f"{', '.join(f'{x:.2f}' for x in r['rounds'])} |" for r in logging_rows]
if report["peer"]:
    subscribers = next((p.get("parameters", {}).get("users") for p in report["peer"].values()), None)
    lines += ["", "## Against FreeRADIUS with PostgreSQL", "",
              "FreeRADIUS 3.2 with rlm_sql on PostgreSQL 15 (fsync and synchronous_commit on, its default "
              "queries: sql authorize, the post-auth log, accounting into radacct), driven by the same "
              "generator in rounds alternating with the server; only errors logged on both sides." +
              (f" The generator spreads its calls over {subscribers:,} subscribers." if subscribers else ""), "",
              "Server ÷ peer over all rounds, and the median of the rounds' ratios; the server's CPU and "
              "write calls (nearly all the engine's page writes) per request.", "",
              "| load | in flight | server requests/s | peer requests/s | server ÷ peer | median of rounds | "
              "server p99 ms | peer p99 ms | server CPU ms/request | write calls/request |",
              "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for key, peer in report["peer"].items():
        mode, inflight = key.split("/")
        server = report["server"].get(f"errors/{key}")
        if not server:
            continue
        median = peer_round_ratios.get(key)
        lines.append(f"| {mode} | {inflight} | {total(server):.0f} | {total(peer):.0f} | {peer_ratios[key]:.2f} | "
                     f"{'' if median is None else f'{median:.2f}'} | "
                     f"{latency(server, 'p99_ms'):.3f} | {latency(peer, 'p99_ms'):.3f} |" +
                     cost_cells(costs.get(f"errors/{key}")))
if fb_rows:
    lines += ["", "## Over a Firebird server on 127.0.0.1, against FreeRADIUS with PostgreSQL", "",
              "The server's database on a Firebird server of the benchmark's own on 127.0.0.1 (where "
              "installations keep their billing database), in rounds alternating with the peer; server ÷ peer "
              "is the median of the rounds' ratios.", "",
              "| load | in flight | server requests/s | peer requests/s | server ÷ peer | rounds | server p99 ms | "
              "peer p99 ms | server CPU ms/request | write calls/request | round trips/request |",
              "|---|---:|---:|---:|---:|---|---:|---:|---:|---:|---:|"]
    lines += [f"| {r['load']} | {r['inflight']} | {r['server']:.0f} | {r['peer']:.0f} | {r['ratio']:.2f} | "
              f"{', '.join(f'{x:.2f}' for x in r['rounds'])} | {r['server_p99']:.3f} | {r['peer_p99']:.3f} |" +
              cost_cells(costs.get(f"fbserver/{r['load']}/{r['inflight']}"), True)
              for r in fb_rows]
if report["burst"]:
    b = report["burst"]
    lines += ["", "## Burst", "",
              f"{b['sent']} accounting requests sent at once: {b['answered']} answered, {b['recorded']} recorded "
              f"in the database, {b['timeouts']} without an answer, all handled in {b['seconds']:.1f} s."]
lines += ["", "![requests per second against p99 latency](latency.png)", ""]
open(os.path.join(out, "report.md"), "w").write("\n".join(lines))
print("\n".join(lines))

# Requests per second against p99 latency: one line per system and load through 1, 8 and 32 in
# flight, and the database ceiling's points.
data = os.path.join(out, "latency.dat")
series = []
with open(data, "w") as f:
    for system, table, prefix in (("server", "server", "errors/"), ("server over a Firebird server", "fbserver", ""),
                                  ("FreeRADIUS+PostgreSQL", "peer", "")):
        for mode in ("auth", "acct"):
            runs = [report[table].get(f"{prefix}{mode}/{n}") for n in (1, 8, 32)]
            runs = [r for r in runs if r]
            if not runs:
                continue
            f.write(f"# {system} {mode}\n")
            for r in runs:
                f.write(f"{total(r):.1f} {latency(r, 'p99_ms'):.4f}\n")
            f.write("\n\n")
            series.append(f"{system}, {'authorisation' if mode == 'auth' else 'accounting'}")
    if db:
        f.write("# database ceiling\n")
        for k in db["kinds"]:
            f.write(f"{k['per_second']:.1f} {k['p99_ms']:.4f}\n")
        f.write("\n\n")
        series.append("database ceiling, one call at a time")
plots = ", \\\n     ".join(
    f"'{data}' index {i} using 1:2 with {'points pt 7 ps 1.5' if 'ceiling' in name else 'linespoints'} title '{name}'"
    for i, name in enumerate(series))
plot = f"""set terminal png size 900,560
set output '{os.path.join(out, "latency.png")}'
set title 'Requests per second against p99 latency, at 1, 8 and 32 in flight (errors only logged)'
set xlabel 'requests per second'
set ylabel 'p99 latency, ms (log scale)'
set logscale y 10
set key left top
plot {plots}
"""
if series:
    subprocess.run(["gnuplot"], input=plot.encode(), check=True)
