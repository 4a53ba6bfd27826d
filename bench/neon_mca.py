#!/usr/bin/env python3
"""Cycles per input byte of the NEON loops and their plain counterparts, as
llvm-mca estimates them for a Neoverse N2 (llvm-mca-16; LLVM 14 has no
Neoverse model).

Usage: neon_mca.py [REPO]   (prints a markdown table)

Each codec file is compiled for aarch64 by clang++-16 at -O2, as the ARM64
DLL and the arm64 dylib are. A loop is named by its function, the label of its header
and the conditional branches taken on its common path; the script follows
that path from the header back to it (unconditional branches followed,
other conditional branches not taken), so that llvm-mca sees the
instructions of one iteration of the common case in order. The labels are
those that clang 16 gives the sources as they are: a check that each path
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
# or "neon" (codecs/simd/isa/neon.cpp, the NEON implementation's kernels); a function is
# the plain pass's mangled namespace and name (codecs::base64::EncodeWrite
# is base6411EncodeWrite) or, in "neon", the kernel's mangled namespaces and
# name (a template on Neon, or a function of base64::neon).
LOOPS = [
    ("Base64 encode, any line width", "base64", "base6411EncodeWrite", ".LBB1_2",
     [".LBB1_7", ".LBB1_12", ".LBB1_2"], 3, ["strb"]),
    ("Base64 encode, no line breaks", "neon", "base644neon11EncodeWrite", ".LBB0_8",
     [".LBB0_8"], 48, ["ld3", "st4"]),
    ("Base64 encode, lines of 76", "neon", "base644neon11EncodeWrite", ".LBB0_4", [".LBB0_4"],
     57, ["ld3", "st4", "strh"]),
    ("Base64 decode, size pass", "base64", "base6411DecodedSize", ".LBB2_2", [".LBB2_2"], 1,
     ["ldrb"]),
    ("Base64 decode, size pass, lines of 76", "neon", "base644neon11DecodedSize", ".LBB1_2",
     [".LBB1_2"], 78, ["tbl", "uminv", "ldrb"]),
    ("Base64 decode, size pass, 64 alphabet characters", "neon", "base644neon11DecodedSize",
     ".LBB1_13", [".LBB1_13"], 64, ["tbl", "uminv"]),
    ("Base64 decode, size pass, 64 bytes with other bytes", "neon", "base644neon11DecodedSize",
     ".LBB1_20", [".LBB1_20"], 64, ["tbl", "umaxv"]),
    ("Base64 decode, write pass", "base64", "base6411DecodeWrite", ".LBB3_8", [], 4, ["strb"]),
    ("Base64 decode, write pass, no line breaks", "neon", "base644neon11DecodeWrite", ".LBB2_27", [".LBB2_27"], 64, ["ld4", "st3"]),
    ("Base64 decode, write pass, lines of 76", "neon", "base644neon11DecodeWrite", ".LBB2_11", [".LBB2_11"], 78, ["ld4", "st3"]),
    ("Base64 decode, write pass, any text (checked)", "neon", "base644neon11DecodeWrite",
     ".LBB2_68", [".LBB2_68"], 64, ["ld4", "uminv", "st3"]),
    ("URL encode, size pass", "url_component", "url_component11EncodedSize", ".LBB0_5", [".LBB0_5"],
     2, ["ldrb"]),
    ("URL encode, size pass", "neon", "url_component11EncodedSize", ".LBB7_3", [".LBB7_3"], 64,
     ["tbl"]),
    ("URL encode, write pass, a literal", "url_component", "url_component11EncodeWrite", ".LBB1_4",
     [], 1, ["strb"]),
    ("URL encode, write pass, an escape", "url_component", "url_component11EncodeWrite", ".LBB1_4",
     [".LBB1_2"], 1, ["strb"]),
    ("URL encode, write pass, 16 bytes with escapes", "neon", "url_component11EncodeWrite",
     ".LBB8_3", [".LBB8_3"], 16, ["tbl"]),
    ("URL decode, size pass", "url_component", "url_component11DecodedSize", ".LBB2_2", [".LBB2_2"],
     1, ["ldrb"]),
    ("URL decode, size pass", "neon", "url_component11DecodedSize", ".LBB9_4", [".LBB9_2"], 64,
     ["cmeq"]),
    ("URL decode, write pass, a literal", "url_component", "url_component11DecodeWrite", ".LBB3_4",
     [".LBB3_2"], 1, ["strb"]),
    ("URL decode, write pass, 64 bytes with escapes", "neon", "url_component11DecodeWrite",
     ".LBB10_3", [".LBB10_5", ".LBB10_8", ".LBB10_3"], 64, ["tbl"]),
    ("QP encode, size pass, a literal", "quoted_printable", "quoted_printable11EncodedSize",
     ".LBB0_4", [], 1, ["ldrb"]),
    ("QP encode, size pass, 16 bytes inside a line", "neon", "quoted_printable11EncodedSize",
     ".LBB3_11", [".LBB3_9"], 16, ["tbl", "umaxv"]),
    ("QP encode, size pass, 16 bytes ending a line", "neon", "quoted_printable11EncodedSize",
     ".LBB3_11", [".LBB3_13"], 16, ["tbl", "cnt", "cmhi"]),
    ("QP encode, write pass, 16 bytes inside a line", "neon", "quoted_printable11EncodeWrite",
     ".LBB4_11", [".LBB4_11"], 16, ["tbl", "str"]),
    ("QP encode, write pass, 16 bytes ending a line", "neon", "quoted_printable11EncodeWrite",
     ".LBB4_11", [".LBB4_14", ".LBB4_11"], 16, ["tbl", "str", "cmhi"]),
    ("QP decode, size pass, an ordinary byte", "quoted_printable", "quoted_printable11DecodedSize",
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


COMPARE = re.compile(r"^(cmp|cmn|tst)\s+([wx])(\d+|sp|zr),\s*(.*)$")
REGISTER = re.compile(r"\b[wx](\d+)\b")


def without_zero_writes(body):
    """The body with each compare and test (an alias that writes the zero
    register) written as the flag-setting instruction that writes a register
    the body does not otherwise touch. llvm-mca 16 does not treat the zero
    register as a constant: every later reader of it (csel ..., xzr; str
    wzr) would wait for the last compare."""
    used = {int(n) for insn in body for n in REGISTER.findall(insn)}
    spare = next((r for r in range(9, 29) if r not in used and r != 18), None)
    out = []
    for insn in body:
        m = COMPARE.match(insn)
        if m:
            if spare is None:
                raise SystemExit(f"no register left to write the compares to in: {body}")
            op = {"cmp": "subs", "cmn": "adds", "tst": "ands"}[m.group(1)]
            insn = f"{op}\t{m.group(2)}{spare}, {m.group(2)}{m.group(3)}, {m.group(4)}"
        out.append(insn)
    return out


def cycles(body, iterations=200):
    r = subprocess.run(["llvm-mca-16", "-mtriple=aarch64", f"-mcpu={CPU}",
                        f"-iterations={iterations}"],
                       input="\n".join(without_zero_writes(body)) + "\n",
                       capture_output=True, text=True, check=True)
    return int(re.search(r"Total Cycles:\s+(\d+)", r.stdout).group(1)) / iterations


def main():
    work = tempfile.mkdtemp()
    parsed = {}
    for name in sorted({loop[1] for loop in LOOPS}):
        asm = os.path.join(work, name + ".s")
        source = os.path.join(REPO, "codecs", "simd", "isa", "neon.cpp") if name == "neon" else \
            os.path.join(REPO, "codecs", name + ".cpp")
        subprocess.run(["clang++-16", "--target=aarch64-linux-gnu", "-std=c++20", "-O2",
                        "-ffreestanding", "-fno-exceptions", "-fno-rtti", "-I", REPO, "-S",
                        source, "-o", asm], check=True)
        parsed[name] = parse(asm)
    print(f"| loop | path | cycles per iteration | input bytes | cycles per byte |")
    print("|---|---|---|---|---|")
    for label, name, function, header, taken, size, must in LOOPS:
        pattern = rf"_ZN6codecs4simd12_GLOBAL__N_1\d+{function}(INS1_4NeonE|E)" if name == "neon" \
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
