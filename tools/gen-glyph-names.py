#!/usr/bin/env python3
"""Writes fonts/NameToUnicodeTable.cpp: the built-in glyph-name table.

Source: the Adobe Glyph List (glyphlist.txt of Debian's aglfn package, which
this script installs when it is missing).  The table holds the one-character
names '!' to '~' (without '['), each naming its own character, followed by
every Adobe Glyph List name that maps to a single code point.  The sans and
serif variants of the copyright, registered and trademark signs map to the
ordinary signs rather than to private-use code points.

    tools/gen-glyph-names.py [--agl FILE] [--out FILE]
"""

import argparse
import os
import sys

import genlib

SCRIPT = "tools/gen-glyph-names.py"
DEFAULT_AGL = genlib.AGL
DEFAULT_OUT = os.path.join(genlib.REPO, "fonts", "NameToUnicodeTable.cpp")

# Adobe Glyph List 2.0 gives 4200 single-code-point names, 52 of which (the
# ASCII letters) are also one-character names.
EXPECTED_AGL_SINGLE = 4200
EXPECTED_ONE_CHAR = 93
EXPECTED_ROWS = 4241

SIGN_VARIANTS = {
    "copyrightsans": 0x00A9, "copyrightserif": 0x00A9,
    "registersans": 0x00AE, "registerserif": 0x00AE,
    "trademarksans": 0x2122, "trademarkserif": 0x2122,
}


def check(label, got, want):
    if got != want:
        sys.exit("%s: expected %s, got %s" % (label, want, got))


def build_rows(agl_rows):
    check("single-code-point names in the glyph list", len(agl_rows), EXPECTED_AGL_SINGLE)
    one_char = [(c, chr(c)) for c in range(ord("!"), ord("~") + 1) if chr(c) != "["]
    check("one-character names", len(one_char), EXPECTED_ONE_CHAR)
    rows = list(one_char)
    seen = {name for _, name in one_char}
    for u, name in agl_rows:
        if name in seen:
            # The glyph list's own one-letter names agree with the character.
            if len(name) == 1 and ord(name) != u:
                sys.exit("glyph list maps %s to U+%04X" % (name, u))
            continue
        seen.add(name)
        rows.append((SIGN_VARIANTS.get(name, u), name))
    check("rows", len(rows), EXPECTED_ROWS)
    for name in SIGN_VARIANTS:
        if name not in seen:
            sys.exit("glyph list lacks %s" % name)
    return rows


def c_string(name):
    if not all(ch.isalnum() or ch in "_." or (33 <= ord(ch) <= 126) for ch in name):
        sys.exit("unexpected glyph name %r" % name)
    return '"' + name.replace("\\", "\\\\").replace('"', '\\"') + '"'


def generate(rows):
    out = []
    out += genlib.generated_header(SCRIPT, "the Adobe Glyph List")
    out.append("")
    out.append('#include "fonts/NameToUnicodeTable.h"')
    out.append("")
    out.append("// clang-format off")
    out.append("const NameToUnicodeEntry nameToUnicodeTab[%d] = {" % (len(rows) + 1))
    for u, name in rows:
        out.append("    {0x%04x, %s}," % (u, c_string(name)))
    out.append("    {0, nullptr}")
    out.append("};")
    out.append("// clang-format on")
    out.append("")
    out.append("const int nameToUnicodeTabLen = %d;" % len(rows))
    out.append("")
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--agl", default=DEFAULT_AGL)
    ap.add_argument("--out", default=DEFAULT_OUT)
    args = ap.parse_args()
    if args.agl == DEFAULT_AGL:
        genlib.ensure_package(DEFAULT_AGL, genlib.AGL_PACKAGE)
    text = generate(build_rows(genlib.read_agl_single(args.agl)))
    genlib.write_generated(args.out, text)


if __name__ == "__main__":
    main()
