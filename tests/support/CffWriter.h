// A small CFF writer for the font-file tests: a Top DICT and body items
// (plain bytes or INDEXes) whose positions and sizes the DICTs refer to.
// Offsets are written as five-byte integers, so every size is known before
// any position is.
//
//   CffWriter w = varntest::nameKeyed(3);   // three glyphs, each "endchar"
//   std::string cff = w.build();
//
// Header only.
#ifndef VARN_TESTS_CFFWRITER_H
#define VARN_TESTS_CFFWRITER_H

#include <string>
#include <vector>

namespace varntest {

inline std::string be(unsigned int v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i) {
        s += (char)((v >> (8 * i)) & 0xff);
    }
    return s;
}

inline std::string dInt(int v) {
    if (v >= -107 && v <= 107) {
        return std::string(1, (char)(v + 139));
    }
    if (v >= 108 && v <= 1131) {
        v -= 108;
        return std::string{(char)((v >> 8) + 247), (char)(v & 0xff)};
    }
    if (v >= -1131 && v <= -108) {
        v = -v - 108;
        return std::string{(char)((v >> 8) + 251), (char)(v & 0xff)};
    }
    return "\x1d" + be((unsigned int)v, 4);
}

inline std::string dInt5(int v) {
    return "\x1d" + be((unsigned int)v, 4);
}

inline std::string dOp(int code) {
    if (code >= 0x0C00) {
        return std::string{12, (char)(code - 0x0C00)};
    }
    return std::string(1, (char)code);
}

inline std::string cffIndex(const std::vector<std::string> &objs) {
    if (objs.empty()) {
        return std::string(2, '\0');
    }
    unsigned int total = 1;
    for (const std::string &o : objs) {
        total += (unsigned int)o.size();
    }
    int offSize = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
    std::string s = be((unsigned int)objs.size(), 2) + be(offSize, 1);
    unsigned int off = 1;
    s += be(off, offSize);
    for (const std::string &o : objs) {
        off += (unsigned int)o.size();
        s += be(off, offSize);
    }
    for (const std::string &o : objs) {
        s += o;
    }
    return s;
}

// A piece of DICT or body data: literal bytes, or the five-byte position or
// size of a body item.
struct Piece {
    std::string bytes;
    int ref = -1;
    bool size = false;
};

inline Piece raw(const std::string &b) {
    return Piece{b, -1, false};
}
inline Piece num(int v) {
    return raw(dInt(v));
}
inline Piece op(int code) {
    return raw(dOp(code));
}
inline Piece posOf(int item) {
    return Piece{"", item, false};
}
inline Piece sizeOf(int item) {
    return Piece{"", item, true};
}

using Pieces = std::vector<Piece>;

class CffWriter {
  public:
    std::string name = "Test";
    std::vector<std::string> strings;
    std::vector<std::string> gsubrs;
    Pieces top;
    // The first byte written; 1 is the header's major version.
    char firstByte = 1;

    // A body item: the concatenation of its pieces, or an INDEX whose
    // objects are the pieces lists.
    int add(const Pieces &p) {
        items.push_back(Item{false, {p}});
        return (int)items.size() - 1;
    }
    int addRaw(const std::string &bytes) { return add({raw(bytes)}); }
    int addIndex(const std::vector<Pieces> &objs) {
        items.push_back(Item{true, objs});
        return (int)items.size() - 1;
    }
    int addCharStrings(int nGlyphs) {
        return addIndex(std::vector<Pieces>(nGlyphs, Pieces{raw("\x0e")}));
    }

    std::string build() {
        std::string prefix = std::string{firstByte, 0, 4, 4} + cffIndex({name});
        int topLen = piecesSize(top);
        int pos = (int)prefix.size() + (int)cffIndex({std::string(topLen, 'x')}).size() +
                  (int)cffIndex(strings).size() + (int)cffIndex(gsubrs).size();
        positions.clear();
        sizes.clear();
        for (const Item &it : items) {
            positions.push_back(pos);
            sizes.push_back(itemSize(it));
            pos += sizes.back();
        }
        std::string out = prefix + cffIndex({resolve(top)}) + cffIndex(strings) + cffIndex(gsubrs);
        for (const Item &it : items) {
            out += resolveItem(it);
        }
        return out;
    }

  private:
    struct Item {
        bool isIndex;
        std::vector<Pieces> parts;
    };

    int piecesSize(const Pieces &p) {
        int n = 0;
        for (const Piece &x : p) {
            n += x.ref >= 0 ? 5 : (int)x.bytes.size();
        }
        return n;
    }
    int itemSize(const Item &it) {
        if (!it.isIndex) {
            return piecesSize(it.parts[0]);
        }
        std::vector<std::string> dummy;
        for (const Pieces &p : it.parts) {
            dummy.push_back(std::string(piecesSize(p), 'x'));
        }
        return (int)cffIndex(dummy).size();
    }
    std::string resolve(const Pieces &p) {
        std::string s;
        for (const Piece &x : p) {
            s += x.ref >= 0 ? dInt5(x.size ? sizes[x.ref] : positions[x.ref]) : x.bytes;
        }
        return s;
    }
    std::string resolveItem(const Item &it) {
        if (!it.isIndex) {
            return resolve(it.parts[0]);
        }
        std::vector<std::string> objs;
        for (const Pieces &p : it.parts) {
            objs.push_back(resolve(p));
        }
        return cffIndex(objs);
    }

    std::vector<Item> items;
    std::vector<int> positions;
    std::vector<int> sizes;
};

// A name-keyed font of nGlyphs glyphs with the predefined ISOAdobe charset
// and the Standard encoding, unless the caller adds more to the Top DICT.
inline CffWriter nameKeyed(int nGlyphs) {
    CffWriter w;
    int cs = w.addCharStrings(nGlyphs);
    w.top = {posOf(cs), op(17)};
    return w;
}

// A CID-keyed font; fds are the Font DICTs (without Private).
inline CffWriter cidKeyed(const std::vector<int> &cids) {
    CffWriter w;
    w.strings = {"Adobe", "Identity"};
    std::string charset(1, '\0');
    for (size_t i = 1; i < cids.size(); ++i) {
        charset += be(cids[i], 2);
    }
    int cs = w.addCharStrings((int)cids.size());
    int chs = w.addRaw(charset);
    w.top = {num(391), num(392), num(0), op(0x0C1E), posOf(cs), op(17), posOf(chs), op(15)};
    return w;
}

}  // namespace varntest

#endif
