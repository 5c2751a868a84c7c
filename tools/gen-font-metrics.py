#!/usr/bin/env python3
"""Writes fonts/BuiltinFontTables.cpp: the metrics of the fourteen standard
fonts (glyph widths, missing width, ascent, descent, bounding box), the
substitution table and the functions that build and free the width hashes.

Source: the Adobe core-font metrics files that Debian's
python-matplotlib-data package ships (installed when missing).

    tools/gen-font-metrics.py [--afm DIR] [--out FILE]
"""

import argparse
import os
import sys

import genlib

SCRIPT = "tools/gen-font-metrics.py"
DEFAULT_AFM = genlib.CORE_AFM_DIR
DEFAULT_OUT = os.path.join(genlib.REPO, "fonts", "BuiltinFontTables.cpp")

# name, width table, base encoding, missing width, expected rows
FONTS = [
    ("Courier", "courierWidthsTab", "standardEncoding", 600, 315),
    ("Courier-Bold", "courierBoldWidthsTab", "standardEncoding", 600, 315),
    ("Courier-BoldOblique", "courierBoldObliqueWidthsTab", "standardEncoding", 600, 315),
    ("Courier-Oblique", "courierObliqueWidthsTab", "standardEncoding", 600, 315),
    ("Helvetica", "helveticaWidthsTab", "standardEncoding", 0, 315),
    ("Helvetica-Bold", "helveticaBoldWidthsTab", "standardEncoding", 0, 316),
    ("Helvetica-BoldOblique", "helveticaBoldObliqueWidthsTab", "standardEncoding", 0, 315),
    ("Helvetica-Oblique", "helveticaObliqueWidthsTab", "standardEncoding", 0, 315),
    ("Symbol", "symbolWidthsTab", "symbolEncoding", 0, 190),
    ("Times-Bold", "timesBoldWidthsTab", "standardEncoding", 0, 315),
    ("Times-BoldItalic", "timesBoldItalicWidthsTab", "standardEncoding", 0, 315),
    ("Times-Italic", "timesItalicWidthsTab", "standardEncoding", 0, 315),
    ("Times-Roman", "timesRomanWidthsTab", "standardEncoding", 0, 315),
    ("ZapfDingbats", "zapfDingbatsWidthsTab", "zapfDingbatsEncoding", 0, 202),
]

# Helvetica-Bold has carried this extra glyph since the earliest metrics.
EXTRA_WIDTHS = {"Helvetica-Bold": [("dbldaggerumlaut", 556)]}

# Index (fixed pitch ? 0 : serif ? 8 : 4) + (bold ? 2 : 0) + (italic ? 1 : 0).
SUBST = ["Courier", "Courier-Oblique", "Courier-Bold", "Courier-BoldOblique",
         "Helvetica", "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique",
         "Times-Roman", "Times-Italic", "Times-Bold", "Times-BoldItalic"]

# Ascent, descent and box that the tables must come out with.
EXPECTED_METRICS = {
    "Courier": (629, -157, (-23, -250, 715, 805)),
    "Courier-Bold": (629, -157, (-113, -250, 749, 801)),
    "Courier-BoldOblique": (629, -157, (-57, -250, 869, 801)),
    "Courier-Oblique": (629, -157, (-27, -250, 849, 805)),
    "Helvetica": (718, -207, (-166, -225, 1000, 931)),
    "Helvetica-Bold": (718, -207, (-170, -228, 1003, 962)),
    "Helvetica-BoldOblique": (718, -207, (-174, -228, 1114, 962)),
    "Helvetica-Oblique": (718, -207, (-170, -225, 1116, 931)),
    "Symbol": (1010, -293, (-180, -293, 1090, 1010)),
    "Times-Bold": (683, -217, (-168, -218, 1000, 935)),
    "Times-BoldItalic": (683, -217, (-200, -218, 996, 921)),
    "Times-Italic": (683, -217, (-169, -217, 1010, 883)),
    "Times-Roman": (683, -217, (-168, -218, 1000, 898)),
    "ZapfDingbats": (820, -143, (-1, -143, 981, 820)),
}


def fail(msg):
    sys.exit("gen-font-metrics: " + msg)


def read_afm(path):
    widths = []
    header = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            if line.startswith("C "):
                fields = genlib.afm_char_fields(line)
                widths.append((fields["N"], int(round(float(fields["WX"])))))
            else:
                parts = line.split()
                if parts and parts[0] in ("Ascender", "Descender", "FontBBox"):
                    header[parts[0]] = [int(x) for x in parts[1:]]
    bbox = tuple(header["FontBBox"])
    # The symbol fonts state no ascender or descender: their box stands in.
    ascent = header.get("Ascender", [bbox[3]])[0]
    descent = header.get("Descender", [bbox[1]])[0]
    return widths, ascent, descent, bbox


def load(afm_dir):
    fonts = []
    latin_names = None
    for name, tab, enc, missing, rows in FONTS:
        widths, ascent, descent, bbox = read_afm(os.path.join(afm_dir, name + ".afm"))
        widths += EXTRA_WIDTHS.get(name, [])
        if len(widths) != rows:
            fail("%s has %d widths, expected %d" % (name, len(widths), rows))
        names = [n for n, _ in widths]
        if len(set(names)) != len(names):
            fail("%s lists a glyph twice" % name)
        if (ascent, descent, bbox) != EXPECTED_METRICS[name]:
            fail("%s metrics %s" % (name, (ascent, descent, bbox)))
        if any(not 0 <= w <= 0xFFFF for _, w in widths):
            fail("%s has a width out of range" % name)
        if name.startswith("Courier") and any(w != 600 for _, w in widths):
            fail("%s is not fixed pitch" % name)
        if enc == "standardEncoding":
            base = set(names) - {n for n, _ in EXTRA_WIDTHS.get(name, [])}
            if latin_names is None:
                latin_names = base
            elif base != latin_names:
                fail("%s has another glyph set than the other Latin fonts" % name)
        fonts.append((name, tab, enc, missing, ascent, descent, bbox, widths))
    return fonts


def generate(fonts):
    out = []
    out += genlib.generated_header(SCRIPT, "the core-font metrics files")
    out.append("")
    out.append('#include "fonts/BuiltinFontTables.h"')
    out.append("")
    out.append('#include "fonts/FontEncodingTables.h"')
    out.append("")
    out.append("// The width rows are written to only by initBuiltinFontTables, which links")
    out.append("// them into their hash buckets.")
    out.append("// clang-format off")
    for name, tab, _, _, _, _, _, widths in fonts:
        out.append("static BuiltinFontWidth %s[%d] = {" % (tab, len(widths)))
        for i in range(0, len(widths), 4):
            out.append("    " + " ".join('{"%s", %d, nullptr},' % (n, w)
                                         for n, w in widths[i:i + 4]))
        out.append("};")
        out.append("")
    out.append("BuiltinFontEntry builtinFonts[nBuiltinFonts] = {")
    for name, _, enc, missing, ascent, descent, bbox, _ in fonts:
        out.append('    {"%s", %s, %d, %d, %d, {%d, %d, %d, %d}, nullptr},'
                   % ((name, enc, missing, ascent, descent) + bbox))
    out.append("};")
    out.append("")
    index = {f[0]: i for i, f in enumerate(fonts)}
    out.append("BuiltinFontEntry *const builtinFontSubst[nBuiltinFontSubsts] = {")
    for i in range(0, len(SUBST), 4):
        out.append("    " + " ".join("&builtinFonts[%d]," % index[n] for n in SUBST[i:i + 4]))
    out.append("};")
    out.append("")
    out.append("static BuiltinFontWidth *const widthRows[nBuiltinFonts] = {")
    for i in range(0, len(fonts), 4):
        out.append("    " + " ".join("%s," % f[1] for f in fonts[i:i + 4]))
    out.append("};")
    out.append("")
    out.append("static const int widthRowCounts[nBuiltinFonts] = {")
    out.append("    " + ", ".join(str(len(f[7])) for f in fonts) + ",")
    out.append("};")
    out.append("// clang-format on")
    out.append("")
    out.append(FUNCTIONS)
    return "\n".join(out)


FUNCTIONS = r"""void initBuiltinFontTables() {
    for (int i = 0; i < nBuiltinFonts; ++i) {
        // A second build replaces the first rather than leaking it.
        delete builtinFonts[i].widths;
        builtinFonts[i].widths = new BuiltinFontWidths(widthRows[i], widthRowCounts[i]);
    }
}

void freeBuiltinFontTables() {
    for (int i = 0; i < nBuiltinFonts; ++i) {
        delete builtinFonts[i].widths;
        builtinFonts[i].widths = nullptr;
    }
}
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--afm", default=DEFAULT_AFM)
    ap.add_argument("--out", default=DEFAULT_OUT)
    args = ap.parse_args()
    if args.afm == DEFAULT_AFM:
        genlib.ensure_package(os.path.join(DEFAULT_AFM, "Helvetica.afm"), genlib.CORE_AFM_PACKAGE)
    text = generate(load(args.afm))
    genlib.write_generated(args.out, text)


if __name__ == "__main__":
    main()
