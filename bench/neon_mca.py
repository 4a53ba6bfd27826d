#!/usr/bin/env python3
"""Cycles per input byte of the NEON loops and their plain counterparts, as
llvm-mca estimates them for a Neoverse N2 (llvm-mca-16; LLVM 14 has no
Neoverse model).

Usage: neon_mca.py [REPO]   (prints a markdown table)

Each codec file is compiled for aarch64 by clang++-14 at -O2, as the
deliverable is. A loop is named by its function, the label of its header
and the conditional branches taken on its common path; the script follows
that path from the header back to it (unconditional branches followed,
other conditional branches not taken), so that llvm-mca sees the
instructions of one iteration of the common case in order. The labels are
those that clang 14 gives the sources as they are: a check that each path
holds the instructions it must fails the script when they move.
"""
import os
import re
import subprocess
import sys
import tempfile

REPO = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
CPU = "neoverse-n2"

# (loop, file, function, header, taken branches, input bytes per iteration,
#  instructions the path must hold). A file is a plain codec (codecs/NAME.cpp)
# or "neon" (codecs/simd/neon.cpp, the NEON record's kernels); a function is
# the plain pass's name or, in "neon", the kernel's namespace and template.
LOOPS = [
    ("QP encode, size pass, a literal", "quoted_printable", "QuotedPrintableEncodedSize",
     ".LBB0_4", [], 1, ["ldrb"]),
    ("QP encode, size pass, 16 bytes inside a line", "neon", "quoted_printable11EncodedSize",
     ".LBB3_14", [".LBB3_12"], 16, ["tbl", "umaxv"]),
    ("QP encode, size pass, 16 bytes ending a line", "neon", "quoted_printable11EncodedSize",
     ".LBB3_14", [".LBB3_16"], 16, ["tbl", "cnt", "cmhi"]),
    ("QP encode, write pass, 16 bytes inside a line", "neon", "quoted_printable11EncodeWrite",
     ".LBB4_11", [".LBB4_11"], 16, ["tbl", "str"]),
    ("QP encode, write pass, 16 bytes ending a line", "neon", "quoted_printable11EncodeWrite",
     ".LBB4_11", [".LBB4_14", ".LBB4_11"], 16, ["tbl", "str", "cmhi"]),
    ("QP decode, size pass, an ordinary byte", "quoted_printable", "QuotedPrintableDecodedSize",
     ".LBB2_4", [".LBB2_7", ".LBB2_13"], 1, ["ldrb"]),
    ("QP decode, write pass, 64 bytes with escapes", "neon", "quoted_printable11DecodeWrite",
     ".LBB6_4", [".LBB6_10", ".LBB6_29"], 64, ["tbl"]),
]

BRANCH = re.compile(r"^(b(?:\.\w+)?|cbn?z|tbn?z)\s+(?:.*,\s*)?(\.LBB\d+_\d+)$")


def parse(path):
    funcs, current = {}, None
    for line in open(path):
        m = re.match(r"^(_Z\w+):", line)
        if m:
            current = m.group(1)
            funcs[current] = []
            continue
        if current is None:
            continue
        text = line.split("//")[0].strip()
        if not text:
            continue
        m = re.match(r"^(\.LBB\d+_\d+):$", text)
        if m:
            funcs[current].append(("label", m.group(1)))
        elif text.startswith(".Lfunc_end"):
            current = None
        elif not text.startswith("."):
            funcs[current].append(("insn", text))
    return funcs


def path(items, header, taken):
    at = {text: i for i, (kind, text) in enumerate(items) if kind == "label"}
    i, out = at[header] + 1, []
    while len(out) < 1000:
        kind, text = items[i]
        if kind == "label":
            if text == header:
                return out
            i += 1
            continue
        m = BRANCH.match(text)
        if m and m.group(1) == "b":
            if m.group(2) == header:
                return out
            i = at[m.group(2)] + 1
            continue
        out.append(text)
        if m and m.group(2) in taken:
            if m.group(2) == header:
                return out
            i = at[m.group(2)] + 1
            continue
        if text.startswith("ret") or text.startswith("br "):
            raise SystemExit(f"the path from {header} leaves the loop at: {text}")
        i += 1
    raise SystemExit(f"no way back to {header}")


def cycles(body, iterations=200):
    r = subprocess.run(["llvm-mca-16", "-mtriple=aarch64", f"-mcpu={CPU}",
                        f"-iterations={iterations}"], input="\n".join(body) + "\n",
                       capture_output=True, text=True, check=True)
    return int(re.search(r"Total Cycles:\s+(\d+)", r.stdout).group(1)) / iterations


def main():
    work = tempfile.mkdtemp()
    parsed = {}
    for name in sorted({loop[1] for loop in LOOPS}):
        asm = os.path.join(work, name + ".s")
        source = os.path.join(REPO, "codecs", "simd", "neon.cpp") if name == "neon" else \
            os.path.join(REPO, "codecs", name + ".cpp")
        subprocess.run(["clang++-14", "--target=aarch64-linux-gnu", "-std=c++20", "-O2",
                        "-ffreestanding", "-fno-exceptions", "-fno-rtti", "-I", REPO, "-S",
                        source, "-o", asm], check=True)
        parsed[name] = parse(asm)
    print(f"| loop | path | cycles per iteration | input bytes | cycles per byte |")
    print("|---|---|---|---|---|")
    for label, name, function, header, taken, size, must in LOOPS:
        pattern = rf"_ZN6codecs4simd12_GLOBAL__N_1\d+{function}INS1_4NeonE" if name == "neon" \
            else rf"_ZN6codecs\d+{function}E"
        symbols = [s for s in parsed[name] if re.match(pattern, s)]
        if len(symbols) != 1:
            raise SystemExit(f"no function {function} in {name}")
        body = path(parsed[name][symbols[0]], header, taken)
        for m in must:
            if not any(insn.split()[0] == m for insn in body):
                raise SystemExit(f"{label}: the path from {header} holds no {m}; the labels moved")
        c = cycles(body)
        kind = "NEON" if name == "neon" else "plain"
        print(f"| {label} | {kind} | {c:.1f} | {size} | {c / size:.2f} |")


if __name__ == "__main__":
    main()
