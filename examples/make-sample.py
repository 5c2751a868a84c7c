#!/usr/bin/env python3
"""Writes examples/sample.pdf, the small document the README's first command
reads: two pages of Helvetica text (a heading, two columns of a paragraph on
page 1, a short list on page 2) and an Info dictionary.  Run it again only to
change the sample; the output is checked in."""
import os
import sys

PAGES = [
    """BT /F2 18 Tf 72 720 Td (libVarnText sample) Tj ET
BT /F1 11 Tf 72 690 Td 14 TL
(This small document shows what the example program prints.) Tj
(Each page ends with a form feed unless -nopgbrk is given.) '
ET
BT /F1 11 Tf 72 640 Td 14 TL
(The left column holds) Tj
(these two lines.) '
ET
BT /F1 11 Tf 320 640 Td 14 TL
(The right column holds) Tj
(two lines as well.) '
ET""",
    """BT /F2 14 Tf 72 720 Td (Second page) Tj ET
BT /F1 11 Tf 72 696 Td 14 TL
(- reading order) Tj
(- physical layout) '
(- raw content order) '
ET""",
]


def build():
    objs = []

    def add(body):
        objs.append(body)
        return len(objs)

    catalog = add(None)
    pages = add(None)
    f1 = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    f2 = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>")
    kids = []
    for text in PAGES:
        data = text.encode("latin-1")
        content = add(b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
        kids.append(add(
            b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
            b"/Resources << /Font << /F1 %d 0 R /F2 %d 0 R >> >> >>" % (pages, content, f1, f2)))
    info = add(b"<< /Title (libVarnText sample) /Author (The libVarnText developers) "
               b"/Creator (make-sample.py) /CreationDate (D:20260101120000Z) >>")
    objs[catalog - 1] = b"<< /Type /Catalog /Pages %d 0 R >>" % pages
    objs[pages - 1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
        b" ".join(b"%d 0 R" % k for k in kids), len(kids))

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root %d 0 R /Info %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objs) + 1, catalog, info, xref)
    return bytes(out)


if __name__ == "__main__":
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "sample.pdf")
    with open(path, "wb") as f:
        f.write(build())
