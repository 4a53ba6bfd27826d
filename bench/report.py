#!/usr/bin/env python3
"""Turns the benchmark results (Google Benchmark JSON) into docs/benchmarks.md
and docs/benchmarks.png.

Usage: report.py RESULTS.json TABLE.md PLOT.png [PAIRS.json [CLANG_PAIRS.json]]

Each benchmark is named Method/input/variant/size (or memcpy/size); the
median of its repetitions is taken. Throughput is in MB/s (10^6 bytes) of
input. The table gives, per case and size, every variant, its ratio to
memcpy of the same size and the fast passes' ratio to each peer; the targets
section checks the figures that the module is held to. The paired rows
(Method/input/implementation:the one before/size), from PAIRS.json (or
RESULTS.json when it is not given) and CLANG_PAIRS.json, give each
implementation against the one it takes the place of, in this build and in
the build by clang.
"""
import json
import os
import sys
from collections import defaultdict

SIZES = ["64B", "4KiB", "1MiB", "16MiB", "64MiB"]
OURS = ["module", "fast", "plain", "host"]
PEERS = {"openssl", "glib", "gmime", "curl"}

# The peers that are not in Debian, aklomp/base64 (v0.5.2) and simdutf
# (v9.1.0), by their speed over memcpy of the same size, measured side by side
# in one process, pinned to one core, on the same inputs and with memcpy
# over the same slots as here, outside this repository (ABSENT_PEERS_RUN). A
# peer's figure for this run is that ratio times this run's memcpy.
ABSENT_PEERS_RUN = ("2026-12-26, AMD EPYC (Zen 5) with AVX-512 F/BW/DQ/VL/VBMI/VBMI2: simdutf's "
                    "icelake kernel, aklomp's AVX-512 codec, both built -O3 by GCC 12; medians "
                    "of 3 runs of 7 interleaved repetitions, on a machine busy with other builds")
ABSENT_SIZES = ["64B", "4KiB", "1MiB", "16MiB"]
ABSENT_PEERS = {
    "EncodeBase64/random-nolines": {
        "64B": [("aklomp/base64", 0.035), ("simdutf", 0.251)],
        "4KiB": [("aklomp/base64", 0.481), ("simdutf", 0.833)],
        "1MiB": [("aklomp/base64", 0.748), ("simdutf", 0.791)],
        "16MiB": [("aklomp/base64", 0.819), ("simdutf", 0.614)],
    },
    "DecodeBase64/random-nolines": {
        "64B": [("aklomp/base64", 0.087), ("simdutf", 0.159)],
        "4KiB": [("aklomp/base64", 0.257), ("simdutf", 0.597)],
        "1MiB": [("aklomp/base64", 0.481), ("simdutf", 1.038)],
        "16MiB": [("aklomp/base64", 1.045), ("simdutf", 0.828)],
    },
    # simdutf's encoder ends its lines with LF alone (a byte fewer a line
    # than the CR LF lines written here); it decodes every layout read here.
    "EncodeBase64/random-lines76": {
        "64B": [("simdutf", 0.215)], "4KiB": [("simdutf", 0.476)],
        "1MiB": [("simdutf", 0.631)], "16MiB": [("simdutf", 0.325)],
    },
    "DecodeBase64/random-lines76": {
        "64B": [("simdutf", 0.151)], "4KiB": [("simdutf", 0.258)],
        "1MiB": [("simdutf", 0.429)], "16MiB": [("simdutf", 0.518)],
    },
    "DecodeBase64/random-lflines76": {
        "64B": [("simdutf", 0.156)], "4KiB": [("simdutf", 0.249)],
        "1MiB": [("simdutf", 0.427)], "16MiB": [("simdutf", 0.518)],
    },
    "DecodeBase64/random-lines76-crlf-end": {
        "64B": [("simdutf", 0.143)], "4KiB": [("simdutf", 0.264)],
        "1MiB": [("simdutf", 0.425)], "16MiB": [("simdutf", 0.513)],
    },
}

# The goals of the module through the lean host: (label, case, peer, least
# ratio, sizes). A peer of "absent" is the faster scaled absent peer.
GOALS = [
    ("EncodeQuotedPrintable, English with 3% 8-bit bytes, vs GMime", "EncodeQuotedPrintable/english-8bit", "gmime", 5.0, ["1MiB"]),
    ("DecodeQuotedPrintable, its encoding, vs GMime", "DecodeQuotedPrintable/english-8bit", "gmime", 3.0, ["1MiB"]),
    ("EncodeQuotedPrintable, random bytes, vs GMime", "EncodeQuotedPrintable/random", "gmime", 3.6, ["1MiB"]),
    ("DecodeQuotedPrintable, random bytes, vs GMime", "DecodeQuotedPrintable/random", "gmime", 12.0, ["1MiB"]),
    ("EncodeBase64, no line breaks, vs the faster of aklomp/simdutf (scaled)", "EncodeBase64/random-nolines", "absent", 1.0, ["4KiB", "1MiB"]),
    ("DecodeBase64, no line breaks, vs the faster of aklomp/simdutf (scaled)", "DecodeBase64/random-nolines", "absent", 0.9, ["4KiB", "1MiB", "16MiB"]),
    ("EncodeBase64, lines of 76, vs simdutf (scaled)", "EncodeBase64/random-lines76", "absent", 1.0, ["1MiB"]),
    ("DecodeBase64, lines of 76, vs simdutf (scaled)", "DecodeBase64/random-lines76", "absent", 1.0, ["1MiB"]),
    ("EncodeURLComponent, query text, vs libcurl", "EncodeURLComponent/query", "curl", 38.0, ["1MiB"]),
    ("DecodeURLComponent, query text, vs libcurl", "DecodeURLComponent/query", "curl", 8.4, ["1MiB"]),
]

# Large inputs: each decoder's speed at 16 MiB over its speed at 1 MiB, with
# the least ratio where one is set.
LARGE = [
    ("DecodeBase64, no line breaks", "DecodeBase64/random-nolines", None),
    ("DecodeBase64, lines of 76", "DecodeBase64/random-lines76", None),
    ("DecodeQuotedPrintable, English with 3% 8-bit bytes", "DecodeQuotedPrintable/english-8bit", 0.85),
    ("DecodeQuotedPrintable, English text", "DecodeQuotedPrintable/english", 0.85),
    ("DecodeQuotedPrintable, random bytes", "DecodeQuotedPrintable/random", 0.85),
    ("DecodeURLComponent, query text", "DecodeURLComponent/query", 0.85),
    ("DecodeURLComponent, random bytes", "DecodeURLComponent/random", 0.85),
]

# The frame's own cost on an empty call: the module's time less the floor's,
# in CPU time, in bare host calls (the bare floor's time over its host calls:
# a call through a pointer to an entry that only answers, in the same run),
# at most FRAME_BARE_CALLS. The frame's work is a fixed cost a call (a slot
# load and test per host call, the null and size checks, the saved
# registers) and does not grow with what the host's entries cost; a ratio to
# the floor did: at most 1.2 times the floor allowed 40 ns of frame over a
# 200 ns host and 2.5 ns over the lean host, whose floor itself moves between
# 12 and 29 ns with the machine's load. Counted in bare calls, the bound
# follows the machine's speed in that run and not the host's. Built per
# method, the frame costs about one bare call (0.4 to 1.7 over runs, 0.7 to
# 2.4 ns); reading its row and calling out for the chosen implementation on
# every call, it cost 2.6 to 3.7 (3.6 to 5.3 ns); two leaves room for the
# spread of a difference of two medians and fails the latter, though a burst
# of other work that falls on some repetitions of one row and not the
# other's can still push a median past it. CPU time, not wall time: a pinned run
# still loses time slices to other work on a busy machine, which moves a
# 15 ns median by more than the frame costs.
FRAME_BARE_CALLS = 2.0

# (label, case, numerator variant, denominator, size, least ratio)
# A denominator of "memcpy" or a peer's name; "plain-time" compares call times.
TARGETS = [
    ("EncodeBase64, lines of 76, vs memcpy", "EncodeBase64/random-lines76", "memcpy", 0.30),
    ("EncodeBase64, no line breaks, vs memcpy", "EncodeBase64/random-nolines", "memcpy", 0.50),
    ("DecodeBase64, lines of 76, vs memcpy", "DecodeBase64/random-lines76", "memcpy", 0.30),
    ("DecodeBase64, no line breaks, vs memcpy", "DecodeBase64/random-nolines", "memcpy", 0.45),
    ("EncodeQuotedPrintable, English text, vs GMime", "EncodeQuotedPrintable/english", "gmime", 5.0),
    ("EncodeQuotedPrintable, random bytes, vs GMime", "EncodeQuotedPrintable/random", "gmime", 2.0),
    ("DecodeQuotedPrintable, English text, vs GMime", "DecodeQuotedPrintable/english", "gmime", 3.0),
    ("EncodeURLComponent, query text, vs libcurl", "EncodeURLComponent/query", "curl", 20.0),
    ("DecodeURLComponent, query text, vs libcurl", "DecodeURLComponent/query", "curl", 5.0),
]


def load(path):
    with open(path) as f:
        data = json.load(f)
    mbs = {}
    seconds = {}
    counters = {}
    # The file holds every repetition and the aggregates: the medians where
    # there are repetitions, the one run elsewhere.
    with_median = {b.get("run_name") for b in data["benchmarks"]
                   if b.get("aggregate_name") == "median"}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if b.get("run_type") != "aggregate" and b.get("run_name") in with_median:
            continue
        name = b.get("run_name", b["name"])
        if "bytes_per_second" not in b or b.get("error_occurred"):
            continue
        mbs[name] = b["bytes_per_second"] / 1e6
        unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
        seconds[name] = b["real_time"] * unit
        if "host_calls" in b:
            counters[name] = {"host_calls": b["host_calls"], "cpu_seconds": b["cpu_time"] * unit}
    return data.get("context", {}), mbs, seconds, counters


def load_pairs(path):
    """The paired rows: {(case, pair, size): (median ratio, lowest, highest, same code)}."""
    if path is None:
        return {}
    with open(path) as f:
        data = json.load(f)
    runs = defaultdict(list)
    same = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" or "ratio" not in b or b.get("error_occurred"):
            continue
        parts = b.get("run_name", b["name"]).split("/")
        key = (parts[0] + "/" + parts[1], parts[2], parts[3])
        runs[key].append(b["ratio"])
        same[key] = b.get("same_code", 0) == 1
    result = {}
    for key, ratios in runs.items():
        ratios.sort()
        result[key] = (ratios[len(ratios) // 2], ratios[0], ratios[-1], same[key], len(ratios))
    return result


def pair_cell(entry):
    if entry is None:
        return "-"
    median, low, high, same, _ = entry
    text = fmt(median) if low == high else f"{fmt(median)} ({fmt(low)}-{fmt(high)})"
    return text + (" =" if same else "")


def pairs_table(gcc, clang):
    lines = []
    lines.append("## Each implementation against the one it takes the place of")
    lines.append("")
    lines.append("Paired timings of the passes alone: batches of calls of the two implementations")
    lines.append("taken in turn on the same inputs, the order turned each time; the median over")
    lines.append("the batches of the earlier one's time over the later one's (above 1: the later")
    counts = sorted({v[4] for v in gcc.values()} | {v[4] for v in clang.values()})
    lines.append("one, which the processor gets, is faster), the median of the repetitions "
                 f"({'/'.join(str(c) for c in counts)}) with")
    lines.append("their range. *GCC* is this build, the Linux module's compiler and flags;")
    lines.append("*clang 14* the same rows built by clang 14 at -O2 (`bench-clang` preset), as")
    lines.append("the x64 DLL is (the x86-64 dylib slice is the same compiler at -O3). A row")
    lines.append("marked = compares the same")
    lines.append("functions (the AVX-512 implementation takes the AVX2 quoted-printable encoder):")
    lines.append("its spread is the measurement's own.")
    lines.append("")
    builds = [("GCC", gcc)] + ([("clang 14", clang)] if clang else [])
    pairs = sorted({k[1] for k in gcc} | {k[1] for k in clang})
    cases = sorted({k[0] for k in gcc} | {k[0] for k in clang})
    lines.append("| Case | pair | build | " + " | ".join(SIZES) + " |")
    lines.append("|---|---|---|" + "---|" * len(SIZES))
    for case in cases:
        for pair in pairs:
            for build, table_ in builds:
                if not any((case, pair, s) in table_ for s in SIZES):
                    continue
                lines.append(f"| {case} | {pair} | {build} | " + " | ".join(
                    pair_cell(table_.get((case, pair, s))) for s in SIZES) + " |")
    lines.append("")
    for build, table_ in builds:
        below = sorted((k, v) for k, v in table_.items() if v[0] < 1 and not v[3])
        if below:
            lines.append(f"Below 1 in the {build} build, other code than the one before: " +
                         ", ".join(f"{k[0]} {k[1]} {k[2]} {fmt(v[0])}" for k, v in below) + ".")
        else:
            lines.append(f"In the {build} build no row whose code differs is below 1.")
        lines.append("")
    return "\n".join(lines)


def cases_of(mbs):
    cases = defaultdict(set)
    for name in mbs:
        parts = name.split("/")
        if len(parts) == 4 and parts[1] != "empty":
            cases[parts[0] + "/" + parts[1]].add(parts[2])
    return cases


def fmt(x):
    if x is None:
        return "-"
    if x >= 100:
        return f"{x:,.0f}"
    if x >= 10:
        return f"{x:.1f}"
    return f"{x:.2f}"


def ratio(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


def table(context, mbs, seconds, counters, pairs=None):
    cases = cases_of(mbs)
    lines = []
    cpu = context.get("host_name", "")
    lines.append("# Benchmarks")
    lines.append("")
    lines.append("Made by `scripts/bench.sh`: medians of the repetitions, in MB/s (10^6 bytes per")
    lines.append("second) of input: for a decoder, of the encoded text it reads. *module* is the")
    lines.append("method through the frame and the bench's lean host (`bench/lean_host.h`: handles")
    lines.append("that are pointers, entries that are plain functions, strings reused, no lock, no")
    lines.append("log); *fast* and *plain* are the chosen implementation's passes and the plain")
    lines.append("passes alone, other implementations by their names; *host* is the lean host")
    lines.append("alone: its entries for one call without the codec. Ratios are to memcpy of the")
    lines.append("same size and, for the fast passes, to each peer, all from the same run.")
    lines.append("")
    if context:
        load = context.get("load_avg")
        load_text = ", ".join(f"{x:.1f}" for x in load) if load else "?"
        pinned = context.get("pinned_cpu")
        lines.append(f"Run {context.get('date', '')}: {context.get('num_cpus', '?')} CPUs at "
                     f"{context.get('mhz_per_cpu', '?')} MHz"
                     + (f", pinned to processor {pinned}" if pinned else ", not pinned")
                     + f"; chosen implementation {context.get('chosen_implementation', '?')}; "
                     f"{context.get('repetitions', '?')} repetitions of "
                     f"{context.get('min_time', '?')} s each, interleaved, medians; load average "
                     f"at the start {load_text} (other work on the machine shares its caches and "
                     "memory).")
        lines.append("")
    lines.append("![Throughput against size](benchmarks.png)")
    lines.append("")
    lines.append("## Goals: the module through the lean host")
    lines.append("")
    lines.append("Peers called directly on the same bytes. aklomp/base64 and simdutf are not in")
    lines.append("Debian: each is its ratio to memcpy of the same size, measured beside memcpy")
    lines.append(f"out of this repository ({ABSENT_PEERS_RUN}), times this run's memcpy")
    lines.append("(the ratios are in the table of the absent peers below).")
    lines.append("")
    lines.append("| Goal | size | module | peer | module / peer | at least | met |")
    lines.append("|---|---|---|---|---|---|---|")
    for label, case, peer, least, sizes in GOALS:
        for size in sizes:
            module = mbs.get(f"{case}/module/{size}")
            if peer == "absent":
                memcpy = mbs.get(f"memcpy/{size}")
                scaled = [(n, r * memcpy) for n, r in ABSENT_PEERS[case].get(size, [])] \
                    if memcpy else []
                name, base = max(scaled, key=lambda x: x[1]) if scaled else ("-", None)
                peer_text = f"{name} (scaled) {fmt(base)}"
            else:
                base = mbs.get(f"{case}/{peer}/{size}")
                peer_text = f"{peer} {fmt(base)}"
            r = ratio(module, base)
            met = "-" if r is None else ("yes" if r >= least else "no")
            lines.append(f"| {label} | {size} | {fmt(module)} | {peer_text} | {fmt(r)} | {fmt(least)} | {met} |")
    lines.append("")
    lines.append("Empty input, the whole call, in ns of CPU time per call: the module through the")
    lines.append("lean host; the floor, a minimal frame in the bench that makes exactly the module's")
    lines.append("host calls (checked call for call at start-up) through the lean host's entries;")
    lines.append("and the same floor through entries that do nothing but answer (*bare*: the calls")
    lines.append("alone). The lean host's own cost is floor - bare, also per host call; the")
    lines.append("module's frame is module - floor, also in bare host calls (bare / host calls),")
    lines.append(f"at most {FRAME_BARE_CALLS:g}: a fixed cost a call, which a ratio to the floor would let grow")
    lines.append("with the host's cost.")
    lines.append("")
    lines.append("| Method | host calls | module ns | floor ns | bare ns | lean host's own ns "
                 "(per host call) | floor / bare | module / floor | frame ns (module - floor) "
                 "| frame in bare calls | met |")
    lines.append("|---|---|---|---|---|---|---|---|---|---|---|")
    for name in sorted(n for n in counters if n.endswith("/empty/module/0B")):
        method = name.split("/")[0]
        ns = {v: (counters.get(f"{method}/empty/{v}/0B", {}).get("cpu_seconds") or 0) * 1e9 or None
              for v in ("module", "floor", "bare")}
        calls = counters.get(f"{method}/empty/floor/0B", {}).get("host_calls")
        own = None if ns["floor"] is None or ns["bare"] is None else ns["floor"] - ns["bare"]
        per_call = f" ({own / calls:.2f})" if own is not None and calls else ""
        frame = None if ns["module"] is None or ns["floor"] is None else ns["module"] - ns["floor"]
        in_calls = ratio(frame, ns["bare"] / calls if ns["bare"] and calls else None)
        lines.append(f"| {method} | {fmt(calls)} | {fmt(ns['module'])} | {fmt(ns['floor'])} | "
                     f"{fmt(ns['bare'])} | {fmt(own)}{per_call} | "
                     f"{fmt(ratio(ns['floor'], ns['bare']))} | "
                     f"{fmt(ratio(ns['module'], ns['floor']))} | {fmt(frame)} | {fmt(in_calls)} | "
                     f"{'-' if in_calls is None else ('yes' if in_calls <= FRAME_BARE_CALLS else 'no')} |")
    lines.append("")
    lines.append("Base64 against the absent peers, scaled as above: each peer's speed over")
    lines.append("memcpy where it was measured, its figure for this run, and the module through")
    lines.append("the lean host and the fast passes alone over it (above 1: ours is faster).")
    lines.append("")
    lines.append("| Case | peer | size | peer / memcpy | peer (scaled) | module | module / peer "
                 "| fast / peer |")
    lines.append("|---|---|---|---|---|---|---|---|")
    for case, bysize in ABSENT_PEERS.items():
        for peer in sorted({n for peers in bysize.values() for n, _ in peers}):
            for size in ABSENT_SIZES:
                scale = dict(bysize.get(size, [])).get(peer)
                memcpy = mbs.get(f"memcpy/{size}")
                base = scale * memcpy if scale and memcpy else None
                module = mbs.get(f"{case}/module/{size}")
                lines.append(f"| {case} | {peer} | {size} | {fmt(scale)} | {fmt(base)} | "
                             f"{fmt(module)} | {fmt(ratio(module, base))} | "
                             f"{fmt(ratio(mbs.get(f'{case}/fast/{size}'), base))} |")
    lines.append("")
    others = sorted({v for variants in cases.values() for v in variants
                     if v not in OURS and v not in PEERS})
    if others:
        lines.append("The chosen implementation's passes (*fast*) over each other implementation's,")
        lines.append("per input size (above 1: the chosen one is faster).")
        lines.append("")
        lines.append("| Case | over | " + " | ".join(SIZES) + " |")
        lines.append("|---|---|" + "---|" * len(SIZES))
        for case in sorted(cases):
            for other in others:
                if other not in cases[case]:
                    continue
                lines.append(f"| {case} | {other} | " + " | ".join(
                    fmt(ratio(mbs.get(f"{case}/fast/{s}"), mbs.get(f"{case}/{other}/{s}")))
                    for s in SIZES) + " |")
        lines.append("")
    lines.append("## Targets")
    lines.append("")
    lines.append("| Target | at least | 1 MiB fast | 1 MiB module | 16 MiB fast | 16 MiB module "
                 "| 64 MiB fast | 64 MiB module | met (fast, 1 MiB) |")
    lines.append("|---|---|---|---|---|---|---|---|---|")
    for label, case, against, least in TARGETS:
        row = [label, fmt(least)]
        for size in ("1MiB", "16MiB", "64MiB"):
            base = mbs.get(f"memcpy/{size}") if against == "memcpy" else mbs.get(f"{case}/{against}/{size}")
            for variant in ("fast", "module"):
                row.append(fmt(ratio(mbs.get(f"{case}/{variant}/{size}"), base)))
        fast1 = ratio(mbs.get(f"{case}/fast/1MiB"),
                      mbs.get("memcpy/1MiB") if against == "memcpy" else mbs.get(f"{case}/{against}/1MiB"))
        row.append("-" if fast1 is None else ("yes" if fast1 >= least else "no"))
        lines.append("| " + " | ".join(row) + " |")
    lines.append("")
    lines.append("Large inputs: each decoder at 16 MiB against itself at 1 MiB (module and fast")
    lines.append("passes), beside memcpy's own ratio.")
    lines.append("")
    lines.append("| Decoder | module 16 MiB | module 16/1 | fast 16/1 | memcpy 16/1 | at least | met (module) |")
    lines.append("|---|---|---|---|---|---|---|")
    memcpy_large = ratio(mbs.get("memcpy/16MiB"), mbs.get("memcpy/1MiB"))
    for label, case, least in LARGE:
        module16 = mbs.get(f"{case}/module/16MiB")
        rm = ratio(module16, mbs.get(f"{case}/module/1MiB"))
        rf = ratio(mbs.get(f"{case}/fast/16MiB"), mbs.get(f"{case}/fast/1MiB"))
        met = "-" if least is None or rm is None else ("yes" if rm >= least else "no")
        lines.append(f"| {label} | {fmt(module16)} | {fmt(rm)} | {fmt(rf)} | {fmt(memcpy_large)} | "
                     f"{fmt(least)} | {met} |")
    lines.append("")
    lines.append("Small inputs: the time of one 64-byte call through the module, and of the host")
    lines.append("calls alone, over the time of the plain passes alone on the same input (at most 2).")
    lines.append("")
    lines.append("| Case | module / plain | host / plain | (module - host) / plain |")
    lines.append("|---|---|---|---|")
    for case in sorted(cases):
        plain = seconds.get(f"{case}/plain/64B")
        module = seconds.get(f"{case}/module/64B")
        host = seconds.get(f"{case}/host/64B")
        frame = None if (module is None or host is None) else module - host
        lines.append(f"| {case} | {fmt(ratio(module, plain))} | {fmt(ratio(host, plain))} | "
                     f"{fmt(ratio(frame, plain))} |")
    lines.append("")
    if pairs:
        lines.append(pairs_table(*pairs))
    lines.append("## All figures")
    for case in sorted(cases):
        variants = cases[case]
        peers = sorted(v for v in variants if v in PEERS)
        ours = [v for v in OURS if v in variants] + sorted(v for v in variants if v not in OURS and v not in PEERS)
        lines.append("")
        lines.append(f"### {case}")
        lines.append("")
        head = ["size"] + ours + peers + ["memcpy"] + [f"{v}/memcpy" for v in ours if v != "host"] \
            + [f"fast/{p}" for p in peers]
        lines.append("| " + " | ".join(head) + " |")
        lines.append("|" + "---|" * len(head))
        for size in SIZES:
            memcpy = mbs.get(f"memcpy/{size}")
            row = [size]
            row += [fmt(mbs.get(f"{case}/{v}/{size}")) for v in ours + peers]
            row.append(fmt(memcpy))
            row += [fmt(ratio(mbs.get(f"{case}/{v}/{size}"), memcpy)) for v in ours if v != "host"]
            row += [fmt(ratio(mbs.get(f"{case}/fast/{size}"), mbs.get(f"{case}/{p}/{size}")))
                    for p in peers]
            lines.append("| " + " | ".join(row) + " |")
    lines.append("")
    return "\n".join(lines)


def plot(mbs, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    cases = sorted(cases_of(mbs).items())
    columns = 3
    rows = (len(cases) + columns - 1) // columns
    fig, axes = plt.subplots(rows, columns, figsize=(5 * columns, 3.6 * rows + 1.2), squeeze=False)
    xs = list(range(len(SIZES)))
    styles = {"module": ("tab:blue", "-", "o"), "fast": ("tab:green", "-", "s"),
              "plain": ("tab:gray", "--", "."), "memcpy": ("black", ":", ""),
              "openssl": ("tab:purple", "-", "^"), "glib": ("tab:orange", "-", "v"),
              "gmime": ("tab:red", "-", "^"), "curl": ("tab:brown", "-", "D"),
              "ssse3": ("tab:olive", "-.", "x"), "avx2": ("tab:cyan", "-.", "+"),
              "avx512": ("tab:green", "-.", "*"),
              "neon": ("tab:pink", "-.", "x")}
    labels = {"module": "method through the module (lean host)", "fast": "fast passes alone",
              "plain": "plain passes alone", "memcpy": "memcpy", "ssse3": "SSSE3 passes alone",
              "avx2": "AVX2 passes alone", "avx512": "AVX-512 passes alone",
              "neon": "NEON passes alone"}
    # One legend for the whole figure, below the plots, so that none covers a line.
    legend = {}
    for index, (case, variants) in enumerate(cases):
        ax = axes[index // columns][index % columns]
        shown = [v for v in ("fast", "module", "plain") if v in variants]
        shown += sorted(v for v in variants if v not in OURS)
        for v in shown + ["memcpy"]:
            key = (lambda s: f"memcpy/{s}") if v == "memcpy" else (lambda s, v=v: f"{case}/{v}/{s}")
            ys = [mbs.get(key(s)) for s in SIZES]
            if all(y is None for y in ys):
                continue
            color, line, marker = styles.get(v, (None, "-", "^"))
            handle, = ax.plot([x for x, y in zip(xs, ys) if y], [y for y in ys if y],
                              label=labels.get(v, v), color=color, linestyle=line, marker=marker)
            legend.setdefault(labels.get(v, v), handle)
        ax.set_title(case, fontsize=10)
        ax.set_xticks(xs)
        ax.set_xticklabels(SIZES)
        ax.set_xlabel("input size", fontsize=8)
        ax.set_yscale("log")
        ax.set_ylabel("MB/s of input")
        ax.grid(True, which="both", alpha=0.3)
    for index in range(len(cases), rows * columns):
        axes[index // columns][index % columns].axis("off")
    fig.suptitle("velkcodecs: throughput against input size (module beside its peers)")
    fig.legend(list(legend.values()), list(legend.keys()), loc="lower center",
               ncol=min(len(legend), 8), fontsize=8, frameon=False)
    fig.text(0.5, 0.045, "From 16 MiB on the lines fall, memcpy's too: input and result no longer fit "
             "in the caches, so memory bounds them. The lean host recycles its strings, so the "
             "module follows its passes there instead of paying for fresh pages.", ha="center",
             fontsize=8, style="italic")
    fig.tight_layout(rect=(0, 0.07, 1, 0.97))
    fig.savefig(path, dpi=90)


def main():
    if len(sys.argv) not in (4, 5, 6):
        sys.exit(__doc__)
    context, mbs, seconds, counters = load(sys.argv[1])
    pairs = (load_pairs(sys.argv[4] if len(sys.argv) >= 5 else sys.argv[1]),
             load_pairs(sys.argv[5] if len(sys.argv) == 6 else None))
    with open(sys.argv[2], "w") as f:
        f.write(table(context, mbs, seconds, counters, pairs if pairs[0] else None))
        # The hand-written notes on what bounds the figures, when present.
        notes = os.path.join(os.path.dirname(os.path.abspath(__file__)), "notes.md")
        if os.path.exists(notes):
            with open(notes) as n:
                f.write("\n" + n.read())
    plot(mbs, sys.argv[3])


if __name__ == "__main__":
    main()
