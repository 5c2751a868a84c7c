#!/usr/bin/env python3
"""Writes interactive/BarcodeTables.cpp: the symbol tables of the form-field barcodes.

Tables:
- Code 39: the wide/narrow patterns of its 44 characters (the published
  symbology table, written out below);
- Code 128: the bar/space widths of its 107 symbols (likewise);
- PDF417: the text compaction sub-mode values (written out below), the
  Reed-Solomon generator coefficients of the error-correction levels 0 to 8
  (computed over GF(929) from the generator 3), and the bar/space widths of
  the 929 codewords in the clusters 0, 3 and 6, read from the symbols that the
  npm package bwip-js draws for chosen codewords.
Every table is checked against the Debian package zint: each Code 39 and
Code 128 symbol in single-character symbols, and PDF417 symbols of digits,
text and bytes read back through the tables (every codeword pattern of every
cluster found, row indicators, error correction and text compaction).

    tools/gen-barcode-tables.py [--out FILE] [--node-modules DIR]

bwip-js is looked up in DIR (default build/oracles/node_modules, where .ci/run
installs the test oracles).
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys

import genlib

SCRIPT = "tools/gen-barcode-tables.py"
DEFAULT_OUT = os.path.join(genlib.REPO, "interactive", "BarcodeTables.cpp")
DEFAULT_NODE_MODULES = os.path.join(genlib.REPO, "build", "oracles", "node_modules")
ZINT = "/usr/bin/zint"

# Code 39: nine elements (bar, space, ..., bar), 1 = wide.
CODE39 = {
    "0": "000110100", "1": "100100001", "2": "001100001", "3": "101100000",
    "4": "000110001", "5": "100110000", "6": "001110000", "7": "000100101",
    "8": "100100100", "9": "001100100", "A": "100001001", "B": "001001001",
    "C": "101001000", "D": "000011001", "E": "100011000", "F": "001011000",
    "G": "000001101", "H": "100001100", "I": "001001100", "J": "000011100",
    "K": "100000011", "L": "001000011", "M": "101000010", "N": "000010011",
    "O": "100010010", "P": "001010010", "Q": "000000111", "R": "100000110",
    "S": "001000110", "T": "000010110", "U": "110000001", "V": "011000001",
    "W": "111000000", "X": "010010001", "Y": "110010000", "Z": "011010000",
    "-": "010000101", ".": "110000100", " ": "011000100", "*": "010010100",
    "$": "010101000", "/": "010100010", "+": "010001010", "%": "000101010",
}

# Code 128: bar, space, bar, space, bar, space widths of the values 0 to 106
# (the stop symbol's closing 2-module bar is not part of its entry).
CODE128 = (
    "212222 222122 222221 121223 121322 131222 122213 122312 132212 221213 "
    "221312 231212 112232 122132 122231 113222 123122 123221 223211 221132 "
    "221231 213212 223112 312131 311222 321122 321221 312212 322112 322211 "
    "212123 212321 232121 111323 131123 131321 112313 132113 132311 211313 "
    "231113 231311 112133 112331 132131 113123 113321 133121 313121 211331 "
    "231131 213113 213311 213131 311123 311321 331121 312113 312311 332111 "
    "314111 221411 431111 111224 111422 121124 121421 141122 141221 112214 "
    "112412 122114 122411 142112 142211 241211 221114 413111 241112 134111 "
    "111242 121142 121241 114212 124112 124211 411212 421112 421211 212141 "
    "214121 412121 111143 111341 131141 114113 114311 411113 411311 113141 "
    "114131 311141 411131 211412 211214 211232 233111").split()

# PDF417 text compaction: the characters of the Alpha, Lower, Mixed and
# Punctuation sub-modes by value (None: a switch or no character).
CR, HT, LF = "\r", "\t", "\n"
TEXT_SUBMODES = [
    list("ABCDEFGHIJKLMNOPQRSTUVWXYZ ") + [None] * 3,
    list("abcdefghijklmnopqrstuvwxyz ") + [None] * 3,
    list("0123456789&") + [CR, HT] + list(",:#-.$/+%*=^") + [None, " "] + [None] * 3,
    list(";<>@[\\]_`~!") + [CR, HT] + list(",:") + [LF] + list("-.$/\"|*()?{}'") + [None],
]
NO_VALUE = 30

PDF417_START = "81111113"
PDF417_STOP = "711311121"


def fail(msg):
    sys.exit("gen-barcode-tables: " + msg)


def runs(bits):
    """The run lengths of a 0/1 string that starts with a 1 (a bar)."""
    out = []
    for i, b in enumerate(bits):
        if i == 0 or b != bits[i - 1]:
            out.append(0)
        out[-1] += 1
    return out


def zint_rows(args):
    """The module rows of a zint symbol, as 0/1 strings."""
    out = subprocess.run([ZINT, "--dump"] + args, capture_output=True, text=True)
    if out.returncode != 0:
        fail("zint %s failed: %s" % (" ".join(args), out.stderr.strip()))
    rows = []
    for line in out.stdout.splitlines():
        line = line.strip()
        if not line:
            continue
        rows.append("".join(bin(int(h, 16))[2:].zfill(4) for h in line.replace(" ", "")))
    return rows


# -- Code 39 and Code 128 ----------------------------------------------------

def check_code39():
    """Each character alone between start and stop: its nine elements, wide
    being zint's two modules."""
    for ch, pattern in sorted(CODE39.items()):
        if ch == "*":
            continue
        row = zint_rows(["-b", "CODE39", "--notext", "-d", ch])[0].rstrip("0")
        widths = runs(row)
        want = []
        for c in "*" + ch + "*":
            want += [2 if e == "1" else 1 for e in CODE39[c]] + [1]
        if widths != want[:-1]:
            fail("Code 39 '%s': zint draws %s" % (ch, widths))


def code128_symbols(row):
    """The symbol widths of a zint Code 128 row: groups of six elements, the
    last group the stop symbol with its closing bar."""
    widths = runs(row.rstrip("0"))
    if len(widths) % 6 != 1:
        fail("Code 128 row of %d elements" % len(widths))
    return ["".join(map(str, widths[i:i + 6])) for i in range(0, len(widths) - 1, 6)], widths[-1]


def check_code128():
    """Every symbol value in zint's symbols: data symbols of code set B, the
    check symbol made to take each value, the three start symbols and the stop."""
    index = {p: v for v, p in enumerate(CODE128)}
    if len(index) != 107 or any(sum(map(int, p)) != 11 for p in CODE128):
        fail("Code 128 table: patterns not distinct or not 11 modules wide")
    seen = set()
    datas = [chr(32 + v) for v in range(95) if not chr(32 + v).isdigit()]
    # Start B (104), spaces (0) and one more symbol v at position p: the check
    # symbol (104 + p v) mod 103 walks through every value.
    for p in (2, 3, 4):
        datas += [" " * (p - 1) + chr(32 + v) for v in range(95) if not chr(32 + v).isdigit()]
    for data, extra in [(d, []) for d in datas] + [("1234", []), ("\\x01A", ["--esc"])]:
        symbols, last_bar = code128_symbols(zint_rows(["-b", "CODE128", "--notext"] + extra +
                                                      ["-d", data])[0])
        try:
            values = [index[s] for s in symbols]
        except KeyError as e:
            fail("Code 128 %r: zint draws a symbol missing from the table: %s" % (data, e))
        if values[-1] != 106 or last_bar != 2:
            fail("Code 128 %r: no stop symbol" % data)
        check = (values[0] + sum(i * v for i, v in enumerate(values[1:-2], 1))) % 103
        if check != values[-2]:
            fail("Code 128 %r: check symbol %d, the table makes %d" % (data, values[-2], check))
        if values[0] == 104 and all(c.isdigit() is False for c in data) and not extra:
            if values[1:-2] != [ord(c) - 32 for c in data]:
                fail("Code 128 %r: zint's code set B symbols are %s" % (data, values[1:-2]))
        seen.update(values)
    if len(seen) != 107:
        fail("Code 128: values never seen in zint's symbols: %s" %
             sorted(set(range(107)) - seen))


# -- PDF417 ------------------------------------------------------------------

def gf_mul(a, b):
    return a * b % 929


def ec_coefficients(level):
    """The coefficients a0 .. a(k-1) of the generator polynomial
    (x - 3)(x - 3^2)...(x - 3^k), leading 1 left out, lowest degree first."""
    k = 2 << level
    poly = [1]  # highest degree first
    root = 1
    for _ in range(k):
        root = gf_mul(root, 3)
        nxt = poly + [0]
        for i in range(len(poly)):
            nxt[i + 1] = (nxt[i + 1] - gf_mul(root, poly[i])) % 929
        poly = nxt
    return list(reversed(poly[1:]))


def ec_codewords(data, level):
    """The correction codewords of `data` at `level`, in symbol order."""
    a = ec_coefficients(level)
    k = len(a)
    e = [0] * k
    for d in data:
        t1 = (d + e[k - 1]) % 929
        for j in range(k - 1, 0, -1):
            e[j] = (e[j - 1] + 929 - gf_mul(t1, a[j])) % 929
        e[0] = (929 - gf_mul(t1, a[0])) % 929
    return [(929 - x) % 929 for x in reversed(e)]


def pattern_of(bits):
    widths = runs(bits)
    if len(widths) != 8 or bits[0] != "1" or len(bits) != 17:
        return None
    return "".join(map(str, widths))


def split_pdf417_row(row, columns):
    """The 8-width patterns of a PDF417 row: start, left indicator, data
    columns, right indicator, then the stop pattern's widths."""
    need = 17 * (columns + 4) + 1
    if len(row) < need:
        fail("PDF417 row of %d modules, %d expected" % (len(row), need))
    cells = [pattern_of(row[17 * i:17 * i + 17]) for i in range(columns + 3)]
    return cells, "".join(map(str, runs(row[17 * (columns + 3):need])))


def bwip_codeword_symbols(node_modules, lists, columns):
    """bwip-js symbols of raw codeword lists (data codewords after the length
    descriptor), error-correction level 0, as lists of module rows."""
    js = ("const bwipjs = require(%s);\n"
          "const lists = JSON.parse(require('fs').readFileSync(0, 'utf8'));\n"
          "const out = [];\n"
          "for (const l of lists) {\n"
          "  const t = l.map(v => '^' + String(v).padStart(3, '0')).join('');\n"
          "  const r = bwipjs.raw('pdf417', t, 'raw eclevel=0 rowmult=1 columns=%d')[0];\n"
          "  const rows = [];\n"
          "  for (let y = 0; y < r.pixy; y++) rows.push(r.pixs.slice(y * r.pixx, (y + 1) * r.pixx).join(''));\n"
          "  out.push(rows);\n"
          "}\n"
          "console.log(JSON.stringify(out));\n") % (
              json.dumps(os.path.join(node_modules, "bwip-js")), columns)
    out = subprocess.run(["node", "-e", js], input=json.dumps(lists), capture_output=True,
                         text=True)
    if out.returncode != 0:
        fail("bwip-js failed: " + out.stderr.strip()[-500:])
    return json.loads(out.stdout)


def read_pdf417_patterns(node_modules):
    """patterns[cluster][codeword] from bwip-js symbols of every codeword.
    Each list of 30-codeword rows puts codeword v of block b into row
    (b + v div 30) ... so three lists, shifted by one row, cover the three
    clusters."""
    columns = 30
    patterns = [[None] * 929 for _ in range(3)]
    values = list(range(929))
    lists = []
    for shift in range(3):
        # A row of filler before the values moves each value to the next cluster.
        lists.append([900] * (columns * shift + columns - 1) + values[:450])
        lists.append([900] * (columns * shift + columns - 1) + values[450:])
    symbols = bwip_codeword_symbols(node_modules, lists, columns)
    for l, rows in zip(lists, symbols):
        slots = []
        for r, row in enumerate(rows):
            cells, stop = split_pdf417_row(row, columns)
            if cells[0] != PDF417_START or stop != PDF417_STOP:
                fail("bwip-js row without the start and stop patterns")
            slots += [(r % 3, c) for c in cells[2:2 + columns]]
        # Slot 0 is the length descriptor; the list follows it.
        for (cluster, pattern), v in zip(slots[1:], l):
            if pattern is None:
                fail("bwip-js draws a codeword that is not 4 bars and 4 spaces")
            old = patterns[cluster][v]
            if old is not None and old != pattern:
                fail("bwip-js draws codeword %d of cluster %d two ways" % (v, 3 * cluster))
            patterns[cluster][v] = pattern
    for cluster in range(3):
        missing = [v for v in range(929) if patterns[cluster][v] is None]
        if missing:
            fail("no pattern for codewords %s of cluster %d" % (missing[:10], 3 * cluster))
        if len(set(patterns[cluster])) != 929:
            fail("cluster %d patterns are not distinct" % (3 * cluster))
        for p in patterns[cluster]:
            w = list(map(int, p))
            if sum(w) != 17 or (w[0] - w[2] + w[4] - w[6] + 9) % 9 != 3 * cluster:
                fail("pattern %s does not belong to cluster %d" % (p, 3 * cluster))
    return patterns


def text_values():
    table = [[NO_VALUE] * 4 for _ in range(128)]
    for mode, chars in enumerate(TEXT_SUBMODES):
        for value, ch in enumerate(chars):
            if ch is not None:
                table[ord(ch)][mode] = value
    return table


def decode_text(codewords):
    """The characters of text compaction codewords, through TEXT_SUBMODES."""
    subs = []
    for cw in codewords:
        subs += [cw // 30, cw % 30]
    out = []
    mode, shift = 0, None
    switches = [{27: 1, 28: 2}, {28: 2}, {25: 3, 27: 1, 28: 0}, {}]
    for v in subs:
        cur = shift if shift is not None else mode
        shift = None
        ch = TEXT_SUBMODES[cur][v]
        if ch is not None:
            out.append(ch)
        elif v == 29 and cur == 3:
            mode = 0
        elif v == 29:
            shift = 3
        elif cur == 1 and v == 27:
            shift = 0
        elif v in switches[cur]:
            mode = switches[cur][v]
    return "".join(out)


def check_pdf417(patterns, coverage_symbols):
    """zint symbols read back through the tables: every pattern found in its
    row's cluster, the row indicators, the length descriptor and the error
    correction; the text of text-compacted data; and every codeword of every
    cluster seen at least once."""
    lookup = [{p: v for v, p in enumerate(patterns[c])} for c in range(3)]
    seen = [set() for _ in range(3)]
    rng = random.Random(417)

    def read(args, columns, level):
        rows = zint_rows(["-b", "PDF417", "--cols=%d" % columns, "--secure=%d" % level] + args)
        r = len(rows)
        # zint widens a symbol that would not fit in 90 rows.
        columns = (len(rows[0]) - 1) // 17 - 4
        words = []
        for i, row in enumerate(rows):
            cells, stop = split_pdf417_row(row, columns)
            if cells[0] != PDF417_START or stop != PDF417_STOP:
                fail("zint row without the start and stop patterns")
            cluster = i % 3
            try:
                values = [lookup[cluster][p] for p in cells[1:]]
            except KeyError:
                fail("zint draws a pattern missing from cluster %d" % (3 * cluster))
            seen[cluster].update(values)
            q = 30 * (i // 3)
            left, right = [(q + (r - 1) // 3, q + columns - 1),
                           (q + 3 * level + (r - 1) % 3, q + (r - 1) // 3),
                           (q + columns - 1, q + 3 * level + (r - 1) % 3)][cluster]
            if (values[0], values[-1]) != (left, right):
                fail("zint row %d indicators %s, expected %s" %
                     (i, (values[0], values[-1]), (left, right)))
            words += values[1:-1]
        k = 2 << level
        n = words[0]
        if n != len(words) - k or ec_codewords(words[:n], level) != words[n:]:
            fail("zint symbol %s: length or error correction differs" % args)
        return words[:n]

    text = "".join(chr(c) for c in range(32, 127)) + "\r\n\tab CD ef\t1,2.3"
    for level in range(9):
        words = read(["-d", text], 10, level)
        body = words[1:]
        if body and body[0] == 900:
            body = body[1:]
        while body and body[-1] == 900:
            body.pop()
        if decode_text(body) != text:
            fail("zint's text codewords read back as %r" % decode_text(body))
    for _ in range(coverage_symbols):
        if all(len(s) == 929 for s in seen):
            break
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(13, 600)))
        read(["-d", digits], rng.randint(1, 30), rng.randint(5, 8))
    missing = sum(929 - len(s) for s in seen)
    if missing:
        fail("%d codeword patterns never appeared in zint's symbols" % missing)


# -- output ------------------------------------------------------------------

def rows_of(cells, per_row, indent="    "):
    return [indent + ", ".join(cells[i:i + per_row]) + "," for i in range(0, len(cells), per_row)]


def generate(patterns):
    out = genlib.generated_header(
        SCRIPT, "the published Code 39, Code 128 and PDF417 tables\n"
        "(PDF417 codeword patterns as bwip-js draws them), checked against zint")
    out += ["", '#include "interactive/BarcodeTables.h"', "", "// clang-format off"]

    out.append("const unsigned char code39Patterns[128][10] = {")
    for code in range(128):
        elements = CODE39.get(chr(code), "0" * 9) + "0"
        label = repr(chr(code)) if chr(code) in CODE39 else "0x%02x" % code
        out.append("    {%s},  // %s" % (", ".join(elements), label))
    out += ["};", ""]

    out.append("const unsigned char code128Patterns[107][6] = {")
    for v, p in enumerate(CODE128):
        out.append("    {%s},  // %d" % (", ".join(p), v))
    out += ["};", ""]

    out.append("const unsigned char pdf417TextValues[128][4] = {")
    for code, vals in enumerate(text_values()):
        out.append("    {%s},  // 0x%02x" % (", ".join("%2d" % v for v in vals), code))
    out += ["};", ""]

    out.append("const unsigned int pdf417CodewordPatterns[929 * 3] = {")
    for v in range(929):
        out.append("    %s,  // %d" % (", ".join("0x%s" % patterns[c][v] for c in range(3)), v))
    out += ["};", ""]

    out.append("const int pdf417ErrorCoefficients[1022] = {")
    for level in range(9):
        out.append("    // level %d" % level)
        out += rows_of(["%3d" % a for a in ec_coefficients(level)], 16)
    out += ["};", "", "// clang-format on", ""]
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=DEFAULT_OUT)
    ap.add_argument("--node-modules", default=DEFAULT_NODE_MODULES)
    ap.add_argument("--coverage-symbols", type=int, default=400,
                    help="most zint symbols drawn to see every codeword pattern")
    args = ap.parse_args()
    genlib.ensure_package(ZINT, "zint")
    if not shutil.which("node") or not os.path.isdir(os.path.join(args.node_modules, "bwip-js")):
        fail("needs node and bwip-js in %s (npm install --prefix %s bwip-js)" %
             (args.node_modules, os.path.dirname(args.node_modules)))
    if ec_coefficients(0) != [27, 917]:
        fail("level 0 coefficients %s" % ec_coefficients(0))
    check_code39()
    check_code128()
    patterns = read_pdf417_patterns(args.node_modules)
    check_pdf417(patterns, args.coverage_symbols)
    genlib.write_generated(args.out, generate(patterns))


if __name__ == "__main__":
    main()
