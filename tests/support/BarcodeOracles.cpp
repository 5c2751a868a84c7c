/*
 * Turns barcode drawing operators into gray pictures and fetches reference answers from two
 * command-line tools. rasteriseBars splits the content with nextToken, tracks a small graphics
 * state and hands filled rectangles to paint. Such pictures go to zxingDecode, which writes them
 * and a script into a temporary folder, runs node there and parses the printed lines. zintRows
 * takes no picture: it runs zint and expands its hex dump into bits. Both tool functions return an
 * empty string on success and a message otherwise.
 */
#include "support/BarcodeOracles.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/TempFiles.h"

namespace varntest {

namespace {

// An affine transform in the operand order of "cm", starting as the identity.
struct Matrix {
    double m[6] = {1, 0, 0, 1, 0, 0};

    void apply(double x, double y, double *tx, double *ty) const {
        *tx = m[0] * x + m[2] * y + m[4];
        *ty = m[1] * x + m[3] * y + m[5];
    }

    // this = a x this (a applied first).
    void concat(const double *a) {
        // The products go into r first because they all read the old m. With m scaling by 2 and a
        // shifting by (5, 0), r[4] is 5 * 2 = 10: the shift is scaled too.
        double r[6] = {a[0] * m[0] + a[1] * m[2],        a[0] * m[1] + a[1] * m[3],
                       a[2] * m[0] + a[3] * m[2],        a[2] * m[1] + a[3] * m[3],
                       a[4] * m[0] + a[5] * m[2] + m[4], a[4] * m[1] + a[5] * m[3] + m[5]};
        std::copy(r, r + 6, m);
    }
};

struct Rect {
    double x0, y0, x1, y1;
};

// The next token of content-stream text; strings come back whole.
bool nextToken(const std::string &s, size_t *pos, std::string *tok) {
    size_t i = *pos;
    while (i < s.size() && isspace((unsigned char)s[i])) {
        ++i;
    }
    if (i >= s.size()) {
        return false;
    }
    size_t start = i;
    if (s[i] == '(') {
        // Nested parentheses are counted and a backslash skips the next character, so (a\)b) is
        // one token. Keeping strings whole also stops an ET inside shown text from ending the text
        // object.
        int depth = 0;
        for (; i < s.size(); ++i) {
            if (s[i] == '\\') {
                ++i;
            } else if (s[i] == '(') {
                ++depth;
            } else if (s[i] == ')' && --depth == 0) {
                ++i;
                break;
            }
        }
    } else {
        // An opening parenthesis ends a token without a space, so "[(A)" gives "[" and then "(A)".
        while (i < s.size() && !isspace((unsigned char)s[i]) && s[i] != '(') {
            ++i;
        }
    }
    *tok = s.substr(start, i - start);
    *pos = i;
    return true;
}

// Judges by the first character alone; strtod then reads the value.
bool isNumber(const std::string &t) {
    return !t.empty() && (isdigit((unsigned char)t[0]) || t[0] == '-' || t[0] == '.');
}

void paint(BarBitmap *img, const Rect &r, double h, double scale, int margin, unsigned char g) {
    // A pixel is painted when its centre lies inside the rectangle.
    int x0 = (int)ceil(margin + r.x0 * scale - 0.5);
    // The right edge is exclusive. At scale 4 and margin 40, x from 1 to 2 gives ceil(43.5) = 44
    // and ceil(47.5) = 48, so columns 44 to 47 are painted and a neighbour starting at 2 begins at
    // 48.
    int x1 = (int)ceil(margin + r.x1 * scale - 0.5);
    // Content y grows upwards and picture rows grow downwards, so the upper edge r.y1 gives the
    // first row.
    int y0 = (int)ceil(margin + (h - r.y1) * scale - 0.5);
    int y1 = (int)ceil(margin + (h - r.y0) * scale - 0.5);
    // Clamping to the picture keeps rectangles that reach outside it from writing past gray.
    for (int y = std::max(y0, 0); y < std::min(y1, img->height); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, img->width); ++x) {
            img->gray[(size_t)y * img->width + x] = g;
        }
    }
}

std::string readAll(FILE *f) {
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        out.append(buf, n);
    }
    return out;
}

// Makes s one shell word: a quote inside closes the quoting, adds an escaped quote and reopens it,
// so it's becomes 'it'\''s'.
std::string shellQuote(const std::string &s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// Runs a shell command line with its error output joined to its output.
int runCommand(const std::string &cmd, std::string *out) {
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) {
        return -1;
    }
    *out = readAll(p);
    // This is the wait status, not the plain exit code; callers just compare it with 0, and the -1
    // above counts as failure too.
    return pclose(p);
}

bool commandExists(const std::string &name) {
    return system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

// Prints one line a picture, in list order: "=" and two hex digits a character, or "-" when
// decoding throws. "A1" prints as "=4131". Hex keeps line breaks in a decoded text from splitting
// its line, and characters above 255 become "?" (63).
const char *zxingScript = R"(
const [modules, format, listFile] = process.argv.slice(2);
const Z = require(modules + '/@zxing/library');
const fs = require('fs');
const lines = [];
for (const item of JSON.parse(fs.readFileSync(listFile, 'utf8'))) {
  const data = fs.readFileSync(item.file);
  const lum = new Uint8ClampedArray(data.buffer, data.byteOffset, data.length);
  const bitmap = new Z.BinaryBitmap(new Z.HybridBinarizer(
      new Z.RGBLuminanceSource(lum, item.w, item.h)));
  const hints = new Map();
  hints.set(Z.DecodeHintType.POSSIBLE_FORMATS, [Z.BarcodeFormat[format]]);
  hints.set(Z.DecodeHintType.TRY_HARDER, true);
  try {
    const text = new Z.MultiFormatReader().decode(bitmap, hints).getText();
    lines.push('=' + Array.from(text, c => {
      const v = c.charCodeAt(0);
      return (v > 255 ? 63 : v).toString(16).padStart(2, '0');
    }).join(''));
  } catch (e) {
    lines.push('-');
  }
}
console.log(lines.join('\n'));
)";

}  // namespace

BarBitmap rasteriseBars(const std::string &content, double w, double h, double scale, int margin) {
    BarBitmap img;
    // The margin counts on both sides: w 100 at scale 4 with margin 40 gives 480 columns.
    img.width = (int)ceil(w * scale) + 2 * margin;
    img.height = (int)ceil(h * scale) + 2 * margin;
    img.gray.assign((size_t)img.width * img.height, 255);
    std::vector<Matrix> stack;
    Matrix ctm;
    std::vector<double> operands;
    std::vector<Rect> path;
    unsigned char fill = 0;
    size_t pos = 0;
    std::string tok;
    bool inText = false;
    while (nextToken(content, &pos, &tok)) {
        if (inText) {
            inText = tok != "ET";
        } else if (isNumber(tok)) {
            operands.push_back(strtod(tok.c_str(), nullptr));
            // Skips the clear at the end of the loop, so numbers pile up until an operator uses
            // them.
            continue;
        } else if (tok == "BT") {
            inText = true;
        } else if (tok == "q") {
            stack.push_back(ctm);
        } else if (tok == "Q" && !stack.empty()) {
            ctm = stack.back();
            stack.pop_back();
        } else if (tok == "cm" && operands.size() == 6) {
            ctm.concat(operands.data());
        } else if (tok == "g" && operands.size() == 1) {
            // Clamped to 0..1 before scaling, so the value fits a byte; 0.5 gives 128.
            fill = (unsigned char)lround(255 * std::min(std::max(operands[0], 0.0), 1.0));
        } else if (tok == "re" && operands.size() == 4) {
            // Two opposite corners are transformed and then sorted, since a negative width or a
            // mirroring matrix swaps them: "10 0 -4 5 re" spans x 6 to 10. The path holds
            // transformed corners, so a later "cm" does not move it.
            double xs[2], ys[2];
            ctm.apply(operands[0], operands[1], &xs[0], &ys[0]);
            ctm.apply(operands[0] + operands[2], operands[1] + operands[3], &xs[1], &ys[1]);
            path.push_back({std::min(xs[0], xs[1]), std::min(ys[0], ys[1]), std::max(xs[0], xs[1]),
                            std::max(ys[0], ys[1])});
        } else if (tok == "f") {
            for (const Rect &r : path) {
                paint(&img, r, h, scale, margin, fill);
            }
            // Without this the next "f" would paint these rectangles again in its own gray.
            path.clear();
        }
        // Any token that is not a number drops the operands, so those of operators not handled
        // here cannot leak into the next one.
        operands.clear();
    }
    return img;
}

std::string zxingDecode(const std::vector<BarBitmap> &images, const std::string &format,
                        std::vector<std::string> *texts) {
    std::string modules = VARN_NODE_ORACLES;
    if (!commandExists("node")) {
        return "node is not installed (ZXing runs under it)";
    }
    if (access((modules + "/@zxing/library/package.json").c_str(), R_OK) != 0) {
        return "the npm package @zxing/library is not in " + modules + " (.ci/run installs it)";
    }
    std::string dir = makeTempDir("varn-zxing");
    if (dir.empty()) {
        return "no temporary folder";
    }
    std::ostringstream list;
    list << "[";
    for (size_t i = 0; i < images.size(); ++i) {
        std::string file = dir + "/" + std::to_string(i) + ".gray";
        // The temporary stream closes the file at the end of the statement, so the data is written
        // out before node starts.
        std::ofstream(file, std::ios::binary)
            .write((const char *)images[i].gray.data(), (std::streamsize)images[i].gray.size());
        list << (i ? "," : "") << "{\"file\":\"" << file << "\",\"w\":" << images[i].width
             << ",\"h\":" << images[i].height << "}";
    }
    list << "]";
    std::ofstream(dir + "/list.json") << list.str();
    std::ofstream(dir + "/decode.js") << zxingScript;
    std::string cmd = "node " + shellQuote(dir + "/decode.js") + " " + shellQuote(modules) + " " +
                      shellQuote(format) + " " + shellQuote(dir + "/list.json");
    std::string out;
    int rc = runCommand(cmd, &out);
    // Removed before rc is looked at, so a failed run leaves no folder behind.
    system(("rm -rf " + shellQuote(dir)).c_str());
    if (rc != 0) {
        return "ZXing under node failed: " + out;
    }
    // Earlier returns leave texts as the caller passed it.
    texts->clear();
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "-") {
            texts->push_back("<none>");
        } else if (!line.empty() && line[0] == '=') {
            std::string text;
            // Starts after the "=" and takes two digits at a time: "=4131" gives 0x41 and 0x31,
            // "A1". Lines starting with neither mark, such as warnings from node, are passed over.
            for (size_t i = 1; i + 1 < line.size(); i += 2) {
                text += (char)strtol(line.substr(i, 2).c_str(), nullptr, 16);
            }
            texts->push_back(text);
        }
    }
    // texts[i] belongs to images[i] by position alone, so a differing count makes the answer
    // unusable.
    if (texts->size() != images.size()) {
        return "ZXing under node answered " + std::to_string(texts->size()) + " of " +
               std::to_string(images.size()) + " pictures: " + out;
    }
    return "";
}

std::string zintRows(const std::vector<std::string> &args, std::vector<std::string> *rows) {
    if (!commandExists("zint")) {
        return "zint is not installed (Debian package zint; .ci/run installs it)";
    }
    std::string cmd = "zint --dump";
    for (const std::string &a : args) {
        cmd += " " + shellQuote(a);
    }
    std::string out;
    if (runCommand(cmd, &out) != 0) {
        return "zint failed: " + out;
    }
    rows->clear();
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::string bits;
        for (char c : line) {
            if (isxdigit((unsigned char)c)) {
                // A hex digit stands for four modules, highest bit first: "A5" becomes "10100101".
                // Other characters are skipped, and row lengths are multiples of four.
                int v = (int)strtol(std::string(1, c).c_str(), nullptr, 16);
                for (int b = 3; b >= 0; --b) {
                    bits += (v >> b) & 1 ? '1' : '0';
                }
            }
        }
        if (!bits.empty()) {
            rows->push_back(bits);
        }
    }
    return "";
}

}  // namespace varntest
