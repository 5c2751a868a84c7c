/*
 * Extends the current sequence byte by byte while the table knows it, then writes its code, adds
 * the longer sequence and starts again from the byte that did not fit. Code widths follow a
 * simulated decoder, whose table lags the encoder's.
 */
#include "support/LzwEncoder.h"

#include <algorithm>
#include <vector>

#include "support/BitString.h"

namespace varntest {

std::string lzwEncode(const std::string &data, const LZWOptions &o) {
    BitString w;
    // child[code * 256 + byte]: the code of that sequence extended by byte.
    std::vector<int> child(4096 * 256);
    int nextCode = 258;
    int width = 9;
    int decoderNext = 258;
    int codesSinceClear = 0;
    auto reset = [&] {
        std::fill(child.begin(), child.end(), -1);
        nextCode = 258;
        width = 9;
        decoderNext = 258;
        codesSinceClear = 0;
    };
    auto emit = [&](int code) {
        w.put(code, width);
        // The width changes only after the code is written. With early 1, decoderNext reaching 511
        // makes the next code 10 bits wide; with early 0 that happens at 512.
        if (codesSinceClear++ > 0) {
            ++decoderNext;
        }
        if (decoderNext + o.early >= 2048) {
            width = 12;
        } else if (decoderNext + o.early >= 1024) {
            width = 11;
        } else if (decoderNext + o.early >= 512) {
            width = 10;
        }
    };
    reset();
    if (o.leadingClear) {
        w.put(256, 9);
    }
    int cur = -1;
    for (char ch : data) {
        int c = (unsigned char)ch;
        if (cur < 0) {
            cur = c;
            continue;
        }
        int ext = child[cur * 256 + c];
        if (ext >= 0) {
            cur = ext;
            continue;
        }
        emit(cur);
        child[cur * 256 + c] = nextCode++;
        // cur is set after the reset, so the pending byte carries over into the new table.
        if (nextCode == 4096) {
            w.put(256, width);
            reset();
        }
        cur = c;
    }
    if (cur >= 0) {
        emit(cur);
    }
    if (o.endCode) {
        w.put(257, width);
    }
    return w.bytes();
}

}  // namespace varntest
