/*
 * Encodes a byte string as PDF417 codewords and writes the bars as PDF fill operators.
 * drawPDF417Barcode derives the column count from the width, has pdf417DataCodewords compact the
 * text, picks the row count, pads, and stores the length in codewords[0]. Only then may
 * pdf417ErrorCorrection run, because it covers the length and the padding too. The steps share one
 * array of pdf417MaxCodewords entries, and the checks that refuse a symbol come before the first
 * write to appearBuf.
 */
#include "interactive/PDF417Barcode.h"

#include <math.h>

#include "base/GString.h"
#include "base/gmem.h"
#include "interactive/BarcodeTables.h"
#include "pdf/Error.h"

namespace {

// Text compaction sub-modes, in the order of pdf417TextValues.
enum TextSubMode { subAlpha, subLower, subMixed, subPunct };
// Marks a character the sub-mode lacks. Real values stay below 30, as two of them are packed into
// one codeword in base 30.
const int noTextValue = 30;

// Mode latches.
const int latchText = 900;
const int latchByte = 901;
const int latchNumeric = 902;
const int latchByteSix = 924;
const int padCodeword = latchText;

// Runs of more digits than this are numerically compacted, text runs of
// more characters than this text-compacted.
const int minNumericRun = 13;
// Both limits are inclusive: 13 digits or 5 text characters are enough.
const int minTextRun = 5;
const int maxDigitGroup = 44;

const int maxColumns = 30;
const int maxRows = 90;
const int maxEcLevel = 8;

const int startPattern[8] = {8, 1, 1, 1, 1, 1, 1, 3};
const int stopPattern[9] = {7, 1, 1, 3, 1, 1, 1, 2, 1};

// Codewords after the length descriptor, refusing to run past the buffer.
class CodewordWriter {
  public:
    explicit CodewordWriter(int *codewordsA) : codewords(codewordsA) {}

    // A codeword that does not fit is dropped and clears ok for good, so callers may keep writing
    // and test ok afterwards.
    void put(int cw) {
        if (count >= pdf417MaxCodewords) {
            ok = false;
            return;
        }
        codewords[count++] = cw;
    }

    int *codewords;
    int count = 1;
    bool ok = true;
};

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

int textValue(unsigned char c, int subMode) {
    return c < 0x80 ? pdf417TextValues[c][subMode] : noTextValue;
}

bool hasTextValue(unsigned char c, int subMode) {
    return textValue(c, subMode) < noTextValue;
}

// The first sub-mode holding c, or -1.
int textSubModeOf(unsigned char c) {
    for (int m = subAlpha; m <= subPunct; ++m) {
        if (hasTextValue(c, m)) {
            return m;
        }
    }
    return -1;
}

// Sub-mode values paired into codewords.
class SubModeValues {
  public:
    explicit SubModeValues(CodewordWriter *outA) : out(outA) {}

    // The first value of a pair counts 30 times: 7 and then 4 give 214. Latches and shifts must
    // come through here as well, in order with the characters.
    void put(int v) {
        if (pending < 0) {
            pending = v;
        } else {
            out->put(30 * pending + v);
            pending = -1;
        }
    }

    // An odd count is filled up with 29, which shifts or latches but stands for no character;
    // otherwise the last value would be lost.
    void finish() {
        if (pending >= 0) {
            put(29);
        }
    }

  private:
    CodewordWriter *out;
    int pending = -1;
};

// Whether the n characters after i exist and all have a value in subMode.
bool nextHave(const unsigned char *s, int len, int i, int n, int subMode) {
    if (i + n >= len) {
        return false;
    }
    for (int j = i + 1; j <= i + n; ++j) {
        if (!hasTextValue(s[j], subMode)) {
            return false;
        }
    }
    return true;
}

// Whether the switch from mode to target latches (else one character is
// shifted): punctuation only for a run of them, Alpha from Lower only for
// three capitals or spaces in a row.
bool latchesTo(int mode, int target, const unsigned char *s, int len, int i) {
    if (target == subPunct && mode != subPunct) {
        // Counting the character at i, this asks for two in a row from Mixed and three from Alpha
        // or Lower, where the latch takes two values instead of one.
        return nextHave(s, len, i, mode == subMixed ? 1 : 2, subPunct);
    }
    if (target == subAlpha && mode == subLower) {
        return nextHave(s, len, i, 2, subAlpha);
    }
    return true;
}

// The same value means different things in different sub-modes, so mode must be the one in force.
// Lower to Punct writes 28 and 25; Punct to Lower goes through Alpha and writes 29 and 27.
void putLatch(SubModeValues *vals, int mode, int target) {
    if (mode == subPunct) {
        vals->put(29);  // back to Alpha
        mode = subAlpha;
        if (target == subAlpha) {
            return;
        }
    }
    switch (target) {
        case subAlpha:  // from Lower through Mixed; from Mixed directly
            if (mode == subLower) {
                vals->put(28);
            }
            vals->put(28);
            break;
        case subLower:
            vals->put(27);
            break;
        case subMixed:
            vals->put(28);
            break;
        default:  // subPunct, from Alpha and Lower through Mixed
            if (mode != subMixed) {
                vals->put(28);
            }
            vals->put(25);
            break;
    }
}

// A run of characters that all have a sub-mode, starting in Alpha.
void compactText(const unsigned char *s, int len, CodewordWriter *out) {
    SubModeValues vals(out);
    int mode = subAlpha;
    for (int i = 0; i < len; ++i) {
        // Never -1 here, because textRun counts only characters that have a sub-mode.
        int target = textSubModeOf(s[i]);
        if (target != mode) {
            if (latchesTo(mode, target, s, len, i)) {
                putLatch(&vals, mode, target);
                mode = target;
            } else {
                vals.put(target == subPunct ? 29 : 27);  // shift one character
            }
        }
        vals.put(textValue(s[i], target));
    }
    vals.finish();
}

// One group of up to 44 digits: the number 1 followed by the digits, in
// len / 3 + 1 base-900 codewords, most significant first.
void compactDigitGroup(const unsigned char *digits, int len, CodewordWriter *out) {
    int dec[maxDigitGroup + 1];
    // The 1 in front preserves leading zeros, which would vanish from a plain number.
    dec[0] = 1;
    for (int i = 0; i < len; ++i) {
        dec[i + 1] = digits[i] - '0';
    }
    int n = len / 3 + 1;
    int cw[maxDigitGroup / 3 + 1];
    // Long division by 900, once per codeword, filling cw from the right. For the digits 1234 the
    // number is 11234 and n is 2: the remainder 434 goes to cw[1] and the quotient 12 to cw[0].
    for (int k = n - 1; k >= 0; --k) {
        int rem = 0;
        for (int i = 0; i <= len; ++i) {
            int cur = rem * 10 + dec[i];
            dec[i] = cur / 900;
            rem = cur % 900;
        }
        cw[k] = rem;
    }
    for (int k = 0; k < n; ++k) {
        out->put(cw[k]);
    }
}

void compactNumeric(const unsigned char *digits, int len, CodewordWriter *out) {
    out->put(latchNumeric);
    for (int i = 0; i < len; i += maxDigitGroup) {
        compactDigitGroup(digits + i, len - i < maxDigitGroup ? len - i : maxDigitGroup, out);
    }
}

void compactBytes(const unsigned char *s, int len, CodewordWriter *out) {
    // The latch depends on whether bytes are left over after the groups of six: 7 bytes take 901,
    // five codewords for the first six and one for the last.
    out->put(len % 6 == 0 ? latchByteSix : latchByte);
    int i = 0;
    for (; len - i >= 6; i += 6) {
        // Six bytes make a number below 2^48, which is less than 900^5, so five codewords always
        // hold it.
        unsigned long long v = 0;
        for (int j = 0; j < 6; ++j) {
            v = (v << 8) | s[i + j];
        }
        int cw[5];
        for (int k = 4; k >= 0; --k) {
            cw[k] = (int)(v % 900);
            v /= 900;
        }
        for (int k = 0; k < 5; ++k) {
            out->put(cw[k]);
        }
    }
    for (; i < len; ++i) {
        out->put(s[i]);
    }
}

int patternWidth(unsigned int pattern, int k) {
    return (int)((pattern >> (28 - 4 * k)) & 15);
}

void drawWidths(const int *widths, int n, int *x, int y, GString *appearBuf) {
    // Even entries are bars, odd ones the spaces after them. The stop pattern has nine entries and
    // ends on a bar.
    for (int k = 0; k < n; k += 2) {
        appearBuf->appendf("{0:d} {1:d} {2:d} 1 re f\n", *x, y, widths[k]);
        *x += widths[k] + (k + 1 < n ? widths[k + 1] : 0);
    }
}

void drawCodeword(int cw, int cluster, int *x, int y, GString *appearBuf) {
    unsigned int pattern = pdf417CodewordPatterns[cw * 3 + cluster];
    int widths[8];
    for (int k = 0; k < 8; ++k) {
        widths[k] = patternWidth(pattern, k);
    }
    drawWidths(widths, 8, x, y, appearBuf);
}

void drawRows(const int *codewords, int rows, int columns, int ecLevel, GString *appearBuf) {
    for (int i = 0; i < rows; ++i) {
        int y = rows - 1 - i;
        int cluster = i % 3;
        int q = 30 * (i / 3);
        int rowsPart = q + (rows - 1) / 3;
        int ecPart = q + 3 * ecLevel + (rows - 1) % 3;
        int columnsPart = q + columns - 1;
        // Row count, level and column count rotate through the clusters, so three adjacent rows
        // carry all of them on each side. With 10 rows and level 2, row 4 has q = 30 and cluster
        // 1: left is 30 + 6 + 0 = 36, right is 30 + 3 = 33.
        int left = cluster == 0 ? rowsPart : cluster == 1 ? ecPart : columnsPart;
        int right = cluster == 0 ? columnsPart : cluster == 1 ? rowsPart : ecPart;
        int x = 0;
        drawWidths(startPattern, 8, &x, y, appearBuf);
        drawCodeword(left, cluster, &x, y, appearBuf);
        for (int j = 0; j < columns; ++j) {
            drawCodeword(codewords[i * columns + j], cluster, &x, y, appearBuf);
        }
        drawCodeword(right, cluster, &x, y, appearBuf);
        drawWidths(stopPattern, 9, &x, y, appearBuf);
    }
}

}  // namespace

int pdf417DataCodewords(GString *text, int *codewords) {
    const unsigned char *s = (const unsigned char *)text->getChars();
    int len = text->getLength();
    // Backwards: the digits and the text characters (not starting a long
    // digit run) from each position on.
    int *digitRun = (int *)gmallocn(len + 1, sizeof(int));
    int *textRun = (int *)gmallocn(len + 1, sizeof(int));
    // The extra zero entry lets the loop read i + 1 at the last character.
    digitRun[len] = textRun[len] = 0;
    for (int i = len - 1; i >= 0; --i) {
        digitRun[i] = isDigit(s[i]) ? digitRun[i + 1] + 1 : 0;
        textRun[i] =
            textSubModeOf(s[i]) >= 0 && digitRun[i] < minNumericRun ? textRun[i + 1] + 1 : 0;
    }
    CodewordWriter out(codewords);
    // A symbol begins in text mode, so a text run at the very start needs no latch.
    bool textMode = true;
    for (int i = 0; i < len && out.ok;) {
        if (digitRun[i] >= minNumericRun) {
            compactNumeric(s + i, digitRun[i], &out);
            i += digitRun[i];
            textMode = false;
        } else if (textRun[i] >= minTextRun) {
            if (!textMode) {
                out.put(latchText);
            }
            compactText(s + i, textRun[i], &out);
            i += textRun[i];
            textMode = true;
        } else {
            // Shorter runs are absorbed into the byte section, which ends only where a long enough
            // digit or text run begins.
            int end = i + 1;
            while (end < len && digitRun[end] < minNumericRun && textRun[end] < minTextRun) {
                ++end;
            }
            compactBytes(s + i, end - i, &out);
            i = end;
            textMode = false;
        }
    }
    gfree(digitRun);
    gfree(textRun);
    if (!out.ok) {
        error(errSyntaxError, -1, "Too many codewords in PDF417 barcode");
        return 0;
    }
    // Empty text returns 1, the reserved entry alone, so it is not taken for a failure.
    return out.count;
}

void pdf417ErrorCorrection(int *codewords, int n, int ecLevel) {
    int k = 2 << ecLevel;
    // The coefficients of all levels lie one after another: level 2 has k = 8 and starts after 2 +
    // 4 = 6 entries.
    const int *a = pdf417ErrorCoefficients + k - 2;
    int *e = codewords + n;
    for (int j = 0; j < k; ++j) {
        e[j] = 0;
    }
    // e[] is the remainder, highest degree at e[k - 1], until the end.
    for (int i = 0; i < n; ++i) {
        int t1 = (codewords[i] + e[k - 1]) % 929;
        // Runs downwards because e[j] needs the old e[j - 1]. Adding 929 before the last remainder
        // keeps the result from going negative.
        for (int j = k - 1; j > 0; --j) {
            e[j] = (e[j - 1] + 929 - t1 * a[j] % 929) % 929;
        }
        e[0] = (929 - t1 * a[0] % 929) % 929;
    }
    for (int j = 0; j < k / 2; ++j) {
        int t = e[j];
        e[j] = e[k - 1 - j];
        e[k - 1 - j] = t;
    }
    for (int j = 0; j < k; ++j) {
        e[j] = e[j] == 0 ? 0 : 929 - e[j];
    }
}

int drawPDF417Barcode(double w, double h, double moduleWidth, double moduleHeight, int ecLevel,
                      GString *text, GString *appearBuf) {
    // The negated comparison refuses NaN along with zero and negative sizes.
    if (!(moduleWidth > 0) || !(moduleHeight > 0)) {
        error(errSyntaxError, -1, "Invalid module size in PDF417 barcode");
        return 0;
    }
    // Start pattern, stop pattern and two row indicators take 17 + 18 + 2 * 17 = 69 modules, so 73
    // leaves at least four spare. A field 200 modules wide gives 127 / 17, hence 7 columns.
    double columnsD = floor((w / moduleWidth - 73) / 17);
    if (!(columnsD >= 1) || !isfinite(columnsD)) {
        error(errSyntaxError, -1, "Invalid field size for PDF417 barcode");
        return 0;
    }
    int columns = columnsD > maxColumns ? maxColumns : (int)columnsD;
    if (ecLevel < 0 || ecLevel > maxEcLevel) {
        error(errSyntaxError, -1, "Invalid error correction level in PDF417 barcode");
        return 0;
    }
    int codewords[pdf417MaxCodewords];
    int n = pdf417DataCodewords(text, codewords);
    if (n == 0) {
        return 0;
    }
    int k = 2 << ecLevel;
    // Rounds up: n = 30 and k = 8 in 4 columns give 41 / 4 = 10 rows.
    int rows = (columns - 1 + k + n) / columns;
    if (rows < 3) {
        rows = 3;
    }
    if (rows > maxRows) {
        error(errSyntaxError, -1, "Too many rows in PDF417 barcode");
        return 0;
    }
    if (rows * columns > pdf417MaxCodewords) {
        error(errSyntaxError, -1, "Too many codewords in PDF417 barcode");
        return 0;
    }
    if (!(moduleHeight * rows + 6 * moduleWidth <= h)) {
        error(errSyntaxError, -1, "Too many rows in PDF417 barcode");
        return 0;
    }
    // At least n, as the rows were rounded up; in the same example 40 - 8 = 32, which leaves two
    // codewords to pad.
    int nData = rows * columns - k;
    for (int i = n; i < nData; ++i) {
        codewords[i] = padCodeword;
    }
    codewords[0] = nData;
    pdf417ErrorCorrection(codewords, nData, ecLevel);

    // moduleHeight is only a minimum, checked above: the rows stretch to fill h less three module
    // widths at top and bottom.
    double rowHeight = (h - 6 * moduleWidth) / rows;
    appearBuf->append("0 g q\n");
    appearBuf->appendf("{0:.4f} 0 0 {1:.4f} {2:.4f} {3:.4f} cm\n", moduleWidth, rowHeight,
                       (w - (17 * columns + 73) * moduleWidth) * 0.5, (h - rows * rowHeight) * 0.5);
    drawRows(codewords, rows, columns, ecLevel, appearBuf);
    appearBuf->append("Q\n");
    return 1;
}
