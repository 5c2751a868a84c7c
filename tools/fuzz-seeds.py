#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into a folder of the build tree.

    tools/fuzz-seeds.py --shared ../shared --out build/fuzz/seeds

From the shared PDF corpus (and the Adobe CMap files beside it) it makes:
  document/     the PDFs themselves, cut to the document target's input limit;
  decoder/      the raw data of the streams inside them, with the selector
                byte and predictor parameters the decoder target expects, and
                as dictionary-plus-data inputs for its filter-chain mode;
  lexerparser/  the uncompressed object text of the files and their decoded
                content streams, with the target's mode bytes;
  content/      the decoded content streams of pages, after the content target's
                mode byte;
  cmap/         embedded CMaps and ToUnicode CMaps found in the files and a
                few of the Adobe CMap files, with the target's mode bytes.
The scan is a plain regular-expression pass, enough for seeds: it needs to
find typical streams, not every stream.
"""

import argparse
import base64
import hashlib
import os
import re
import sys
import zlib

MAX_LEN = {"document": 1 << 17, "decoder": 1 << 12, "lexerparser": 1 << 12, "cmap": 1 << 12,
           "content": 1 << 12}
MAX_PER_KIND = 150  # seeds of one decoder kind / mode

STREAM_RE = re.compile(rb"<<((?:[^<>]|<<(?:[^<>]|<<[^<>]*>>|<[^<>]*>)*>>|<[^<>]*>)*)>>\s*stream\r?\n",
                       re.S)
FILTER_RE = re.compile(rb"/Filter\s*(\[[^\]]*\]|/[A-Za-z0-9]+)")
LENGTH_RE = re.compile(rb"/Length\s+(\d+)(?!\s+\d+\s+R)")
PARAMS_RE = {key: re.compile(rb"/" + key + rb"\s+(\d+)") for key in
             (b"Predictor", b"Colors", b"BitsPerComponent", b"Columns", b"EarlyChange")}

# Selector bytes of the decoder target: kind in the low three bits.
DECODER_KIND = {b"FlateDecode": 0, b"Fl": 0, b"LZWDecode": 1, b"LZW": 1, b"ASCIIHexDecode": 3,
                b"AHx": 3, b"ASCII85Decode": 4, b"A85": 4, b"RunLengthDecode": 5, b"RL": 5}
PREDICTOR_INDEX = {1: 0, 2: 1, 10: 2, 11: 3, 12: 4, 13: 5, 14: 6, 15: 7}
BITS_INDEX = {1: 0, 2: 1, 4: 2, 8: 3, 16: 4}


class SeedWriter:
    def __init__(self, out):
        self.out = out
        self.seen = set()
        self.counts = {}

    def add(self, target, data, kind="", limit=None):
        data = data[:MAX_LEN[target]]
        key = (target, kind)
        if limit is not None and self.counts.get(key, 0) >= limit:
            return
        digest = hashlib.sha1(data).hexdigest()
        if (target, digest) in self.seen:
            return
        self.seen.add((target, digest))
        self.counts[key] = self.counts.get(key, 0) + 1
        folder = os.path.join(self.out, target)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, digest), "wb") as f:
            f.write(data)


def stream_data(pdf, m):
    """The raw data of the stream whose dictionary m matched."""
    start = m.end()
    length = LENGTH_RE.search(m.group(1))
    if length and start + int(length.group(1)) <= len(pdf):
        return pdf[start:start + int(length.group(1))]
    end = pdf.find(b"endstream", start)
    return pdf[start:end] if end >= 0 else pdf[start:start + MAX_LEN["decoder"]]


def param(dict_text, key, default):
    m = PARAMS_RE[key].search(dict_text)
    return int(m.group(1)) if m else default


def decoder_header(kind, dict_text):
    """Selector and predictor bytes for a stream decoded by one filter."""
    if kind > 2:
        return bytes([kind])
    predictor = PREDICTOR_INDEX.get(param(dict_text, b"Predictor", 1), 0)
    colors = min(max(param(dict_text, b"Colors", 1), 1), 16)
    bits = BITS_INDEX.get(param(dict_text, b"BitsPerComponent", 8), 3)
    columns = param(dict_text, b"Columns", 1) & 0xFFFF
    if kind == 1 and param(dict_text, b"EarlyChange", 1) == 0:
        kind = 2
    return bytes([kind, predictor | ((colors - 1) << 4), bits, columns & 0xFF, columns >> 8])


def inflate(data):
    try:
        return zlib.decompressobj().decompress(data, 1 << 22)
    except zlib.error:
        return None


def lzw_encode(data, early=1):
    """LZWDecode data: 9- to 12-bit codes, most significant bit first."""
    table = {bytes([i]): i for i in range(256)}
    next_code, bits, acc, nacc, out = 258, 9, 0, 0, bytearray()

    def put(code):
        nonlocal acc, nacc
        acc = (acc << bits) | code
        nacc += bits
        while nacc >= 8:
            nacc -= 8
            out.append((acc >> nacc) & 0xFF)

    put(256)
    w = b""
    for c in data:
        wc = w + bytes([c])
        if wc in table:
            w = wc
            continue
        put(table[w])
        table[wc] = next_code
        next_code += 1
        if next_code + early > (1 << bits):
            if bits == 12:
                put(256)
                table = {bytes([i]): i for i in range(256)}
                next_code, bits = 258, 9
            else:
                bits += 1
        w = bytes([c])
    if w:
        put(table[w])
    put(257)
    if nacc:
        out.append((acc << (8 - nacc)) & 0xFF)
    return bytes(out)


def run_length_encode(data):
    out = bytearray()
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 128 and data[i + run] == data[i]:
            run += 1
        if run > 1:
            out += bytes([257 - run, data[i]])
        else:
            lit = data[i:i + 128]
            out += bytes([len(lit) - 1]) + lit
            run = len(lit)
        i += run
    return bytes(out) + b"\x80"


def add_synthetic_decoder_seeds(samples, seeds):
    """The corpus has few streams in the older filters; encode some text."""
    for i, text in enumerate(samples[:30]):
        text = text[:8192]
        encoded = {
            1: lzw_encode(text, 1), 2: lzw_encode(text, 0),
            3: base64.b16encode(text) + b">",
            4: base64.a85encode(text) + b"~>",
            5: run_length_encode(text),
        }
        for kind, data in encoded.items():
            header = bytes([kind | ((i % 8) << 3)])
            if kind <= 2:
                header += bytes([0, 3, 1, 0])
            seeds.add("decoder", header + data, "synthetic%d" % kind)
        chains = [
            (b"[/AHx /Fl]", base64.b16encode(zlib.compress(text)) + b">"),
            (b"[/A85 /LZW]", base64.a85encode(lzw_encode(text)) + b"~>"),
            (b"/RL", run_length_encode(text)),
            (b"/Fl /DecodeParms << /Predictor 12 /Columns 8 >>",
             zlib.compress(b"".join(b"\x02" + text[j:j + 8] for j in range(0, len(text), 8)))),
        ]
        for filt, data in chains:
            seeds.add("decoder", b"\x06<< /Filter " + filt + b" >>stream\n" + data, "chain")


def scan_pdf(pdf, seeds, samples):
    for m in STREAM_RE.finditer(pdf):
        dict_text = m.group(1)
        data = stream_data(pdf, m)
        filt = FILTER_RE.search(dict_text)
        names = re.findall(rb"/([A-Za-z0-9]+)", filt.group(1)) if filt else []
        seeds.add("decoder", b"\x06<<" + dict_text + b">>stream\n" + data,
                  "chain", MAX_PER_KIND * 2)
        decoded = None
        if len(names) == 1 and names[0] in DECODER_KIND:
            kind = DECODER_KIND[names[0]]
            seeds.add("decoder", decoder_header(kind, dict_text) + data, str(kind), MAX_PER_KIND)
            if kind == 0:
                decoded = inflate(data)
        elif not names:
            decoded = data
        if decoded is None:
            continue
        if b"begincmap" in decoded:
            kind = b"bfrange" in decoded or b"bfchar" in decoded
            if kind:
                seeds.add("cmap", b"\x02" + decoded, "tounicode8", MAX_PER_KIND)
                seeds.add("cmap", b"\x06" + decoded, "tounicode16", MAX_PER_KIND)
            else:
                seeds.add("cmap", b"\x00" + decoded, "cmap", MAX_PER_KIND)
        elif re.search(rb"\b(BT|Tf|Tj|TJ|re|cm|Do)\b", decoded[:4096]):
            samples.append(decoded)
            seeds.add("lexerparser", b"\x05" + decoded, "content", MAX_PER_KIND)
            # The content target's mode byte: drawing paths on, Type 3 glyphs
            # run, and the layout switches varied over the seeds.
            mode = 0x03 | ((seeds.counts.get(("content", "page"), 0) * 4) & 0xFC)
            seeds.add("content", bytes([mode]) + decoded, "page", MAX_PER_KIND * 2)
        elif re.match(rb"\s*\d+\s+\d+\s", decoded):  # an object stream
            seeds.add("lexerparser", b"\x01" + decoded, "objstm", MAX_PER_KIND)
    # The object text of the file itself, with and without stream objects.
    seeds.add("lexerparser", b"\x01" + pdf, "file", MAX_PER_KIND)
    seeds.add("lexerparser", b"\x00" + pdf, "tokens", MAX_PER_KIND // 3)
    seeds.add("lexerparser", b"\x03" + pdf, "decrypt", MAX_PER_KIND // 3)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--shared", required=True, help="the shared folder beside the checkout")
    ap.add_argument("--out", required=True, help="the seed folder to fill")
    args = ap.parse_args()
    seeds = SeedWriter(args.out)
    for target in MAX_LEN:
        os.makedirs(os.path.join(args.out, target), exist_ok=True)
    corpus = os.path.join(args.shared, "corpus")
    pdfs = []
    samples = []
    for root, _, files in os.walk(corpus):
        pdfs += [os.path.join(root, f) for f in files if f.endswith(".pdf")]
    for path in sorted(pdfs):
        with open(path, "rb") as f:
            pdf = f.read()
        seeds.add("document", pdf)
        scan_pdf(pdf, seeds, samples)
    add_synthetic_decoder_seeds(samples, seeds)
    cmaps = os.path.join(args.shared, "adobe-cmaps")
    found = []
    for root, _, files in os.walk(cmaps):
        found += [os.path.join(root, f) for f in files
                  if "/CMap/" in os.path.join(root, f) or "pdf2unicode" in root]
    for path in sorted(found, key=os.path.getsize)[:40]:
        with open(path, "rb") as f:
            data = f.read()
        seeds.add("cmap", (b"\x06" if "pdf2unicode" in path else b"\x00") + data, "adobe")
    total = sum(seeds.counts.values())
    print("fuzz-seeds: %d seeds from %d PDFs into %s" % (total, len(pdfs), args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
