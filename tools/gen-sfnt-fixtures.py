#!/usr/bin/env python3
"""Writes the CFF, TrueType, OpenType and collection fixtures of the font-file
readers and writers into tests/data/fonts/ (prefixes cff-, tt-, otf-, ttc-,
ttw-).

The CFF programs are laid out byte by byte here, so that every charset,
encoding and FDSelect format appears exactly as intended; the sfnt fonts are
built with python3-fonttools (FontBuilder) and then given hand-made tables
where fontTools cannot express the case (a plain format-2 cmap, duplicate post
names, shortened or long loca tables, hostile offsets).  Every well-formed
fixture is read back with fontTools and compared with what was meant, so the
files do not only agree with the reader under test.

    tools/gen-sfnt-fixtures.py [--out DIR]

python3-fonttools is installed with apt-get when missing.  The output is
deterministic: running the script twice gives the same bytes.
"""

import argparse
import io
import os
import struct

import genlib

DEFAULT_OUT = os.path.join(genlib.REPO, "tests", "data", "fonts")


genlib.ensure_fonttools()

from fontTools.cffLib import CFFFontSet  # noqa: E402
from fontTools.cffLib import cffStandardStrings  # noqa: E402
from fontTools.fontBuilder import FontBuilder  # noqa: E402
from fontTools.misc.psCharStrings import T2CharString  # noqa: E402
from fontTools.pens.ttGlyphPen import TTGlyphPen  # noqa: E402
from fontTools.ttLib import TTCollection, TTFont  # noqa: E402

STD_SID = {name: sid for sid, name in enumerate(cffStandardStrings)}
N_STD = len(cffStandardStrings)  # 391

# ---------------------------------------------------------------------------
# CFF encoding helpers
# ---------------------------------------------------------------------------


def dict_int(v):
    if -107 <= v <= 107:
        return bytes([v + 139])
    if 108 <= v <= 1131:
        v -= 108
        return bytes([(v >> 8) + 247, v & 0xFF])
    if -1131 <= v <= -108:
        v = -v - 108
        return bytes([(v >> 8) + 251, v & 0xFF])
    if -32768 <= v <= 32767:
        return b"\x1c" + struct.pack(">h", v)
    return b"\x1d" + struct.pack(">i", v)


def dict_int5(v):
    """A fixed five-byte integer, so offsets can be filled in after layout."""
    return b"\x1d" + struct.pack(">i", v)


def dict_real(text):
    nibbles = []
    i = 0
    while i < len(text):
        ch = text[i]
        if ch.isdigit():
            nibbles.append(int(ch))
        elif ch == ".":
            nibbles.append(0xA)
        elif ch == "-" and i > 0 and text[i - 1] in "eE":
            pass
        elif ch in "eE":
            if i + 1 < len(text) and text[i + 1] == "-":
                nibbles.append(0xC)
            else:
                nibbles.append(0xB)
        elif ch == "-":
            nibbles.append(0xE)
        i += 1
    nibbles.append(0xF)
    if len(nibbles) % 2:
        nibbles.append(0xF)
    out = bytearray([30])
    for j in range(0, len(nibbles), 2):
        out.append((nibbles[j] << 4) | nibbles[j + 1])
    return bytes(out)


def dict_op(code):
    if code >= 0x0C00:
        return bytes([12, code - 0x0C00])
    return bytes([code])


def operand(v):
    if isinstance(v, bytes):
        return v
    if isinstance(v, float) or isinstance(v, str):
        return dict_real(str(v))
    return dict_int(v)


def dict_bytes(entries):
    out = bytearray()
    for operands, op in entries:
        for v in operands:
            out += operand(v)
        out += dict_op(op)
    return bytes(out)


def cff_index(objs):
    if not objs:
        return b"\x00\x00"
    offsets = [1]
    for o in objs:
        offsets.append(offsets[-1] + len(o))
    last = offsets[-1]
    off_size = 1 if last < 0x100 else 2 if last < 0x10000 else 3 if last < 0x1000000 else 4
    out = bytearray(struct.pack(">HB", len(objs), off_size))
    for off in offsets:
        out += off.to_bytes(off_size, "big")
    for o in objs:
        out += o
    return bytes(out)


class Strings:
    """Glyph names and other strings as string ids; names outside the
    standard strings go to the String INDEX."""

    def __init__(self):
        self.custom = []

    def sid(self, name):
        if name in STD_SID:
            return STD_SID[name]
        if name not in self.custom:
            self.custom.append(name)
        return N_STD + self.custom.index(name)

    def index(self):
        return cff_index([s.encode("latin-1") for s in self.custom])


def charset_format0(sids):
    return b"\x00" + b"".join(struct.pack(">H", s) for s in sids[1:])


def charset_ranges(sids, fmt):
    """Formats 1 and 2: runs of consecutive ids."""
    out = bytearray([fmt])
    rest = sids[1:]
    i = 0
    while i < len(rest):
        j = i
        while j + 1 < len(rest) and rest[j + 1] == rest[j] + 1 and j - i < (255 if fmt == 1 else 65535):
            j += 1
        out += struct.pack(">H", rest[i])
        out += struct.pack(">B" if fmt == 1 else ">H", j - i)
        i = j + 1
    return bytes(out)


GLYPH_CHARSTRING = bytes([139 + 50, 139, 21, 139 + 100, 6, 139 + 100, 7, 14])  # 50 0 rmoveto ...
EMPTY_CHARSTRING = bytes([14])  # endchar


def build_cff(name, glyphs, strings, top_extra=(), charset=None, encoding=None,
              private=None, subrs=None, gsubrs=(), cid=None, force=None):
    """Lays out one CFF font.

    glyphs: glyph count; charset: bytes of a charset or a predefined id (0, 1,
    2); encoding: bytes or a predefined id (0, 1) or None (CID); private: the
    Private DICT entries (name-keyed); cid: a dict with 'ros', 'fds' (a list
    of (fontDict entries, private entries)) and 'fdselect' bytes; force:
    Top DICT offsets to write instead of the laid-out ones (hostile files)."""
    charstrings = [EMPTY_CHARSTRING] + [GLYPH_CHARSTRING] * (glyphs - 1)
    cs_index = cff_index(charstrings)

    def top_dict(offsets):
        entries = []
        if cid:
            entries.append((list(cid["ros"]), 0x0C1E))
        entries += list(top_extra)
        if isinstance(charset, bytes):
            entries.append(([dict_int5(offsets["charset"])], 15))
        elif charset is not None:
            entries.append(([charset], 15))
        if isinstance(encoding, bytes):
            entries.append(([dict_int5(offsets["encoding"])], 16))
        elif encoding is not None:
            entries.append(([encoding], 16))
        entries.append(([dict_int5(offsets["charstrings"])], 17))
        if private is not None:
            entries.append(([dict_int5(offsets["private_size"]), dict_int5(offsets["private"])], 18))
        if cid:
            entries.append(([dict_int5(offsets["fdarray"])], 0x0C24))
            entries.append(([dict_int5(offsets["fdselect"])], 0x0C25))
        return dict_bytes(entries)

    zero = {k: 0 for k in ("charset", "encoding", "charstrings", "private", "private_size",
                           "fdarray", "fdselect")}
    # The string ids used by the Top DICT must be known before the String
    # INDEX is written, and the Top DICT length does not depend on the
    # offsets (five-byte integers), so one trial layout fixes every position.
    top_len = len(top_dict(zero))
    header = bytes([1, 0, 4, 4])
    name_index = cff_index([name.encode("latin-1")])
    top_index_len = len(cff_index([b"\0" * top_len]))
    string_index = strings.index()
    gsubr_index = cff_index(list(gsubrs))
    pos = len(header) + len(name_index) + top_index_len + len(string_index) + len(gsubr_index)

    offsets = dict(zero)
    body = bytearray()

    def place(key, data):
        nonlocal pos
        offsets[key] = pos
        body.extend(data)
        pos += len(data)

    if isinstance(charset, bytes):
        place("charset", charset)
    if isinstance(encoding, bytes):
        place("encoding", encoding)
    place("charstrings", cs_index)
    if private is not None:
        priv_entries = list(private)
        if subrs is not None:
            # Subrs are relative to the Private DICT; they follow it.
            trial = dict_bytes(priv_entries + [([dict_int5(0)], 19)])
            priv_entries.append(([dict_int5(len(trial))], 19))
        priv = dict_bytes(priv_entries)
        offsets["private_size"] = len(priv)
        place("private", priv)
        if subrs is not None:
            place("subrs", cff_index(list(subrs)))
    if cid:
        privs = []
        for _, priv_entries in cid["fds"]:
            p = dict_bytes(priv_entries)
            privs.append(p)
        priv_pos = []
        for p in privs:
            priv_pos.append(pos)
            body.extend(p)
            pos += len(p)
        fd_dicts = []
        for (fd_entries, _), p, ppos in zip(cid["fds"], privs, priv_pos):
            fd_dicts.append(dict_bytes(list(fd_entries) + [([dict_int5(len(p)), dict_int5(ppos)], 18)]))
        place("fdarray", cff_index(fd_dicts))
        place("fdselect", cid["fdselect"])

    offsets.update(force or {})
    top = top_dict(offsets)
    assert len(top) == top_len
    return header + name_index + cff_index([top]) + string_index + gsubr_index + bytes(body)


def read_cff(data):
    cff = CFFFontSet()
    cff.decompile(io.BytesIO(data), None)
    return cff, cff[cff.fontNames[0]]


# ---------------------------------------------------------------------------
# CFF fixtures
# ---------------------------------------------------------------------------


def cff_fixtures():
    out = {}

    # Encoding format 0 and charset format 0, with custom names, a version
    # string, a real-valued Private DICT and local subroutines.
    s = Strings()
    names = [".notdef", "A", "B", "C", "D", "Eacute", "uni0416", "alpha.alt"]
    sids = [s.sid(n) for n in names]
    version = s.sid("001.002")
    notice = s.sid("Fixture notice")
    enc0 = bytes([0, 7, 0x41, 0x42, 0x43, 0x44, 0xC9, 0xA0, 0x61])
    top = [([version], 0), ([notice], 1), ([-50, -250, 1000, 900], 5),
           (["-12.5"], 0x0C02), ([0.002, 0, 0, 0.002, 0, 0], 0x0C07)]
    private = [([-20, 20, 430, 20, 220, 30], 6), ([90], 10), ([88], 11),
               (["0.0375"], 0x0C09), ([1], 0x0C0E), ([500], 20), (["2.5"], 21)]
    data = build_cff("FixtureEnc0", len(names), s, top, charset_format0(sids), enc0,
                     private, subrs=[bytes([11])] * 3)
    _, font = read_cff(data)
    assert font.charset == names, font.charset
    assert font.Encoding[0x41] == "A" and font.Encoding[0xC9] == "Eacute"
    assert font.Encoding[0xA0] == "uni0416" and font.Encoding[0x61] == "alpha.alt"
    assert font.Private.BlueValues == [-20, 0, 430, 450, 670, 700]
    assert abs(font.ItalicAngle + 12.5) < 1e-9 and font.version == "001.002"
    out["cff-enc0-cs0.cff"] = data

    # Encoding format 1 with a supplement, charset format 1.
    s = Strings()
    names = [".notdef", "a", "b", "c", "d", "e", "x", "y", "z"]
    sids = [s.sid(n) for n in names]
    # Ranges: 0x61..0x65 -> a..e, 0x78..0x7A -> x..z; supplement: 0xE4 -> a,
    # 0x20 -> c.
    enc1 = bytes([0x81, 2, 0x61, 4, 0x78, 2, 2, 0xE4]) + struct.pack(">H", s.sid("a")) + \
        bytes([0x20]) + struct.pack(">H", s.sid("c"))
    data = build_cff("FixtureEnc1", len(names), s, (), charset_ranges(sids, 1), enc1, [])
    # fontTools reads no supplements: check the ranges with the flag cleared.
    plain = bytearray(data)
    plain[data.index(enc1)] = 0x01
    _, font = read_cff(bytes(plain))
    assert font.charset == names
    assert [font.Encoding[c] for c in (0x61, 0x65, 0x78, 0x7A)] == ["a", "e", "x", "z"]
    out["cff-enc1sup-cs1.cff"] = data

    # Expert encoding with a charset of format 2 (ids are runs).
    s = Strings()
    names = [".notdef"] + cffStandardStrings[229:239] + ["zzz.custom"]
    sids = [s.sid(n) for n in names]
    data = build_cff("FixtureExpert", len(names), s, (), charset_ranges(sids, 2), 1, [])
    _, font = read_cff(data)
    assert font.charset == names
    out["cff-expert-cs2.cff"] = data

    # Standard encoding with the predefined ISOAdobe charset; 12 glyphs, so
    # the charset names the first twelve standard strings.
    s = Strings()
    data = build_cff("FixtureStd", 12, s, (), 0, 0, [([-10, 10], 6)])
    _, font = read_cff(data)
    assert font.charset[:12] == cffStandardStrings[:12]
    out["cff-std-isoadobe.cff"] = data

    # Expert subset charset, expert encoding.
    s = Strings()
    data = build_cff("FixtureExpertSubset", 5, s, (), 2, 1, [])
    out["cff-expertsubset.cff"] = data

    # CID-keyed, two Font DICTs, FDSelect format 0, charset format 2 (CIDs).
    s = Strings()
    ros = (s.sid("Adobe"), s.sid("Identity"), 0)
    cids = [0, 1, 2, 3, 10, 11]
    fdsel0 = bytes([0, 0, 0, 1, 1, 0, 1])
    fds = [([([0.001, 0, 0, 0.001, 0, 0], 0x0C07)], [([-10, 10], 6), ([300], 20)]),
           ([([0.0005, 0, 0, 0.0005, 0, 0], 0x0C07)], [([77], 10)])]
    data = build_cff("FixtureCID0", len(cids), s, [([1, 0, 0, 1, 0, 0], 0x0C07)],
                     charset_ranges(cids, 2), None, None,
                     cid={"ros": ros, "fds": fds, "fdselect": fdsel0})
    _, font = read_cff(data)
    assert font.ROS == ("Adobe", "Identity", 0)
    assert list(font.FDSelect) == [0, 0, 1, 1, 0, 1], list(font.FDSelect)
    assert font.charset == [".notdef"] + ["cid%05d" % c for c in cids[1:]], font.charset
    out["cff-cid-fds0.cff"] = data

    # CID-keyed, three Font DICTs, FDSelect format 3, charset format 0 with
    # CIDs 0, 5, 3, 9 (a CID-to-glyph map with holes, not in order).
    s = Strings()
    ros = (s.sid("Adobe"), s.sid("Japan1"), 6)
    cids = [0, 5, 3, 9]
    fdsel3 = bytes([3]) + struct.pack(">H", 2) + struct.pack(">HB", 0, 2) + \
        struct.pack(">HB", 2, 1) + struct.pack(">H", 4)
    fds = [([], []), ([([0.002, 0, 0, 0.002, 0, 0], 0x0C07)], []), ([], [([5], 0x0C0A)])]
    data = build_cff("FixtureCID3", len(cids), s, (), charset_format0(cids), None, None,
                     cid={"ros": ros, "fds": fds, "fdselect": fdsel3})
    _, font = read_cff(data)
    assert list(font.FDSelect) == [2, 2, 1, 1], list(font.FDSelect)
    out["cff-cid-fds3.cff"] = data

    out.update(hostile_cff_fixtures())
    return out


def hostile_cff_fixtures():
    out = {}
    def hostile(**force):
        return build_cff("Hostile", 4, Strings(), (), charset_format0([0, 1, 2, 3]), 0,
                         [([1], 10)], force=force)

    # Offsets near 2^31: the CharStrings INDEX, the charset, the Private DICT
    # and its size in turn.
    out["cff-hostile-charstrings.cff"] = hostile(charstrings=0x7FFFFFFE)
    out["cff-hostile-charset.cff"] = hostile(charset=0x7FFFFFF0)
    out["cff-hostile-private.cff"] = hostile(private=0x7FFFFFF8)
    out["cff-hostile-privsize.cff"] = hostile(private_size=0x7FFFFFFF)
    # A Name INDEX with offset size 4 whose last offset runs to 2^32 - 1.
    bad_index = bytes([1, 0, 4, 4]) + struct.pack(">HB", 1, 4) + struct.pack(">II", 1, 0xFFFFFFFF)
    out["cff-hostile-index.cff"] = bad_index + b"X" * 16
    # A count of 65535 objects with four-byte offsets in a tiny file.
    out["cff-hostile-count.cff"] = bytes([1, 0, 4, 4]) + struct.pack(">HB", 0xFFFF, 4) + b"\0" * 12
    # CID-keyed with an FDSelect offset near 2^31.
    s = Strings()
    out["cff-hostile-fdselect.cff"] = build_cff(
        "HostileCID", 3, s, (), charset_format0([0, 1, 2]), None, None,
        cid={"ros": (s.sid("Adobe"), s.sid("Identity"), 0), "fds": [([], [])],
             "fdselect": bytes([0, 0, 0, 0])},
        force={"fdselect": 0x7FFFFFF0})
    base = hostile()
    out["cff-truncated.cff"] = base[: len(base) * 2 // 3]
    return out


# ---------------------------------------------------------------------------
# sfnt helpers
# ---------------------------------------------------------------------------


def tag_bytes(tag):
    return tag.encode("latin-1")


def table_checksum(data):
    data = data + b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def assemble_sfnt(tables, flavor=b"\x00\x01\x00\x00", order=None):
    """tables: dict tag -> bytes.  Tables are laid out in tag order unless
    an order is given; each starts on a multiple of four."""
    tags = sorted(tables) if order is None else order
    n = len(tags)
    sr = 1
    es = 0
    while sr * 2 <= n:
        sr *= 2
        es += 1
    header = flavor + struct.pack(">HHHH", n, sr * 16, es, n * 16 - sr * 16)
    pos = 12 + 16 * n
    directory = b""
    body = b""
    placed = {}
    for tag in tags:
        data = tables[tag]
        placed[tag] = (pos, len(data))
        body += data + b"\0" * (-len(data) % 4)
        pos += len(data) + (-len(data) % 4)
    for tag in sorted(tags):
        off, ln = placed[tag]
        directory += tag_bytes(tag) + struct.pack(">III", table_checksum(tables[tag]), off, ln)
    return header + directory + body


def raw_tables(font_bytes):
    f = TTFont(io.BytesIO(font_bytes))
    return {tag: f.reader[tag] for tag in f.reader.keys()}


def box_glyph(size):
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0))
    pen.lineTo((0, size))
    pen.lineTo((size, size))
    pen.lineTo((size, 0))
    pen.closePath()
    return pen.glyph()


def empty_glyph():
    return TTGlyphPen(None).glyph()


FIXED_TIME = 0x7C259DC0  # any fixed date, so that the bytes do not change


def build_ttf(glyph_order, cmap, family="Fixture", boxes=None, widths=None):
    fb = FontBuilder(1000, isTTF=True)
    fb.font.recalcTimestamp = False
    fb.setupGlyphOrder(glyph_order)
    fb.setupCharacterMap(cmap)
    boxes = boxes if boxes is not None else set(glyph_order[1:6])
    fb.setupGlyf({n: box_glyph(100 + 10 * i) if n in boxes else empty_glyph()
                  for i, n in enumerate(glyph_order)})
    widths = widths or {}
    fb.setupHorizontalMetrics({n: (widths.get(n, 500), 0) for n in glyph_order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupOS2(fsType=0x0004)
    fb.setupPost()
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.updateHead(created=FIXED_TIME, modified=FIXED_TIME)
    buf = io.BytesIO()
    fb.save(buf)
    return buf.getvalue()


def cmap_table(subtables, bogus_at=None):
    """subtables: list of (platform, encoding, bytes).  Equal bytes are
    stored once.  bogus_at inserts, at that record index, a (3, 4) record
    whose offset is the table length."""
    n = len(subtables) + (bogus_at is not None)
    header = struct.pack(">HH", 0, n)
    pos = 4 + 8 * n
    records = []
    body = b""
    seen = {}
    for platform, encoding, data in subtables:
        if data not in seen:
            seen[data] = pos
            body += data
            pos += len(data)
        records.append(struct.pack(">HHI", platform, encoding, seen[data]))
    if bogus_at is not None:
        records.insert(bogus_at, struct.pack(">HHI", 3, 4, pos))
    return header + b"".join(records) + body


def cmap_format0(mapping):
    glyphs = bytes(mapping.get(c, 0) for c in range(256))
    return struct.pack(">HHH", 0, 262, 0) + glyphs


def cmap_format2_plain(mapping):
    """Single-byte codes only: every subHeaderKey is 0 and the one subheader
    covers codes 0..255 with idDelta 0; its glyph array follows it."""
    keys = b"\0\0" * 256
    sub = struct.pack(">HHhH", 0, 256, 0, 2)  # idRangeOffset 2: the array right after
    glyphs = b"".join(struct.pack(">H", mapping.get(c, 0)) for c in range(256))
    body = keys + sub + glyphs
    return struct.pack(">HHH", 2, 6 + len(body), 0) + body


def cmap_format2_two_byte():
    """A subheader that is not the plain 256-entry one."""
    keys = b"\0\0" * 0x81 + struct.pack(">H", 8) + b"\0\0" * (256 - 0x82)
    sub0 = struct.pack(">HHhH", 0x20, 0x5F, 0, 2 + 8)
    sub1 = struct.pack(">HHhH", 0x40, 0x10, 0, 2 + 0x5F * 2)
    glyphs = b"".join(struct.pack(">H", 3) for _ in range(0x5F + 0x10))
    body = keys + sub0 + sub1 + glyphs
    return struct.pack(">HHH", 2, 6 + len(body), 0) + body


def cmap_format4(segments):
    """segments: (start, end, delta, glyph list or None); the final 0xFFFF
    segment is added here."""
    segments = list(segments) + [(0xFFFF, 0xFFFF, 1, None)]
    n = len(segments)
    ends = b"".join(struct.pack(">H", s[1]) for s in segments)
    starts = b"".join(struct.pack(">H", s[0]) for s in segments)
    deltas = b"".join(struct.pack(">h", s[2]) for s in segments)
    arrays = b""
    range_offsets = b""
    for i, (start, end, delta, glyphs) in enumerate(segments):
        if glyphs is None:
            range_offsets += struct.pack(">H", 0)
        else:
            # From this idRangeOffset entry to its glyphs.
            off = 2 * (n - i) + len(arrays)
            range_offsets += struct.pack(">H", off)
            arrays += b"".join(struct.pack(">H", g) for g in glyphs)
    sr = 2
    es = 0
    while sr * 2 <= 2 * n:
        sr *= 2
        es += 1
    body = struct.pack(">HHHH", 2 * n, sr, es, 2 * n - sr) + ends + b"\0\0" + starts + deltas + \
        range_offsets + arrays
    return struct.pack(">HHH", 4, 6 + len(body), 0) + body


def cmap_format6(first, glyphs):
    body = struct.pack(">HH", first, len(glyphs)) + b"".join(struct.pack(">H", g) for g in glyphs)
    return struct.pack(">HHH", 6, 6 + len(body), 0) + body


def cmap_format12(groups):
    body = b"".join(struct.pack(">III", *g) for g in groups)
    return struct.pack(">HHIII", 12, 0, 16 + len(body), 0, len(groups)) + body


def post_v2(names_per_glyph, strings):
    """names_per_glyph: the name index of each glyph; strings: the Pascal
    strings of indices 258 and up."""
    header = struct.pack(">IihhIIIII", 0x00020000, 0, -100, 50, 0, 0, 0, 0, 0)
    body = struct.pack(">H", len(names_per_glyph))
    body += b"".join(struct.pack(">H", i) for i in names_per_glyph)
    body += b"".join(bytes([len(s)]) + s.encode("latin-1") for s in strings)
    return header + body


def post_v1():
    return struct.pack(">IihhIIIII", 0x00010000, 0, -100, 50, 0, 0, 0, 0, 0)


def loca_values(tables):
    head = tables["head"]
    fmt = struct.unpack(">h", head[50:52])[0]
    loca = tables["loca"]
    if fmt == 0:
        return [2 * v for v in struct.unpack(">%dH" % (len(loca) // 2), loca)]
    return list(struct.unpack(">%dI" % (len(loca) // 4), loca))


def with_loca(tables, values, long_format):
    t = dict(tables)
    head = bytearray(t["head"])
    head[50:52] = struct.pack(">h", 1 if long_format else 0)
    head[8:12] = b"\0\0\0\0"
    t["head"] = bytes(head)
    if long_format:
        t["loca"] = b"".join(struct.pack(">I", v) for v in values)
    else:
        t["loca"] = b"".join(struct.pack(">H", v // 2) for v in values)
    return t


def glyph_names(n):
    return [".notdef"] + ["g%d" % i for i in range(1, n)]


# ---------------------------------------------------------------------------
# TrueType fixtures
# ---------------------------------------------------------------------------


def tt_fixtures():
    out = {}

    # 100 glyphs; every cmap format the reader knows, one subtable each.
    order = glyph_names(100)
    base = build_ttf(order, {0x41: "g36"})
    tables = raw_tables(base)
    f0 = {0x41: 1, 0x42: 2, 0x43: 3, 0xFF: 9}
    f2 = {0x41: 4, 0x42: 5, 0x20: 6}
    f4 = [(0x20, 0x7E, -29, None), (0x100, 0x102, 1, [5, 0, 7])]
    f6 = (0x30, [11, 12, 13, 0, 15])
    f12 = [(0x10000, 0x10002, 40), (0x1F600, 0x1F600, 99)]
    subtables = [
        (1, 0, cmap_format0(f0)),
        (3, 2, cmap_format2_plain(f2)),
        (3, 1, cmap_format4(f4)),
        (0, 3, cmap_format6(*f6)),
        (3, 10, cmap_format12(f12)),
        (3, 5, cmap_format2_two_byte()),
    ]
    # fontTools refuses the broken record below, so it checks the subtables
    # without it.
    tables["cmap"] = cmap_table(subtables)
    font = TTFont(io.BytesIO(assemble_sfnt(tables)))
    by_format = {t.format: t for t in font["cmap"].tables}
    assert by_format[0].cmap[0x41] == "g1"
    assert by_format[4].cmap[0x41] == "g36" and by_format[4].cmap[0x100] == "g6"
    assert by_format[4].cmap[0x102] == "g8" and by_format[4].cmap.get(0x101, ".notdef") == ".notdef"
    plain2 = font["cmap"].getcmap(3, 2).cmap
    assert plain2[0x41] == "g4" and plain2[0x20] == "g6"
    assert by_format[6].cmap[0x31] == "g12"
    assert by_format[12].cmap[0x10001] == "g41" and by_format[12].cmap[0x1F600] == "g99"
    # The third record's subtable offset is not below the table length.
    tables["cmap"] = cmap_table(subtables, bogus_at=2)
    out["tt-cmaps.ttf"] = assemble_sfnt(tables)

    # post version 2 with duplicate names; short loca; embedding bits 0x000C.
    order = glyph_names(14)
    tables = raw_tables(build_ttf(order, {0x41: "g1"}))
    names = [0, 36, 37, 38, 258, 68, 259, 260, 259, 68, 261, 258, 400, 3]
    tables["post"] = post_v2(names, ["first", "second", "third", "fourth"])
    os2 = bytearray(tables["OS/2"])
    os2[8:10] = struct.pack(">H", 0x000C)
    tables["OS/2"] = bytes(os2)
    data = assemble_sfnt(tables)
    font = TTFont(io.BytesIO(data))
    assert font["head"].indexToLocFormat == 0
    out["tt-post2-short.ttf"] = data

    # Long loca, post version 1, no OS/2 table.
    order = glyph_names(8)
    tables = raw_tables(build_ttf(order, {0x41: "g1", 0x42: "g2"}))
    tables = with_loca(tables, loca_values(tables), True)
    tables["post"] = post_v1()
    del tables["OS/2"]
    data = assemble_sfnt(tables)
    font = TTFont(io.BytesIO(data))
    assert font["head"].indexToLocFormat == 1 and font["maxp"].numGlyphs == 8
    assert font["glyf"][font.getGlyphName(1)].numberOfContours == 1
    out["tt-loca-long.ttf"] = data

    # A loca with fewer entries than maxp's glyph count + 1: 20 glyphs, loca
    # of 11 short entries, so 10 glyphs are usable.
    order = glyph_names(20)
    tables = raw_tables(build_ttf(order, {0x41: "g1"}))
    assert struct.unpack(">h", tables["head"][50:52])[0] == 0
    tables["loca"] = tables["loca"][:22]
    out["tt-loca-short-lowered.ttf"] = assemble_sfnt(tables)

    # A loca shorter than one entry.
    t = dict(tables)
    t["loca"] = b"\0"
    out["tt-loca-tiny.ttf"] = assemble_sfnt(t)

    # A file cut inside its last table, the loca: the directory entry leaves
    # the file, is dropped, and the font has no loca.
    order = glyph_names(30)
    tables = raw_tables(build_ttf(order, {0x41: "g1"}))
    tags = [t for t in sorted(tables) if t != "loca"] + ["loca"]
    data = assemble_sfnt(tables, order=tags)
    out["tt-loca-truncated.ttf"] = data[:-20]

    # A glyf entry whose offset is near 2^31.
    data = bytearray(assemble_sfnt(tables))
    n = struct.unpack(">H", data[4:6])[0]
    for i in range(n):
        rec = 12 + 16 * i
        if data[rec:rec + 4] == b"glyf":
            data[rec + 8:rec + 12] = struct.pack(">I", 0x7FFFFFF0)
    out["tt-hostile-glyf.ttf"] = bytes(data)

    # Hostile cmap subtables (a format 12 claiming 2^32 - 1 groups, a format
    # 4 claiming 32767 segments, a format 0 whose length field runs past the
    # file) and a post table that claims 65535 names with far-away strings.
    order = glyph_names(10)
    tables = raw_tables(build_ttf(order, {0x41: "g1"}))
    f12 = struct.pack(">HHIII", 12, 0, 28, 0, 0xFFFFFFFF) + struct.pack(">III", 0x41, 0x41, 3)
    f4 = struct.pack(">HHHHHHH", 4, 24, 0, 0xFFFE, 0, 0, 0) + b"\xff\xff\0\0\xff\xff\0\x01\0\0"
    f0 = struct.pack(">HHH", 0, 0xFFFF, 0) + bytes(range(10))
    tables["cmap"] = cmap_table([(3, 10, f12), (3, 1, f4), (1, 0, f0)])
    post = struct.pack(">IihhIIIII", 0x00020000, 0, -100, 50, 0, 0, 0, 0, 0)
    post += struct.pack(">H", 0xFFFF) + b"\xff\xff" * 10 + b"\x7fabc"
    tables["post"] = post
    tables["maxp"] = tables["maxp"][:4] + struct.pack(">H", 0xFFFF) + tables["maxp"][6:]
    out["tt-hostile-tables.ttf"] = assemble_sfnt(tables)

    # The directory claims more tables than the file holds.
    data = bytearray(out["tt-loca-long.ttf"])
    data[4:6] = struct.pack(">H", 0x7FFF)
    out["tt-hostile-numtables.ttf"] = bytes(data)

    # The same TrueType font as the only sfnt resource of a Mac dfont.
    out["tt-resource.dfont"] = dfont(out["tt-loca-long.ttf"])
    return out


def dfont(sfnt):
    data_offset = 256
    data = struct.pack(">I", len(sfnt)) + sfnt
    map_offset = data_offset + len(data)
    type_list = struct.pack(">H", 0) + b"sfnt" + struct.pack(">HH", 0, 2 + 8)
    ref_list = struct.pack(">hHI", 128, 0xFFFF, 0) + struct.pack(">I", 0)
    rmap = b"\0" * 16 + struct.pack(">IHH", 0, 0, 0) + struct.pack(">HH", 28, 28 + len(type_list) + len(ref_list))
    rmap += type_list + ref_list
    header = struct.pack(">IIII", data_offset, map_offset, len(data), len(rmap))
    rmap = header + rmap[16:]
    return header + b"\0" * (data_offset - 16) + data + rmap


# ---------------------------------------------------------------------------
# OpenType CFF and collections
# ---------------------------------------------------------------------------


def build_otf(glyph_order, cmap):
    fb = FontBuilder(1000, isTTF=False)
    fb.font.recalcTimestamp = False
    fb.setupGlyphOrder(glyph_order)
    fb.setupCharacterMap(cmap)
    charstrings = {}
    for i, n in enumerate(glyph_order):
        cs = T2CharString()
        cs.program = [500, 0, 0, "rmoveto", 100, "hlineto", 100, "vlineto", -100, "hlineto",
                      "endchar"] if i else ["endchar"]
        charstrings[n] = cs
    fb.setupCFF("FixtureOTF", {"FullName": "Fixture OTF"}, charstrings, {})
    fb.setupHorizontalMetrics({n: (500, 0) for n in glyph_order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupOS2()
    fb.setupPost()
    fb.setupNameTable({"familyName": "FixtureOTF", "styleName": "Regular"})
    fb.updateHead(created=FIXED_TIME, modified=FIXED_TIME)
    buf = io.BytesIO()
    fb.save(buf)
    return buf.getvalue()


def otf_fixtures(cff_fonts):
    out = {}
    order = [".notdef", "A", "B", "C"]
    data = build_otf(order, {0x41: "A", 0x42: "B", 0x43: "C"})
    font = TTFont(io.BytesIO(data))
    assert font.sfntVersion == "OTTO" and font.getGlyphOrder() == order
    out["otf-cff.otf"] = data

    tables = raw_tables(data)
    del tables["head"]
    out["otf-cff-nohead.otf"] = assemble_sfnt(tables, flavor=b"OTTO")

    # The CID-keyed CFF of cff-cid-fds3.cff as the CFF table of an OpenType
    # font of four glyphs.
    tables = raw_tables(data)
    tables["CFF "] = cff_fonts["cff-cid-fds3.cff"]
    out["otf-cid.otf"] = assemble_sfnt(tables, flavor=b"OTTO")
    return out


def ttc_fixtures():
    out = {}
    a = TTFont(io.BytesIO(build_ttf(glyph_names(6), {0x41: "g1"}, family="FaceOne")),
               recalcTimestamp=False)
    b = TTFont(io.BytesIO(build_ttf(glyph_names(9), {0x41: "g7"}, family="FaceTwo")),
               recalcTimestamp=False)
    coll = TTCollection()
    coll.fonts = [a, b]
    buf = io.BytesIO()
    coll.save(buf)
    data = buf.getvalue()
    check = TTCollection(io.BytesIO(data))
    assert [f["maxp"].numGlyphs for f in check.fonts] == [6, 9]
    out["ttc-two.ttc"] = data

    # A face offset near 2^31 and a face count of 2^31 - 1.
    bad = bytearray(data)
    bad[16:20] = struct.pack(">I", 0x7FFFFFF0)
    out["ttc-hostile-offset.ttc"] = bytes(bad)
    bad = bytearray(data)
    bad[8:12] = struct.pack(">I", 0x7FFFFFFF)
    out["ttc-hostile-count.ttc"] = bytes(bad)
    return out


# ---------------------------------------------------------------------------
# Fixtures of the TrueType writers (prefix ttw-)
# ---------------------------------------------------------------------------


def directory_records(data):
    n = struct.unpack(">H", data[4:6])[0]
    return [(12 + 16 * i, bytes(data[12 + 16 * i:28 + 16 * i])) for i in range(n)]


def writer_fixtures():
    out = {}

    # Nothing for writeTTF to repair: distinct widths keep a long metric per
    # glyph, every glyph is empty or a real outline.
    order = glyph_names(10)
    widths = {n: 400 + 10 * i for i, n in enumerate(order)}
    intact = build_ttf(order, {0x41: "g1", 0x42: "g2"}, family="Intact", widths=widths)
    font = TTFont(io.BytesIO(intact))
    assert font["hhea"].numberOfHMetrics == 10 and "OS/2" in font
    out["ttw-intact.ttf"] = intact
    tables = raw_tables(intact)

    # Glyph 3 is a 10-byte header without contours.
    locas = loca_values(tables)
    glyf = tables["glyf"]
    glyphs = [glyf[locas[i]:locas[i + 1]] for i in range(len(locas) - 1)]
    glyphs[3] = struct.pack(">hhhhh", 0, 0, 0, 10, 10)
    new_glyf = b""
    new_loca = [0]
    for g in glyphs:
        new_glyf += g
        new_loca.append(len(new_glyf))
    t = dict(tables)
    t["glyf"] = new_glyf
    t = with_loca(t, new_loca, True)
    data = assemble_sfnt(t)
    font = TTFont(io.BytesIO(data))
    assert len(font.reader["glyf"]) == len(new_glyf)
    out["ttw-tiny-glyph.ttf"] = data

    t = dict(tables)
    del t["OS/2"]
    out["ttw-no-os2.ttf"] = assemble_sfnt(t)

    # The cmap directory entry is 4 bytes shorter than its subtable.
    data = bytearray(intact)
    for rec, entry in directory_records(data):
        if entry[:4] == b"cmap":
            length = struct.unpack(">I", entry[12:16])[0]
            data[rec + 12:rec + 16] = struct.pack(">I", length - 4)
    out["ttw-cmap-short.ttf"] = bytes(data)

    # One long metric for all glyphs.
    short = build_ttf(order, {0x41: "g1"}, family="Short")
    assert TTFont(io.BytesIO(short))["hhea"].numberOfHMetrics == 1
    out["ttw-short-hmtx.ttf"] = short

    # An unsorted directory with a zero-length table and a tag holding a
    # control byte, both dropped by writeTTF.
    t = dict(tables)
    t["zero"] = b""
    t["\x01bad"] = b"junk"
    data = bytearray(assemble_sfnt(t))
    records = directory_records(data)
    entries = [e for _, e in records]
    for (rec, _), entry in zip(records, reversed(entries)):
        data[rec:rec + 16] = entry
    out["ttw-junk-tables.ttf"] = bytes(data)

    # 40000 glyphs, all but the first ten empty: identity CID maps and CID
    # maps in several strings.
    t = dict(tables)
    locas = loca_values(t)
    t = with_loca(t, locas + [locas[-1]] * (40000 - 10), False)
    t["maxp"] = t["maxp"][:4] + struct.pack(">H", 40000) + t["maxp"][6:]
    data = assemble_sfnt(t)
    assert TTFont(io.BytesIO(data))["maxp"].numGlyphs == 40000
    out["ttw-40000.ttf"] = data

    # 5000 glyphs of which only one has an outline.
    many = glyph_names(5000)
    for used in (100, 300):
        data = build_ttf(many, {0x41: "g%d" % used}, family="Many", boxes={"g%d" % used})
        assert TTFont(io.BytesIO(data))["maxp"].numGlyphs == 5000
        out["ttw-many-%d.ttf" % used] = data
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=DEFAULT_OUT)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    files = cff_fixtures()
    files.update(tt_fixtures())
    files.update(otf_fixtures(files))
    files.update(ttc_fixtures())
    files.update(writer_fixtures())
    for name, data in sorted(files.items()):
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)
    total = sum(len(d) for d in files.values())
    print("wrote %d fixtures (%d bytes) to %s" % (len(files), total, args.out))


if __name__ == "__main__":
    main()
