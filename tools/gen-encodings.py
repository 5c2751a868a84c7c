#!/usr/bin/env python3
"""Writes fonts/FontEncodingTables.cpp: the seven built-in font encodings.

Sources, each installed from Debian when missing:
- StandardEncoding, Symbol and ZapfDingbats: the codes of the Adobe core-font
  metrics files (python-matplotlib-data);
- WinAnsiEncoding and MacRomanEncoding: the cp1252 and mac_roman character
  sets of Python's codecs, named through the Adobe Glyph List (aglfn), with
  the names of the Latin core fonts preferred;
- MacExpertEncoding and ExpertEncoding: the published code tables, written
  out below.
Every table is cross-checked against python3-fonttools (StandardEncoding,
MacRoman and the CFF expert glyph set).

    tools/gen-encodings.py [--out FILE]
"""

import argparse
import codecs
import os
import sys

import genlib

SCRIPT = "tools/gen-encodings.py"
DEFAULT_OUT = os.path.join(genlib.REPO, "fonts", "FontEncodingTables.cpp")
AFM_DIR = genlib.CORE_AFM_DIR
AGL = genlib.AGL
FONTTOOLS = os.path.join(genlib.SYSTEM_SITE, "fontTools", "encodings", "MacRoman.py")

EXPECTED_CODES = {
    "standardEncoding": 149,
    "winAnsiEncoding": 224,
    "macRomanEncoding": 223,
    "macExpertEncoding": 165,
    "expertEncoding": 165,
    "symbolEncoding": 188,
    "zapfDingbatsEncoding": 188,
}

# The Mac Roman additions beyond the PDF table's Latin set.
MAC_ROMAN_EXTRA = {
    0xAD: "notequal", 0xB0: "infinity", 0xB2: "lessequal", 0xB3: "greaterequal",
    0xB6: "partialdiff", 0xB7: "summation", 0xB8: "product", 0xB9: "pi",
    0xBA: "integral", 0xBD: "Omega", 0xC3: "radical", 0xC5: "approxequal",
    0xC6: "Delta", 0xD7: "lozenge", 0xF0: "apple", 0xCA: "space",
}
# The PDF table keeps the currency sign where later Mac OS Roman put the euro.
MAC_ROMAN_FIXED = {0xDB: "currency"}
WIN_ANSI_FIXED = {0xA0: "space", 0xAD: "hyphen"}
WIN_ANSI_BULLETS = [0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D]

# The expert glyph sets, code -> glyph name, as the published tables give them.
MAC_EXPERT = {
    0x20: "space", 0x21: "exclamsmall", 0x22: "Hungarumlautsmall", 0x23: "centoldstyle",
    0x24: "dollaroldstyle", 0x25: "dollarsuperior", 0x26: "ampersandsmall",
    0x27: "Acutesmall", 0x28: "parenleftsuperior", 0x29: "parenrightsuperior",
    0x2A: "twodotenleader", 0x2B: "onedotenleader", 0x2C: "comma", 0x2D: "hyphen",
    0x2E: "period", 0x2F: "fraction", 0x30: "zerooldstyle", 0x31: "oneoldstyle",
    0x32: "twooldstyle", 0x33: "threeoldstyle", 0x34: "fouroldstyle", 0x35: "fiveoldstyle",
    0x36: "sixoldstyle", 0x37: "sevenoldstyle", 0x38: "eightoldstyle", 0x39: "nineoldstyle",
    0x3A: "colon", 0x3B: "semicolon", 0x3D: "threequartersemdash", 0x3F: "questionsmall",
    0x44: "Ethsmall", 0x47: "onequarter", 0x48: "onehalf", 0x49: "threequarters",
    0x4A: "oneeighth", 0x4B: "threeeighths", 0x4C: "fiveeighths", 0x4D: "seveneighths",
    0x4E: "onethird", 0x4F: "twothirds", 0x56: "ff", 0x57: "fi", 0x58: "fl", 0x59: "ffi",
    0x5A: "ffl", 0x5B: "parenleftinferior", 0x5D: "parenrightinferior",
    0x5E: "Circumflexsmall", 0x5F: "hypheninferior", 0x60: "Gravesmall",
    0x7B: "colonmonetary", 0x7C: "onefitted", 0x7D: "rupiah", 0x7E: "Tildesmall",
    0x81: "asuperior", 0x82: "centsuperior", 0x87: "Aacutesmall", 0x88: "Agravesmall",
    0x89: "Acircumflexsmall", 0x8A: "Adieresissmall", 0x8B: "Atildesmall",
    0x8C: "Aringsmall", 0x8D: "Ccedillasmall", 0x8E: "Eacutesmall", 0x8F: "Egravesmall",
    0x90: "Ecircumflexsmall", 0x91: "Edieresissmall", 0x92: "Iacutesmall",
    0x93: "Igravesmall", 0x94: "Icircumflexsmall", 0x95: "Idieresissmall",
    0x96: "Ntildesmall", 0x97: "Oacutesmall", 0x98: "Ogravesmall", 0x99: "Ocircumflexsmall",
    0x9A: "Odieresissmall", 0x9B: "Otildesmall", 0x9C: "Uacutesmall", 0x9D: "Ugravesmall",
    0x9E: "Ucircumflexsmall", 0x9F: "Udieresissmall", 0xA1: "eightsuperior",
    0xA2: "fourinferior", 0xA3: "threeinferior", 0xA4: "sixinferior", 0xA5: "eightinferior",
    0xA6: "seveninferior", 0xA7: "Scaronsmall", 0xA9: "centinferior", 0xAA: "twoinferior",
    0xAC: "Dieresissmall", 0xAE: "Caronsmall", 0xAF: "osuperior", 0xB0: "fiveinferior",
    0xB2: "commainferior", 0xB3: "periodinferior", 0xB4: "Yacutesmall",
    0xB6: "dollarinferior", 0xB9: "Thornsmall", 0xBB: "nineinferior", 0xBC: "zeroinferior",
    0xBD: "Zcaronsmall", 0xBE: "AEsmall", 0xBF: "Oslashsmall", 0xC0: "questiondownsmall",
    0xC1: "oneinferior", 0xC2: "Lslashsmall", 0xC9: "Cedillasmall", 0xCF: "OEsmall",
    0xD0: "figuredash", 0xD1: "hyphensuperior", 0xD6: "exclamdownsmall",
    0xD8: "Ydieresissmall", 0xDA: "onesuperior", 0xDB: "twosuperior", 0xDC: "threesuperior",
    0xDD: "foursuperior", 0xDE: "fivesuperior", 0xDF: "sixsuperior", 0xE0: "sevensuperior",
    0xE1: "ninesuperior", 0xE2: "zerosuperior", 0xE4: "esuperior", 0xE5: "rsuperior",
    0xE6: "tsuperior", 0xE9: "isuperior", 0xEA: "ssuperior", 0xEB: "dsuperior",
    0xF1: "lsuperior", 0xF2: "Ogoneksmall", 0xF3: "Brevesmall", 0xF4: "Macronsmall",
    0xF5: "bsuperior", 0xF6: "nsuperior", 0xF7: "msuperior", 0xF8: "commasuperior",
    0xF9: "periodsuperior", 0xFA: "Dotaccentsmall", 0xFB: "Ringsmall",
}
for _i, _c in enumerate("ABCDEFGHIJKLMNOPQRSTUVWXYZ"):
    MAC_EXPERT[0x61 + _i] = _c + "small"

EXPERT = {
    0x20: "space", 0x21: "exclamsmall", 0x22: "Hungarumlautsmall", 0x24: "dollaroldstyle",
    0x25: "dollarsuperior", 0x26: "ampersandsmall", 0x27: "Acutesmall",
    0x28: "parenleftsuperior", 0x29: "parenrightsuperior", 0x2A: "twodotenleader",
    0x2B: "onedotenleader", 0x2C: "comma", 0x2D: "hyphen", 0x2E: "period", 0x2F: "fraction",
    0x30: "zerooldstyle", 0x31: "oneoldstyle", 0x32: "twooldstyle", 0x33: "threeoldstyle",
    0x34: "fouroldstyle", 0x35: "fiveoldstyle", 0x36: "sixoldstyle", 0x37: "sevenoldstyle",
    0x38: "eightoldstyle", 0x39: "nineoldstyle", 0x3A: "colon", 0x3B: "semicolon",
    0x3C: "commasuperior", 0x3D: "threequartersemdash", 0x3E: "periodsuperior",
    0x3F: "questionsmall", 0x41: "asuperior", 0x42: "bsuperior", 0x43: "centsuperior",
    0x44: "dsuperior", 0x45: "esuperior", 0x49: "isuperior", 0x4C: "lsuperior",
    0x4D: "msuperior", 0x4E: "nsuperior", 0x4F: "osuperior", 0x52: "rsuperior",
    0x53: "ssuperior", 0x54: "tsuperior", 0x56: "ff", 0x57: "fi", 0x58: "fl", 0x59: "ffi",
    0x5A: "ffl", 0x5B: "parenleftinferior", 0x5D: "parenrightinferior",
    0x5E: "Circumflexsmall", 0x5F: "hyphensuperior", 0x60: "Gravesmall",
    0x7B: "colonmonetary", 0x7C: "onefitted", 0x7D: "rupiah", 0x7E: "Tildesmall",
    0xA1: "exclamdownsmall", 0xA2: "centoldstyle", 0xA3: "Lslashsmall", 0xA6: "Scaronsmall",
    0xA7: "Zcaronsmall", 0xA8: "Dieresissmall", 0xA9: "Brevesmall", 0xAA: "Caronsmall",
    0xAC: "Dotaccentsmall", 0xAF: "Macronsmall", 0xB2: "figuredash", 0xB3: "hypheninferior",
    0xB6: "Ogoneksmall", 0xB7: "Ringsmall", 0xB8: "Cedillasmall", 0xBC: "onequarter",
    0xBD: "onehalf", 0xBE: "threequarters", 0xBF: "questiondownsmall", 0xC0: "oneeighth",
    0xC1: "threeeighths", 0xC2: "fiveeighths", 0xC3: "seveneighths", 0xC4: "onethird",
    0xC5: "twothirds", 0xC8: "zerosuperior", 0xC9: "onesuperior", 0xCA: "twosuperior",
    0xCB: "threesuperior", 0xCC: "foursuperior", 0xCD: "fivesuperior", 0xCE: "sixsuperior",
    0xCF: "sevensuperior", 0xD0: "eightsuperior", 0xD1: "ninesuperior", 0xD2: "zeroinferior",
    0xD3: "oneinferior", 0xD4: "twoinferior", 0xD5: "threeinferior", 0xD6: "fourinferior",
    0xD7: "fiveinferior", 0xD8: "sixinferior", 0xD9: "seveninferior", 0xDA: "eightinferior",
    0xDB: "nineinferior", 0xDC: "centinferior", 0xDD: "dollarinferior",
    0xDE: "periodinferior", 0xDF: "commainferior",
}
for _i, _c in enumerate("ABCDEFGHIJKLMNOPQRSTUVWXYZ"):
    EXPERT[0x61 + _i] = _c + "small"
for _i, _n in enumerate(["Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring",
                         "AE", "Ccedilla", "Egrave", "Eacute", "Ecircumflex", "Edieresis",
                         "Igrave", "Iacute", "Icircumflex", "Idieresis", "Eth", "Ntilde",
                         "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis", "OE",
                         "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute",
                         "Thorn", "Ydieresis"]):
    EXPERT[0xE0 + _i] = _n + "small"


def fail(msg):
    sys.exit("gen-encodings: " + msg)


def read_afm(name):
    """(code -> glyph name, set of all glyph names) of one core-font metrics file."""
    codes = {}
    names = set()
    with open(os.path.join(AFM_DIR, name + ".afm"), encoding="latin-1") as f:
        for line in f:
            if not line.startswith("C "):
                continue
            fields = genlib.afm_char_fields(line)
            code = int(fields["C"])
            names.add(fields["N"])
            if code >= 0:
                codes[code] = fields["N"]
    return codes, names


def read_agl():
    by_code = {}
    for code, name in genlib.read_agl_single(AGL):
        by_code.setdefault(code, []).append(name)
    return by_code


def glyph_name(u, agl, preferred):
    """The glyph name of code point u: the one Adobe name the core fonts use."""
    names = agl.get(u, [])
    picked = [n for n in names if n in preferred]
    if len(picked) == 1:
        return picked[0]
    if len(names) == 1:
        return names[0]
    fail("no single glyph name for U+%04X: %s" % (u, names))


def charset_table(codec, agl, preferred, fixed):
    table = [None] * 256
    for code in range(0x20, 0x100):
        if code in fixed:
            table[code] = fixed[code]
            continue
        try:
            ch = bytes([code]).decode(codec)
        except UnicodeDecodeError:
            continue
        u = ord(ch)
        if u < 0x20 or 0x7F <= u < 0xA0 and code == u:
            continue
        table[code] = glyph_name(u, agl, preferred)
    return table


def build_tables():
    helvetica_codes, latin_names = read_afm("Helvetica")
    symbol_codes, symbol_names = read_afm("Symbol")
    dingbat_codes, _ = read_afm("ZapfDingbats")
    agl = read_agl()

    tables = {}
    tables["standardEncoding"] = [helvetica_codes.get(c) for c in range(256)]

    win = charset_table("cp1252", agl, latin_names, WIN_ANSI_FIXED)
    for code in WIN_ANSI_BULLETS:
        if win[code] is not None:
            fail("WinAnsi code 0x%02X is already assigned" % code)
        win[code] = "bullet"
    tables["winAnsiEncoding"] = win

    mac = charset_table("mac_roman", agl, latin_names | symbol_names,
                        {**MAC_ROMAN_EXTRA, **MAC_ROMAN_FIXED})
    tables["macRomanEncoding"] = mac

    tables["macExpertEncoding"] = [MAC_EXPERT.get(c) for c in range(256)]
    tables["expertEncoding"] = [EXPERT.get(c) for c in range(256)]

    def in_symbol_ranges(c):
        return 0x20 <= c <= 0x7E or 0xA1 <= c <= 0xFE

    tables["symbolEncoding"] = [symbol_codes.get(c) if in_symbol_ranges(c) else None
                                for c in range(256)]
    tables["zapfDingbatsEncoding"] = [dingbat_codes.get(c) if in_symbol_ranges(c) else None
                                      for c in range(256)]
    return tables, latin_names


def cross_check(tables, latin_names):
    for name, want in EXPECTED_CODES.items():
        got = sum(1 for n in tables[name] if n is not None)
        if got != want:
            fail("%s has %d codes, expected %d" % (name, got, want))
        if any(n is not None for n in tables[name][:0x20]):
            fail("%s assigns a code below 0x20" % name)

    sys.path.append(genlib.SYSTEM_SITE)
    from fontTools.encodings.MacRoman import MacRoman
    from fontTools.encodings.StandardEncoding import StandardEncoding
    from fontTools.cffLib import cffIExpertStrings

    ft_std = [None if n == ".notdef" else n for n in StandardEncoding]
    if tables["standardEncoding"] != ft_std:
        fail("standardEncoding differs from fontTools")
    for code in range(0x20, 0x100):
        ours, theirs = tables["macRomanEncoding"][code], MacRoman[code]
        if code == 0x7F or code == 0xCA:  # DEL and the no-break space
            continue
        if ours != theirs:
            fail("macRomanEncoding 0x%02X: %s, fontTools %s" % (code, ours, theirs))
    expert_set = set(cffIExpertStrings) - {".notdef"}
    for name in ("expertEncoding", "macExpertEncoding"):
        names = [n for n in tables[name] if n is not None]
        if len(set(names)) != len(names) or set(names) != expert_set:
            fail("%s is not the CFF expert glyph set: %s" % (
                name, sorted(set(names) ^ expert_set)))
    win = tables["winAnsiEncoding"]
    for n in win:
        if n is not None and n not in latin_names:
            fail("winAnsiEncoding name %s is not a Latin core-font glyph" % n)


def c_name(name):
    return "nullptr" if name is None else '"%s"' % name


def generate(tables):
    out = []
    out += genlib.generated_header(
        SCRIPT, "the core-font metrics, the Adobe Glyph List and the\n"
        "published encoding tables")
    out.append("")
    out.append('#include "fonts/FontEncodingTables.h"')
    out.append("")
    out.append("// clang-format off")
    for name in EXPECTED_CODES:
        out.append("const char *const %s[256] = {" % name)
        table = tables[name]
        for row in range(0, 256, 8):
            cells = ", ".join(c_name(n) for n in table[row:row + 8])
            out.append("    %s,  // 0x%02x" % (cells, row))
        out.append("};")
        out.append("")
    out.append("// clang-format on")
    out.append("")
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=DEFAULT_OUT)
    args = ap.parse_args()
    genlib.ensure_package(os.path.join(AFM_DIR, "Helvetica.afm"), genlib.CORE_AFM_PACKAGE)
    genlib.ensure_package(AGL, genlib.AGL_PACKAGE)
    genlib.ensure_package(FONTTOOLS, "python3-fonttools")
    tables, latin_names = build_tables()
    cross_check(tables, latin_names)
    genlib.write_generated(args.out, generate(tables))


if __name__ == "__main__":
    main()
