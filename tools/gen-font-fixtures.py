#!/usr/bin/python3
"""Writes the small font fixtures of the Type 1 reader and the font-file
identifier into tests/data/fonts/ (files named t1-* and ident-*).

Run it from anywhere: tools/gen-font-fixtures.py.  The output is
deterministic, so a rerun leaves the committed files unchanged.  The real
fonts are checked after writing by reading them back with fontTools, which
the script installs (python3-fonttools) when it is missing.
"""

import os
import struct
import sys

import genlib

genlib.ensure_fonttools()

from fontTools.fontBuilder import FontBuilder  # noqa: E402
from fontTools.misc import eexec  # noqa: E402
from fontTools.misc.psCharStrings import T1CharString  # noqa: E402
from fontTools.pens.t2CharStringPen import T2CharStringPen  # noqa: E402
from fontTools.pens.ttGlyphPen import TTGlyphPen  # noqa: E402
from fontTools.t1Lib import T1Font  # noqa: E402
from fontTools.ttLib import TTFont  # noqa: E402
from fontTools.ttLib.tables.DefaultTable import DefaultTable  # noqa: E402
from fontTools.ttLib.ttCollection import TTCollection  # noqa: E402

OUT = os.path.join(genlib.REPO, "tests", "data", "fonts")


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


# ---------------------------------------------------------------------------
# Type 1
# ---------------------------------------------------------------------------

def t1_charstring(program):
    cs = T1CharString(program=program)
    cs.compile()
    # lenIV 4: four leading bytes (fixed, for reproducible output), then the
    # charstring encryption.
    return eexec.encrypt(b"\0\0\0\0" + cs.bytecode, 4330)[0]


STD_SUBRS = [
    [3, 0, "callothersubr", "pop", "pop", "setcurrentpoint", "return"],
    [0, 1, "callothersubr", "return"],
    [0, 2, "callothersubr", "return"],
    ["return"],
]

GLYPHS = {
    ".notdef": [0, 500, "hsbw", "endchar"],
    "space": [0, 250, "hsbw", "endchar"],
    "A": [0, 600, "hsbw", 100, 0, "rmoveto", 200, 700, "rlineto", 200, -700, "rlineto",
          "closepath", "endchar"],
    "B": [0, 600, "hsbw", 100, 0, "rmoveto", 0, 700, "rlineto", 400, -700, "rlineto",
          "closepath", "endchar"],
    "C": [0, 600, "hsbw", 500, 0, "rmoveto", -400, 350, "rlineto", 400, 350, "rlineto",
          "closepath", "endchar"],
}


def t1_private():
    out = [b"dup /Private 8 dict dup begin\n",
           b"/RD{string currentfile exch readstring pop}executeonly def\n",
           b"/ND{noaccess def}executeonly def\n",
           b"/NP{noaccess put}executeonly def\n",
           b"/MinFeature{16 16}def\n",
           b"/password 5839 def\n",
           b"/BlueValues [-10 0 700 710] def\n",
           b"/lenIV 4 def\n",
           b"/Subrs %d array\n" % len(STD_SUBRS)]
    for i, prog in enumerate(STD_SUBRS):
        cs = t1_charstring(prog)
        out.append(b"dup %d %d RD " % (i, len(cs)) + cs + b" NP\n")
    out.append(b"ND\n")
    out.append(b"2 index /CharStrings %d dict dup begin\n" % len(GLYPHS))
    for name, prog in GLYPHS.items():
        cs = t1_charstring(prog)
        out.append(b"/%s %d RD " % (name.encode(), len(cs)) + cs + b" ND\n")
    out.append(b"end\nend\nreadonly put\nnoaccess put\n"
               b"dup /FontName get exch definefont pop\n"
               b"mark currentfile closefile\n")
    return b"".join(out)


def t1_clear_text(first_line, font_name, matrix, encoding_lines):
    return (first_line + b"\n"
            b"%%Title: " + font_name + b"\n"
            b"12 dict begin\n"
            b"/FontInfo 5 dict dup begin\n"
            b"/version (001.000) readonly def\n"
            b"/FullName (Varn Test) readonly def\n"
            b"/FamilyName (Varn Test) readonly def\n"
            b"/ItalicAngle 0 def\n"
            b"/isFixedPitch false def\n"
            b"end readonly def\n"
            b"/FontName /" + font_name + b" def\n"
            b"/PaintType 0 def\n"
            b"/FontType 1 def\n"
            b"/FontMatrix " + matrix + b" readonly def\n"
            + encoding_lines +
            b"/FontBBox {0 0 600 700} readonly def\n"
            b"currentdict end\n"
            b"currentfile eexec\n")


T1_TRAILER = (b"0" * 64 + b"\n") * 8 + b"cleartomark\n"


def t1_encrypted():
    # Four fixed leading bytes instead of random ones keep the output stable.
    return eexec.encrypt(b"\0\0\0\0" + t1_private(), 55665)[0]


def hex_lines(data):
    h = data.hex().encode()
    return b"".join(h[i:i + 64] + b"\n" for i in range(0, len(h), 64))


def pfb(segments):
    out = b""
    for kind, data in segments:
        out += bytes([0x80, kind]) + struct.pack("<I", len(data)) + data
    return out + b"\x80\x03"


BASIC_ENCODING = (b"/Encoding 256 array\n"
                  b"0 1 255 {1 index exch /.notdef put} for\n"
                  b"dup 32 /space put\n"
                  b"dup 8#101 /A put dup 66 /B put\n"
                  b"dup\n"
                  b"67 /C put\n"
                  b"readonly def\n")


def make_type1():
    clear = t1_clear_text(b"%!PS-AdobeFont-1.0: VarnTest-Regular 001.000", b"VarnTest-Regular",
                          b"[0.001 0 0.0002 0.001 0 0]", BASIC_ENCODING)
    enc = t1_encrypted()
    write("t1-basic.pfa", clear + hex_lines(enc) + T1_TRAILER)
    write("t1-basic.pfb", pfb([(1, clear), (2, enc), (1, T1_TRAILER)]))

    # The FontType1 header, the standard encoding and CR line ends.
    clear = t1_clear_text(b"%!FontType1-1.1: VarnTest-Std 001.000", b"VarnTest-Std",
                          b"[0.002 0 0 0.002 0 0]", b"/Encoding StandardEncoding def\n")
    clear = clear.replace(b"\n", b"\r")
    write("t1-stdenc.pfa", clear + hex_lines(enc).replace(b"\n", b"\r") +
          T1_TRAILER.replace(b"\n", b"\r"))

    for name, font_name in (("t1-basic.pfa", "VarnTest-Regular"),
                            ("t1-basic.pfb", "VarnTest-Regular"),
                            ("t1-stdenc.pfa", "VarnTest-Std")):
        font = T1Font(os.path.join(OUT, name))
        font.parse()
        assert font["FontName"] == font_name, name
        glyphs = font.getGlyphSet()
        assert set(glyphs.keys()) == set(GLYPHS), name
    font = T1Font(os.path.join(OUT, "t1-basic.pfa"))
    font.parse()
    assert [font["Encoding"][c] for c in (32, 65, 66, 67)] == ["space", "A", "B", "C"]


def make_hostile_type1():
    long_name = b"L" * 300
    encoding = (b"/Encoding 256 array\n"
                b"0 1 255 {1 index exch /.notdef put} for\n"
                b"dup 0 /zero put\n"
                b"dup 65 /A put\n"
                b"dup 255 /ydieresis put\n"
                b"dup 256 /over put\n"
                # 2^32 + 65 and 2^64 + 65: would land on 65 if the code wrapped.
                b"dup 4294967361 /wrap32 put\n"
                b"dup 18446744073709551681 /wrap64 put\n"
                b"dup 99999999999999999999999999999999999999999 /huge put\n"
                b"dup 8#400 /octover put\n"
                b"dup 8#40000000101 /octwrap put\n"
                b"dup -1 /negative put\n"
                b"dup 8#9 /badoctal put\n"
                b"dup 8# /emptyoctal put\n"
                b"dup 66 /B put dup 300 /skipped put dup 67 /C put\n"
                b"dup 68 /" + long_name + b" put\n"
                b"dup 69 noslash put\n"
                b"dup 70 /F\n"
                b"readonly def\n"
                b"dup 71 /afterdef put\n")
    clear = t1_clear_text(b"%!PS-AdobeFont-1.0: VarnTest-Hostile 001.000", b"VarnTest-Hostile",
                          b"[0.001 0 0 0.001 0 0]", encoding)
    enc = t1_encrypted()
    write("t1-hostile-encoding.pfa", clear + hex_lines(enc) + T1_TRAILER)

    # A segment chain broken by a length that runs past the end of the file:
    # only the first (text) segment survives.
    clear = t1_clear_text(b"%!PS-AdobeFont-1.0: VarnTest-Broken 001.000", b"VarnTest-Broken",
                          b"[0.001 0 0 0.001 0 0]", BASIC_ENCODING)
    data = bytes([0x80, 1]) + struct.pack("<I", len(clear)) + clear
    data += bytes([0x80, 2]) + struct.pack("<I", 0xFFFFFFFF) + enc[:64]
    write("t1-broken-chain.pfb", data)


# ---------------------------------------------------------------------------
# sfnt and CFF
# ---------------------------------------------------------------------------

def triangle_ttglyph():
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((300, 700))
    pen.lineTo((500, 0))
    pen.closePath()
    return pen.glyph()


def empty_ttglyph():
    return TTGlyphPen(None).glyph()


# Fixed head timestamps keep reruns byte-identical.
FIXED_TIME = 3786825600  # 2024-01-01 in seconds since 1904


def fix_timestamps(fb):
    fb.setupHead(unitsPerEm=1000, created=FIXED_TIME, modified=FIXED_TIME)
    fb.font.recalcTimestamp = False


def build_truetype(family):
    fb = FontBuilder(1000, isTTF=True)
    fix_timestamps(fb)
    fb.setupGlyphOrder([".notdef", "A"])
    fb.setupCharacterMap({0x41: "A"})
    fb.setupGlyf({".notdef": empty_ttglyph(), "A": triangle_ttglyph()})
    fb.setupHorizontalMetrics({".notdef": (500, 0), "A": (600, 100)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": "Regular",
                      "fullName": family + " Regular"})
    fb.setupOS2()
    fb.setupPost()
    return fb.font


def build_opentype_cff():
    fb = FontBuilder(1000, isTTF=False)
    fix_timestamps(fb)
    fb.setupGlyphOrder([".notdef", "A"])
    fb.setupCharacterMap({0x41: "A"})
    charstrings = {}
    for name, draw in ((".notdef", False), ("A", True)):
        pen = T2CharStringPen(500, None)
        if draw:
            pen.moveTo((100, 0))
            pen.lineTo((300, 700))
            pen.lineTo((500, 0))
            pen.closePath()
        charstrings[name] = pen.getCharString()
    fb.setupCFF("VarnIdent-CFF", {"FullName": "Varn Ident CFF"}, charstrings, {})
    fb.setupHorizontalMetrics({".notdef": (500, 0), "A": (600, 100)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Varn Ident CFF", "styleName": "Regular",
                      "fullName": "Varn Ident CFF Regular"})
    fb.setupOS2()
    fb.setupPost()
    return fb.font


def font_bytes(font):
    path = os.path.join(OUT, ".tmp-font")
    font.save(path)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


def cff_index(items):
    if not items:
        return b"\0\0"
    offsets = [1]
    for item in items:
        offsets.append(offsets[-1] + len(item))
    out = struct.pack(">HB", len(items), 4)
    out += b"".join(struct.pack(">I", o) for o in offsets)
    return out + b"".join(items)


def cff_int(v):
    return b"\x1d" + struct.pack(">i", v)  # always five bytes: offsets stay put


def build_cid_cff():
    """A minimal CID-keyed CFF program: two glyphs, one Font DICT."""
    strings = [b"Adobe", b"Identity", b"VarnIdent-CIDFD"]
    sid = {s: 391 + i for i, s in enumerate(strings)}
    charstrings = cff_index([bytes([139 + 0, 14]), bytes([14])])  # width 0 endchar; endchar
    charset = b"\x00" + struct.pack(">H", 1)  # format 0: glyph 1 is CID 1
    fdselect = b"\x00\x00\x00"  # format 0: both glyphs in FD 0
    private = bytes([139, 21])  # nominalWidthX 0

    def top_dict(off):
        return (cff_int(sid[b"Adobe"]) + cff_int(sid[b"Identity"]) + cff_int(0) + b"\x0c\x1e" +
                cff_int(2) + b"\x0c\x22" +                      # CIDCount
                cff_int(off["charset"]) + b"\x0f" +
                cff_int(off["charstrings"]) + b"\x11" +
                cff_int(off["fdarray"]) + b"\x0c\x24" +
                cff_int(off["fdselect"]) + b"\x0c\x25")

    def font_dict(off):
        return (cff_int(sid[b"VarnIdent-CIDFD"]) + b"\x0c\x26" +
                cff_int(len(private)) + cff_int(off["private"]) + b"\x12")

    header = b"\x01\x00\x04\x04"
    names = cff_index([b"VarnIdent-CID"])
    string_index = cff_index(strings)
    gsubrs = cff_index([])
    off = dict.fromkeys(("charset", "charstrings", "fdarray", "fdselect", "private"), 0)
    for _ in range(2):  # sizes do not depend on the values, so two passes settle them
        pos = len(header) + len(names) + len(cff_index([top_dict(off)])) + len(string_index)
        pos += len(gsubrs)
        off["charset"] = pos
        pos += len(charset)
        off["fdselect"] = pos
        pos += len(fdselect)
        off["charstrings"] = pos
        pos += len(charstrings)
        off["fdarray"] = pos
        pos += len(cff_index([font_dict(off)]))
        off["private"] = pos
    return (header + names + cff_index([top_dict(off)]) + string_index + gsubrs + charset +
            fdselect + charstrings + cff_index([font_dict(off)]) + private)


def sfnt(version, tables):
    """A bare sfnt wrapper: version tag and tables in the given order."""
    out = version + struct.pack(">HHHH", len(tables), 0, 0, 0)
    pos = 12 + 16 * len(tables)
    body = b""
    for tag, data in tables:
        out += tag + struct.pack(">III", 0, pos + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return out + body


def dfont(resources):
    """A Mac resource fork holding the given (name, data) 'sfnt' resources."""
    data = b""
    refs = b""
    names = b""
    for i, (name, payload) in enumerate(resources):
        refs += struct.pack(">HHB", 128 + i, len(names), 0) + struct.pack(">I", len(data))[1:]
        refs += b"\0\0\0\0"
        data += struct.pack(">I", len(payload)) + payload
        names += bytes([len(name)]) + name
    type_list = struct.pack(">H", 0) + b"sfnt" + struct.pack(">HH", len(resources) - 1, 2 + 8)
    map_body = b"\0" * 16 + b"\0\0\0\0" + b"\0\0"  # header copy, next map, file ref
    map_body += b"\0\0"  # attributes
    type_list_off = 28
    name_list_off = type_list_off + len(type_list) + len(refs)
    map_body += struct.pack(">HH", type_list_off, name_list_off)
    resource_map = map_body + type_list + refs + names
    data_off = 256
    map_off = data_off + len(data)
    header = struct.pack(">IIII", data_off, map_off, len(data), len(resource_map))
    resource_map = header + resource_map[16:]
    return header + b"\0" * (data_off - 16) + data + resource_map


def make_identification():
    tt = font_bytes(build_truetype("Varn Ident TT"))
    write("ident-truetype.ttf", tt)
    write("ident-mac-true.ttf", b"true" + tt[4:])

    otf = font_bytes(build_opentype_cff())
    write("ident-opentype-cff.otf", otf)
    cff8 = TTFont(os.path.join(OUT, "ident-opentype-cff.otf")).getTableData("CFF ")
    write("ident-cff-8bit.cff", cff8)
    write("ident-stray-byte.cff", b"\x0a" + cff8)

    cid = build_cid_cff()
    write("ident-cff-cid.cff", cid)
    font = TTFont(os.path.join(OUT, "ident-opentype-cff.otf"), recalcBBoxes=False,
                  recalcTimestamp=False)
    table = DefaultTable("CFF ")
    table.data = cid
    font["CFF "] = table
    write("ident-opentype-cid.otf", font_bytes(font))

    collection = TTCollection()
    collection.fonts = [build_truetype("Varn Ident One"), build_truetype("Varn Ident Two")]
    path = os.path.join(OUT, "ident-collection.ttc")
    collection.save(path)

    write("ident-faces.dfont", dfont([(b"VarnFaceOne", tt), (b"VarnFaceTwo", tt)]))
    write("ident-no-cff.otf", sfnt(b"OTTO", [(b"head", b"\0" * 54)]))
    write("ident-unknown.bin", b"This is not a font program at all.\n" * 4)

    # PFB whose first segment holds only "%!FontType1" and a line end.
    write("ident-short-segment.pfb", pfb([(1, b"%!FontType1\n"), (1, b"/FontName /X def\n")]))

    # Read back what fontTools can read.
    from fontTools.cffLib import CFFFontSet
    import io
    for name in ("ident-cff-8bit.cff", "ident-cff-cid.cff"):
        cff = CFFFontSet()
        with open(os.path.join(OUT, name), "rb") as f:
            cff.decompile(io.BytesIO(f.read()), None)
        assert ("ROS" in cff.topDictIndex[0].rawDict) == (name == "ident-cff-cid.cff"), name
    names = [f["name"].getDebugName(4) for f in TTCollection(path).fonts]
    assert names == ["Varn Ident One Regular", "Varn Ident Two Regular"], names


def main():
    os.makedirs(OUT, exist_ok=True)
    make_type1()
    make_hostile_type1()
    make_identification()
    return 0


if __name__ == "__main__":
    sys.exit(main())
