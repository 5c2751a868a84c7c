// The body of the XFA fuzz target, shared by the libFuzzer program and the
// regression test that replays saved inputs.
#ifndef VARN_FUZZ_XFAFUZZTARGET_H
#define VARN_FUZZ_XFAFUZZTARGET_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/GList.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "fuzz/FuzzTargets.h"
#include "interactive/AcroForm.h"
#include "interactive/XFAScanner.h"
#include "interactive/Zoox.h"
#include "pdf/Object.h"

namespace varnfuzz {

inline bool discardXML(void *, const char *, int) {
    return true;
}

// Reads the packets as a tree, searches and writes it, then scans them as a
// form's XFA entry.
inline void runXFAPackets(char *buf, unsigned int len) {
    if (ZxDoc *doc = ZxDoc::loadMem(buf, len)) {
        GList *fields = doc->findAllElements("field");
        delete fields;
        doc->write(&discardXML, nullptr);
        delete doc;
    }
    Object xfa;
    xfa.initStream(makeMemStream(buf, 0, len));
    XFAScanner *scanner = XFAScanner::load(&xfa);
    if (scanner) {
        GString name("form1[0].TextField1[0]");
        scanner->findField(&name);
    }
    delete scanner;
    xfa.free();
}

// The first byte picks what the rest is: 0 (and anything above 3) the XFA
// packets; 1, 2 and 3 a picture clause, a NUL and a value for the number,
// text and date-time formatters.
inline void runXFA(const uint8_t *data, size_t size) {
    if (size < 1) {
        return;
    }
    int mode = data[0];
    InputCopy in(data + 1, size - 1);
    try {
        if (mode == 0 || mode > 3) {
            runXFAPackets(in.chars(), in.length());
            return;
        }
        const char *nul = (const char *)memchr(in.chars(), 0, in.length());
        int picLen = nul ? (int)(nul - in.chars()) : (int)in.length();
        GString picture(in.chars(), picLen);
        GString value(nul ? nul + 1 : "", nul ? (int)in.length() - picLen - 1 : 0);
        GString *out = mode == 1   ? AcroFormField::pictureFormatNumber(&value, &picture)
                       : mode == 2 ? AcroFormField::pictureFormatText(&value, &picture)
                                   : AcroFormField::pictureFormatDateTime(&value, &picture);
        delete out;
    } catch (GMemException &) {
    }
}

}  // namespace varnfuzz

#endif
