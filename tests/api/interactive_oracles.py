#!/usr/bin/python3
"""Form fields (pypdf) and annotations (PyMuPDF) of a PDF file as one JSON
document written to OUT, for tests/api/InteractiveCorpusTest.cpp (the
binding prints its own messages on standard output).

    interactive_oracles.py fields FILE OUT [PASSWORD]
        [{"name": ..., "type": "Tx", "value": "..." or null}, ...]
    interactive_oracles.py annots FILE OUT [PASSWORD]
        [{"page": 1, "type": "freetext", "rect": [x0, y0, x1, y1] or null,
          "contents": "..." or null}, ...]

Rectangles are in default user space (y up).  Types are the library's
subtype names lower-cased without underscores.  Exit status 3 when the
module is missing.
"""
import gc
import json
import os
import sys


def fields(path, password):
    try:
        import pypdf
    except ImportError:
        sys.exit(3)
    reader = pypdf.PdfReader(path)
    if reader.is_encrypted:
        reader.decrypt(password)
    out = []
    for name, field in (reader.get_fields() or {}).items():
        value = field.get("/V")
        if value is not None:
            value = str(value)
            if isinstance(field.get("/V"), pypdf.generic.NameObject):
                value = value[1:]
        ft = field.get("/FT")
        out.append({"name": name, "type": str(ft)[1:] if ft else None, "value": value})
    return out


def annots(path, password):
    try:
        import fitz
    except ImportError:
        sys.exit(3)
    # Debian's binding fails to wrap new objects once earlier ones have been
    # collected ("'SwigPyObject' object has no attribute 'thisown'"): keep
    # every page and annotation alive.
    gc.disable()
    keep = []
    doc = fitz.open(path)
    if doc.needs_pass:
        doc.authenticate(password)
    names = {}
    for key in dir(fitz):
        # PDF_ANNOT_LE_* (line endings) and PDF_ANNOT_IS_* (flags) share the
        # prefix and the numbers.
        if (key.startswith("PDF_ANNOT_") and not key.startswith(("PDF_ANNOT_LE_", "PDF_ANNOT_IS_"))
                and isinstance(getattr(fitz, key), int)):
            names[getattr(fitz, key)] = key[len("PDF_ANNOT_"):].replace("_", "").lower()
    out = []
    for pno in range(doc.page_count):
        page = doc.load_page(pno)
        keep.append(page)
        to_user = ~page.transformation_matrix
        for item in page.annot_xrefs():
            xref, kind = item[0], item[1]
            entry = {"page": pno + 1, "type": names.get(kind, str(kind)), "rect": None,
                     "contents": None}
            annot = None
            try:
                annot = page.load_annot(xref)
            except Exception:
                pass
            if annot is not None:
                keep.append(annot)
                r = annot.rect * to_user
                entry["rect"] = [r.x0, r.y0, r.x1, r.y1]
                entry["contents"] = annot.info.get("content")
            out.append(entry)
    return out


def main():
    mode, path, out = sys.argv[1], sys.argv[2], sys.argv[3]
    password = sys.argv[4] if len(sys.argv) > 4 else ""
    result = fields(path, password) if mode == "fields" else annots(path, password)
    with open(out, "w", encoding="utf-8") as f:
        json.dump(result, f)
    # The binding may crash while the interpreter tears its objects down.
    sys.stdout.flush()
    os._exit(0)


main()
