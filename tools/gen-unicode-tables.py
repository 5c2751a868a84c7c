#!/usr/bin/env python3
"""Writes fonts/UnicodeTypeTable.cpp: the bidi class, case folding and bracket
tables of the Basic Multilingual Plane, with the functions that read them.

Source: the Unicode Character Database of Debian's unicode-data package
(extracted/DerivedBidiClass.txt, CaseFolding.txt, BidiBrackets.txt), which
this script installs when it is missing.

    tools/gen-unicode-tables.py [--ucd DIR] [--out FILE]
"""

import argparse
import os
import re
import sys

import genlib

SCRIPT = "tools/gen-unicode-tables.py"
DEFAULT_UCD = "/usr/share/unicode"
DEFAULT_OUT = os.path.join(genlib.REPO, "fonts", "UnicodeTypeTable.cpp")

# Bidi_Class (long or short alias) -> the one-character class of the tables.
BIDI_TO_CLASS = {
    "L": "L", "Left_To_Right": "L",
    "LRE": "L", "Left_To_Right_Embedding": "L",
    "LRO": "L", "Left_To_Right_Override": "L",
    "LRI": "L", "Left_To_Right_Isolate": "L",
    "R": "R", "Right_To_Left": "R",
    "AL": "R", "Arabic_Letter": "R",
    "RLE": "R", "Right_To_Left_Embedding": "R",
    "RLO": "R", "Right_To_Left_Override": "R",
    "RLI": "R", "Right_To_Left_Isolate": "R",
    "EN": "#", "European_Number": "#",
    "AN": "#", "Arabic_Number": "#",
    "ES": ".", "European_Separator": ".",
    "ET": ".", "European_Terminator": ".",
    "CS": ".", "Common_Separator": ".",
    "NSM": "M", "Nonspacing_Mark": "M",
}
# Every other class (B, S, WS, ON, BN, PDF, FSI, PDI) is neutral.

# The page layout the text layer was tuned against.  A newer Unicode version
# may move a few pages; the script reports such drift and refuses to write.
EXPECTED_TYPE_PAGES = {
    "N": [0x25, 0x27, 0x29, 0x2A, 0x2B, 0x2E, 0x2F],
    "R": [0xFC],
    "X": [0x00] + list(range(0x02, 0x11)) + [0x13, 0x14] + list(range(0x16, 0x1E))
         + list(range(0x1F, 0x25)) + [0x26, 0x2C, 0x2D] + list(range(0x30, 0x34))
         + [0x4D, 0xA4] + list(range(0xA6, 0xAC)) + [0xFB, 0xFD, 0xFE, 0xFF],
}
EXPECTED_L_PAGES = 197
EXPECTED_CASE_PAGES = [0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x10, 0x13, 0x1C, 0x1E, 0x1F,
                       0x21, 0x24, 0x2C, 0xA6, 0xA7, 0xAB, 0xFB, 0xFF]
EXPECTED_BRACKET_PAGES = [0x00, 0x0F, 0x16, 0x20, 0x23, 0x27, 0x29, 0x2E, 0x30, 0xFE, 0xFF]
EXPECTED_BRACKETS = 128

# Where the Unicode Character Database that Debian ships differs from the
# layout above, by version.  15.0 leaves unassigned code points of pages 2B,
# 2E and 2F at their default L, and lacks the simple folding of U+FB05 added
# in 15.1.
KNOWN_DRIFT = {
    "15.0.0": {"mixed": [0x2B, 0x2E, 0x2F], "no case": [0xFB]},
}


def parse_range(field):
    field = field.strip()
    if ".." in field:
        a, b = field.split("..")
        return int(a, 16), int(b, 16)
    return int(field, 16), int(field, 16)


def read_bidi_classes(path):
    classes = ["L"] * 0x10000
    missing = []
    explicit = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"#\s*@missing:\s*([0-9A-Fa-f.]+)\s*;\s*(\w+)", line)
            if m:
                missing.append((parse_range(m.group(1)), m.group(2)))
                continue
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            rng, cls = [x.strip() for x in line.split(";")[:2]]
            explicit.append((parse_range(rng), cls))
    # Defaults for unassigned code points first, then the listed values.
    for (lo, hi), cls in missing + explicit:
        for c in range(lo, min(hi, 0xFFFF) + 1):
            classes[c] = BIDI_TO_CLASS.get(cls, "N")
    return classes


def read_case_folding(path):
    lower = list(range(0x10000))
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            code, status, mapping = [x.strip() for x in line.split(";")[:3]]
            if status not in ("C", "S"):
                continue
            c = int(code, 16)
            if c <= 0xFFFF:
                lower[c] = int(mapping, 16)
    return lower


def read_brackets(path):
    brackets = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            code, pair, kind = [x.strip() for x in line.split(";")[:3]]
            c = int(code, 16)
            if c > 0xFFFF:
                continue
            value = int(pair, 16)
            if kind == "o":
                value |= 0x80000000
            brackets[c] = value
    return brackets


def check(label, got, want):
    if got != want:
        sys.exit("%s: expected %s, got %s" % (label, want, got))


def hexlist(pages):
    return ["%02X" % p for p in pages]


def ucd_version(path):
    with open(path, encoding="utf-8") as f:
        m = re.match(r"#\s*DerivedBidiClass-([0-9.]+)\.txt", f.readline())
    return m.group(1) if m else "unknown"


def expected_pages(version):
    drift = KNOWN_DRIFT.get(version, {})
    mixed = drift.get("mixed", [])
    types = {k: [p for p in v if p not in mixed] for k, v in EXPECTED_TYPE_PAGES.items()}
    types["X"] = sorted(types["X"] + mixed)
    case = [p for p in EXPECTED_CASE_PAGES if p not in drift.get("no case", [])]
    return types, case


def build_type_pages(classes, expected):
    pages = []
    for p in range(256):
        vec = "".join(classes[p * 256:(p + 1) * 256])
        kinds = set(vec)
        pages.append((kinds.pop(), None) if len(kinds) == 1 else ("X", vec))
    for kind in ("N", "R", "X"):
        got = [p for p in range(256) if pages[p][0] == kind]
        check("pages of type %s" % kind, hexlist(got), hexlist(expected[kind]))
    check("pages of type L", sum(1 for t, _ in pages if t == "L"), EXPECTED_L_PAGES)
    return pages


def emit_u32_page(out, name, values):
    out.append("static const unsigned int %s[256] = {" % name)
    for i in range(0, 256, 8):
        out.append("    " + ", ".join("0x%08x" % v for v in values[i:i + 8]) + ",")
    out.append("};")
    out.append("")


def emit_page_index(out, type_name, table, names):
    out.append("static const %s *const %s[256] = {" % (type_name, table))
    for i in range(0, 256, 4):
        out.append("    " + ", ".join(names.get(p, "nullptr") for p in range(i, i + 4)) + ",")
    out.append("};")
    out.append("")


def generate(ucd):
    bidi_path = os.path.join(ucd, "extracted", "DerivedBidiClass.txt")
    version = ucd_version(bidi_path)
    expected_types, expected_case = expected_pages(version)
    classes = read_bidi_classes(bidi_path)
    lower = read_case_folding(os.path.join(ucd, "CaseFolding.txt"))
    brackets = read_brackets(os.path.join(ucd, "BidiBrackets.txt"))

    type_pages = build_type_pages(classes, expected_types)
    case_pages = [p for p in range(256)
                  if any(lower[c] != c for c in range(p * 256, (p + 1) * 256))]
    check("case pages", hexlist(case_pages), hexlist(expected_case))
    check("bracket code points", len(brackets), EXPECTED_BRACKETS)
    bracket_pages = sorted({c >> 8 for c in brackets})
    check("bracket pages", hexlist(bracket_pages), hexlist(EXPECTED_BRACKET_PAGES))
    for c, v in brackets.items():
        partner = v & 0x7FFFFFFF
        if brackets.get(partner, 0) & 0x7FFFFFFF != c or (brackets[partner] ^ v) >> 31 != 1:
            sys.exit("bracket U+%04X has no matching partner" % c)

    out = []
    out += genlib.generated_header(SCRIPT, "the Unicode Character Database")
    out.append("// Bidi classes, simple case folding and paired brackets of the BMP (Unicode %s)."
               % version)
    out.append("")
    out.append('#include "fonts/UnicodeTypeTable.h"')
    out.append("")
    out.append("namespace {")
    out.append("")
    out.append("struct UnicodeTypeTableEntry {")
    out.append("    const char *vector;  // 256 classes when type is 'X', else null")
    out.append("    char type;")
    out.append("};")
    out.append("")
    out.append("// clang-format off")
    for p, (t, vec) in enumerate(type_pages):
        if t != "X":
            continue
        out.append("static const char typeTab%02X[257] =" % p)
        for i in range(0, 256, 64):
            out.append('    "%s"%s' % (vec[i:i + 64], ";" if i == 192 else ""))
    out.append("")
    out.append("static const UnicodeTypeTableEntry typeTable[256] = {")
    for p, (t, vec) in enumerate(type_pages):
        if t == "X":
            out.append("    {typeTab%02X, 'X'}," % p)
        else:
            out.append("    {nullptr, '%s'}," % t)
    out.append("};")
    out.append("")
    case_names = {}
    for p in case_pages:
        case_names[p] = "caseTab%02X" % p
        emit_u32_page(out, case_names[p], lower[p * 256:(p + 1) * 256])
    emit_page_index(out, "unsigned int", "caseTable", case_names)
    bracket_names = {}
    for p in bracket_pages:
        bracket_names[p] = "bracketTab%02X" % p
        emit_u32_page(out, bracket_names[p],
                      [brackets.get(c, 0) for c in range(p * 256, (p + 1) * 256)])
    emit_page_index(out, "unsigned int", "bracketTable", bracket_names)
    out.append("// clang-format on")
    out.append("")
    out.append(FUNCTIONS)
    return "\n".join(out)


FUNCTIONS = r"""// Callers test c <= 0xFFFF first: code points beyond the BMP have no class.
inline char getType(unsigned int c) {
    const UnicodeTypeTableEntry &e = typeTable[c >> 8];
    return e.type == 'X' ? e.vector[c & 0xff] : e.type;
}

}  // namespace

int unicodeTypeL(unsigned int c) {
    return c <= 0xffff && getType(c) == 'L';
}

int unicodeTypeR(unsigned int c) {
    return c <= 0xffff && getType(c) == 'R';
}

int unicodeTypeCombiningMark(unsigned int c) {
    return c <= 0xffff && getType(c) == 'M';
}

int unicodeTypeDigit(unsigned int c) {
    return c <= 0xffff && getType(c) == '#';
}

int unicodeTypeNumSep(unsigned int c) {
    return c <= 0xffff && getType(c) == '.';
}

int unicodeTypeNum(unsigned int c) {
    if (c > 0xffff) {
        return 0;
    }
    char t = getType(c);
    return t == '#' || t == '.';
}

int unicodeTypeAlphaNum(unsigned int c) {
    if (c > 0xffff) {
        return 0;
    }
    char t = getType(c);
    return t == 'L' || t == 'R' || t == '#' || t == '.';
}

int unicodeTypeWord(unsigned int c) {
    if (c > 0xffff) {
        return 0;
    }
    char t = getType(c);
    return t == 'L' || t == 'R' || t == '#' || t == 'M';
}

unsigned int unicodeToLower(unsigned int c) {
    if (c > 0xffff) {
        return c;
    }
    const unsigned int *page = caseTable[c >> 8];
    return page ? page[c & 0xff] : c;
}

int unicodeBracketInfo(unsigned int c, int *isOpen, unsigned int *partner) {
    if (c > 0xffff) {
        return 0;
    }
    const unsigned int *page = bracketTable[c >> 8];
    if (!page || !page[c & 0xff]) {
        return 0;
    }
    unsigned int entry = page[c & 0xff];
    *isOpen = (int)(entry >> 31);
    *partner = entry & 0x7fffffff;
    return 1;
}
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--ucd", default=DEFAULT_UCD)
    ap.add_argument("--out", default=DEFAULT_OUT)
    args = ap.parse_args()
    if args.ucd == DEFAULT_UCD:
        for name in ("extracted/DerivedBidiClass.txt", "CaseFolding.txt", "BidiBrackets.txt"):
            genlib.ensure_package(os.path.join(DEFAULT_UCD, name), "unicode-data")
    text = generate(args.ucd)
    genlib.write_generated(args.out, text)


if __name__ == "__main__":
    main()
