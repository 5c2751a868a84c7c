// Tests of the CFF converters: Type 2 charstrings translated into Type 1
// charstrings operator by operator, the number forms, the eexec and
// charstring encryption (checked by decrypting here and, when installed, by
// t1disasm), the Type 1, CIDFontType 0 and Type 0 writers, and the OpenType
// wrapper (checked by python3-fonttools when installed).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/GString.h"
#include "fontfiles/FoFiType1C.h"
#include "support/CffWriter.h"
#include "support/ErrorCollector.h"
#include "support/ExactBuffer.h"
#include "support/FontFixtures.h"
#include "support/FontOutput.h"

using varntest::appendFontOutput;
using varntest::be;
using varntest::CffWriter;
using varntest::dInt;
using varntest::dInt5;
using varntest::dOp;
using varntest::ExactBuffer;
using varntest::num;
using varntest::op;
using varntest::Pieces;
using varntest::posOf;
using varntest::raw;
using varntest::sizeOf;

namespace {

// Small numbers and operators are encoded alike in Type 1 and Type 2
// charstrings.
std::string N(int v) {
    // This range is the one-byte form, written as value + 139: -107 becomes 32 and 107 becomes
    // 246. Operands outside it go through dInt directly, as dInt(500) does below, so that a test
    // shows where a longer form is meant.
    EXPECT_TRUE(v >= -107 && v <= 107) << v;
    return dInt(v);
}

// Codes above 0xff stand for escaped operators, the byte 12 followed by the low byte: O(0x0C0C) is
// div and gives 12 12.
std::string O(int code) {
    return dOp(code);
}

std::string Ns(std::initializer_list<int> vs) {
    std::string s;
    for (int v : vs) {
        s += N(v);
    }
    return s;
}

// The hsbw prologue of a glyph with the default width 0.
const std::string defaultWidth = Ns({0, 0}) + O(13);

// A name-keyed font whose glyphs are Type 2 charstrings, with Private DICT
// entries and local and global subroutines.
struct Type2Font {
    // The position in this vector is the glyph id that translate takes; glyph 0 is .notdef.
    std::vector<std::string> glyphs;
    std::string priv;  // Private DICT entries, without Subrs
    // Position i is subroutine i. Charstrings call it with the bias already subtracted, so with as
    // few entries as here subroutine 0 is called as -107.
    std::vector<std::string> subrs;
    std::vector<std::string> gsubrs;
    // Custom strings are numbered from 391, after the standard strings, so strings[0] is SID 391
    // in a Top DICT entry.
    std::vector<std::string> strings;
    Pieces top;  // further Top DICT entries
    // Glyph names as standard string ids after .notdef; none uses the
    // predefined ISOAdobe charset.
    std::vector<int> charsetSIDs;

    // Items are added to the writer first and the Top DICT refers to them through the numbers that
    // addIndex and addRaw return. posOf and sizeOf stand for an item's final place and size, which
    // are not known while the entries are being collected.
    std::string build() const {
        CffWriter w;
        w.name = "Probe";
        w.strings = strings;
        w.gsubrs = gsubrs;
        std::vector<Pieces> cs;
        for (const std::string &g : glyphs) {
            cs.push_back({raw(g)});
        }
        int csItem = w.addIndex(cs);
        w.top = top;
        w.top.push_back(posOf(csItem));
        w.top.push_back(op(17));
        if (!charsetSIDs.empty()) {
            // This is charset format 0: a zero byte, then a two-byte SID for each glyph after
            // .notdef. SIDs 34 and 35 give 00 00 22 00 23. The format holds no count, so
            // charsetSIDs needs exactly one entry less than glyphs.
            std::string charset(1, '\0');
            for (int sid : charsetSIDs) {
                charset += be(sid, 2);
            }
            w.top.push_back(posOf(w.addRaw(charset)));
            w.top.push_back(op(15));
        }
        if (!priv.empty() || !subrs.empty()) {
            std::string p = priv;
            if (!subrs.empty()) {
                // The Subrs INDEX follows the Private DICT directly.
                p += dInt5((int)p.size() + 6) + dOp(19);
            }
            int privItem = w.addRaw(p);
            if (!subrs.empty()) {
                std::vector<Pieces> objs;
                for (const std::string &s : subrs) {
                    objs.push_back({raw(s)});
                }
                // Nothing may be added between the Private DICT and this INDEX, or the offset
                // written above would point at the wrong item.
                w.addIndex(objs);
            }
            // Operator 18 takes the size first and the offset second.
            w.top.push_back(sizeOf(privItem));
            w.top.push_back(posOf(privItem));
            w.top.push_back(op(18));
        }
        return w.build();
    }
};

// Reaches the translation of single glyphs.
class Type1CWriterProbe : public FoFiType1C {
  public:
    // Parsing happens in the constructor, and a test has to look at ok before translating, since
    // translateEncrypted uses privateDicts[0] and the CharStrings INDEX that parse fills in.
    Type1CWriterProbe(char *fileA, int lenA) : FoFiType1C(fileA, lenA, 0) { ok = parse(); }
    int ok;

    // Glyph gid as a Type 1 charstring, still encrypted.
    std::string translateEncrypted(int gid) {
        // Follows the path of a real conversion for one glyph: look up its bytes in the
        // CharStrings INDEX, load the local subroutines of the first Private DICT, then let
        // cvtGlyph append the Type 1 form to buf. The length is passed to the string explicitly
        // because the encrypted bytes may include zeros.
        Type1CIndexVal val;
        int readOk = 1;
        getIndexVal(&charStringsIdx, gid, &val, &readOk);
        EXPECT_TRUE(readOk);
        Type1CIndex subrIdx;
        readSubrIndex(&privateDicts[0], &subrIdx);
        GString buf;
        cvtGlyph(val.pos, val.len, &buf, &subrIdx, &privateDicts[0], 1, 0);
        return std::string(buf.getChars(), buf.getLength());
    }
    // Encodes a single operand without a charstring around it and without encryption. An operand
    // that has no Type 1 form comes back as an empty string.
    std::string number(Type1COp num) {
        GString buf;
        cvtNum(num, &buf);
        return std::string(buf.getChars(), buf.getLength());
    }
};

// The order of the members matters: buf is built before probe, which parses out of it, and is
// destroyed after it.
struct ProbedFont {
    explicit ProbedFont(const Type2Font &f) : buf(f.build()), probe(buf.get(), buf.size()) {}
    ExactBuffer buf;
    Type1CWriterProbe probe;
};

// A parsed font together with the buffer it reads.
struct CffFont {
    // ff stays null when make rejects the bytes, so users check it first. It is declared after buf
    // and therefore destroyed before the bytes it reads.
    explicit CffFont(const std::string &bytes) : buf(bytes) {
        ff.reset(FoFiType1C::make(buf.get(), buf.size()));
    }
    ExactBuffer buf;
    std::unique_ptr<FoFiType1C> ff;
};

// The Type 1 decryption published with the format: r = 4330 for charstrings,
// 55665 for eexec.
std::string decrypt(const std::string &cipher, unsigned short r) {
    // The key for the next byte is derived from the cipher byte, not the plain one. With r = 4330
    // the high byte is 16, so cipher 89 gives 73; then (89 + 4330) * 52845 + 22719, cut to 16
    // bits, is 40006. Its high byte 156 turns the next cipher byte 166 into 58. The loop takes
    // unsigned chars because a negative value would spoil the sum.
    std::string plain;
    for (unsigned char c : cipher) {
        plain += (char)(c ^ (r >> 8));
        r = (unsigned short)((c + r) * 52845u + 22719u);
    }
    return plain;
}

// The translation of the glyph, decrypted, without its 4 lead bytes.
std::string translate(const Type2Font &f, int gid = 0) {
    ProbedFont p(f);
    // EXPECT rather than ASSERT, because gtest allows ASSERT only in functions that return void.
    EXPECT_TRUE(p.probe.ok);
    std::string plain = decrypt(p.probe.translateEncrypted(gid), 4330);
    EXPECT_GE(plain.size(), 4u);
    // substr(4) would throw on a shorter string, so a failed translation yields an empty one and
    // the caller's comparison reports it.
    return plain.size() >= 4 ? plain.substr(4) : "";
}

// Wraps one charstring in a font of its own, without subroutines, and translates it as glyph 0.
std::string translateGlyph(const std::string &charstring, const std::string &priv = "") {
    Type2Font f;
    f.glyphs = {charstring};
    f.priv = priv;
    return translate(f);
}

// Charstrings are compared in this form so that a failure prints legible bytes: 139 13 shows as
// "8b 0d ". Unsigned chars keep the table index within 0..15 for bytes from 0x80 up.
std::string hexOf(const std::string &s) {
    static const char hex[] = "0123456789abcdef";
    std::string r;
    for (unsigned char c : s) {
        r += hex[c >> 4];
        r += hex[c & 15];
        r += ' ';
    }
    return r;
}

// kind says which value field counts, so both have to be set together.
Type1COp intOp(int v) {
    Type1COp op;
    op.kind = type1COpInteger;
    op.intgr = v;
    return op;
}

Type1COp realOp(double v) {
    Type1COp op;
    op.kind = type1COpFloat;
    op.flt = v;
    return op;
}

// Takes ints so that values above 127 need no casts in the tables; zero bytes are kept, which a
// plain C string literal would cut off.
std::string bytes(std::initializer_list<int> bs) {
    std::string s;
    for (int b : bs) {
        s += (char)b;
    }
    return s;
}

//------------------------------------------------------------------------
// Numbers
//------------------------------------------------------------------------

TEST(Type1CCharstrings, NumbersTakeEveryType1Form) {
    // The glyph does not matter here; the font is only needed to get a probe that parsed.
    Type2Font f;
    f.glyphs = {O(14)};
    ProbedFont p(f);
    ASSERT_TRUE(p.probe.ok);
    struct Case {
        Type1COp op;
        std::string expected;
    };
    // A rational is written as its two integers and div: 3 gives 142, -4 gives 135, then 12 12.
    // The sign stays on the denominator.
    Type1COp rational;
    rational.kind = type1COpRational;
    rational.rat.num = 3;
    rational.rat.den = -4;
    Type1COp oper;
    // An operator is not a number, so cvtNum is expected to write nothing for it.
    oper.kind = type1COpOperator;
    oper.op = 5;
    // Two-byte forms: 1131 - 108 = 1023 = 3 * 256 + 255, so 247 + 3 = 250 and then 255; negative
    // values count from 251 in the same way. From 1132 on, 255 is followed by a 32-bit integer.
    // Reals are scaled by 256 and divided again: 2.5 becomes 640 = 0x0280, then 256, then div.
    // -32768.0 is the lowest real tested with a form, while 32768.0 and above give nothing.
    const Case cases[] = {
        {intOp(0), bytes({139})},
        {intOp(107), bytes({246})},
        {intOp(-107), bytes({32})},
        {intOp(108), bytes({247, 0})},
        {intOp(1131), bytes({250, 255})},
        {intOp(-108), bytes({251, 0})},
        {intOp(-1131), bytes({254, 255})},
        {intOp(1132), bytes({255, 0, 0, 0x04, 0x6c})},
        {intOp(-1132), bytes({255, 0xff, 0xff, 0xfb, 0x94})},
        {realOp(2.5), bytes({255, 0, 0, 2, 128, 255, 0, 0, 1, 0, 12, 12})},
        {realOp(-0.5), bytes({255, 0xff, 0xff, 0xff, 0x80, 255, 0, 0, 1, 0, 12, 12})},
        {realOp(-32768.0), bytes({255, 0xff, 0x80, 0, 0, 255, 0, 0, 1, 0, 12, 12})},
        {realOp(32768.0), ""},
        {realOp(40000.0), ""},
        {rational, bytes({142, 135, 12, 12})},
        {oper, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(hexOf(p.probe.number(c.op)), hexOf(c.expected))
            << "kind " << c.op.kind << " value " << c.op.toFloat();
    }
}

//------------------------------------------------------------------------
// Operators
//------------------------------------------------------------------------

struct OperatorCase {
    const char *what;
    std::string type2;
    std::string type1;  // after the lenIV bytes
};

// The hint mask cases depend on the stem count, since the mask has one bit per stem and its bytes
// must be skipped, not read as operators: 3 + 2 stems need (5 + 7) / 8 = 1 byte, 9 stems need 2.
// Stems given through operators 18 and 23, or implied before 19, are counted but do not appear in
// the output, unlike those of operators 1 and 3.
TEST(Type1CCharstrings, EachType2OperatorTranslates) {
    const std::string close = O(9);
    const std::string end = O(14);
    // hsbw takes a side bearing, here 0, and then the width. A Type 2 glyph gives its width as one
    // extra operand of its first stack-clearing operator: 30 1 2 rmoveto has one more than rmoveto
    // needs, so 30 moves into hsbw and 1 2 stay.
    const std::string dw = defaultWidth;
    // Type 2 glyphs start with a moveto, a stem or endchar, which carry the
    // width.
    const std::string mv = Ns({0, 0}) + O(21);
    // Expected results that start with dwm end in closepath, since a drawing operator marks the
    // path as open even when its operands are too few to draw anything. Glyphs that only move get
    // no closepath before endchar.
    const std::string dwm = dw + mv;
    // Stem operands are relative to the end of the previous stem: 10 20 ends at 30, so 30 -20
    // starts at 60 and, being negative, is turned into 40 20. flex1 leaves out one coordinate and
    // gives the last operand to the axis with the larger sum: dx 1+3+5+7+9 = 25 against dy 30
    // makes 11 the last dy and -25 the last dx, which returns x to the start. Equal sums count as
    // vertical.
    const OperatorCase cases[] = {
        {"hmoveto carries the width", dInt(500) + N(100) + O(22) + end,
         N(0) + dInt(500) + O(13) + N(100) + O(22) + end},
        {"vmoveto", N(7) + O(4) + end, dw + N(7) + O(4) + end},
        {"rmoveto with width", Ns({30, 1, 2}) + O(21) + end,
         N(0) + N(30) + O(13) + Ns({1, 2}) + O(21) + end},
        {"stems become absolute", Ns({10, 20, 30, -20}) + O(1) + end,
         dw + Ns({10, 20}) + O(1) + Ns({40, 20}) + O(1) + end},
        {"negative stem height", Ns({-50, 20}) + O(1) + end, dw + Ns({-50, 20}) + O(1) + end},
        {"downward stem flips", Ns({-30, -20}) + O(3) + end, dw + Ns({-50, 20}) + O(3) + end},
        {"odd stem count carries the width", Ns({9, 10, 20}) + O(3) + end,
         N(0) + N(9) + O(13) + Ns({10, 20}) + O(3) + end},
        {"rlineto pairs", mv + Ns({1, 2, 3, 4}) + O(5) + end,
         dwm + Ns({1, 2}) + O(5) + Ns({3, 4}) + O(5) + close + end},
        {"hlineto alternates", mv + Ns({1, 2, 3}) + O(6) + end,
         dwm + N(1) + O(6) + N(2) + O(7) + N(3) + O(6) + close + end},
        {"vlineto alternates", mv + Ns({1, 2, 3}) + O(7) + end,
         dwm + N(1) + O(7) + N(2) + O(6) + N(3) + O(7) + close + end},
        {"rrcurveto groups", mv + Ns({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) + O(8) + end,
         dwm + Ns({1, 2, 3, 4, 5, 6}) + O(8) + Ns({7, 8, 9, 10, 11, 12}) + O(8) + close + end},
        {"rcurveline", mv + Ns({1, 2, 3, 4, 5, 6, 7, 8}) + O(24) + end,
         dwm + Ns({1, 2, 3, 4, 5, 6}) + O(8) + Ns({7, 8}) + O(5) + close + end},
        {"rlinecurve", mv + Ns({1, 2, 3, 4, 5, 6, 7, 8}) + O(25) + end,
         dwm + Ns({1, 2}) + O(5) + Ns({3, 4, 5, 6, 7, 8}) + O(8) + close + end},
        {"vvcurveto with dx1", mv + Ns({1, 2, 3, 4, 5}) + O(26) + end,
         dwm + Ns({1, 2, 3, 4, 0, 5}) + O(8) + close + end},
        {"vvcurveto", mv + Ns({1, 2, 3, 4}) + O(26) + end,
         dwm + Ns({0, 1, 2, 3, 0, 4}) + O(8) + close + end},
        {"hhcurveto with dy1", mv + Ns({1, 2, 3, 4, 5}) + O(27) + end,
         dwm + Ns({2, 1, 3, 4, 5, 0}) + O(8) + close + end},
        {"hhcurveto", mv + Ns({1, 2, 3, 4}) + O(27) + end,
         dwm + Ns({1, 0, 2, 3, 4, 0}) + O(8) + close + end},
        {"vhcurveto groups alternate", mv + Ns({1, 2, 3, 4, 5, 6, 7, 8}) + O(30) + end,
         dwm + Ns({1, 2, 3, 4}) + O(30) + Ns({5, 6, 7, 8}) + O(31) + close + end},
        {"vhcurveto last of five", mv + Ns({1, 2, 3, 4, 5}) + O(30) + end,
         dwm + Ns({0, 1, 2, 3, 4, 5}) + O(8) + close + end},
        {"hvcurveto last of five", mv + Ns({1, 2, 3, 4, 5}) + O(31) + end,
         dwm + Ns({1, 0, 2, 3, 5, 4}) + O(8) + close + end},
        {"hvcurveto then a vertical five", mv + Ns({1, 2, 3, 4, 5, 6, 7, 8, 9}) + O(31) + end,
         dwm + Ns({1, 2, 3, 4}) + O(31) + Ns({0, 5, 6, 7, 8, 9}) + O(8) + close + end},
        {"short vhcurveto draws nothing", mv + Ns({1, 2, 3}) + O(30) + end, dwm + close + end},
        {"flex", mv + Ns({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}) + O(0x0C23) + end,
         dwm + Ns({1, 2, 3, 4, 5, 6}) + O(8) + Ns({7, 8, 9, 10, 11, 12}) + O(8) + close + end},
        {"hflex", mv + Ns({1, 2, 3, 4, 5, 6, 7}) + O(0x0C22) + end,
         dwm + Ns({1, 0, 2, 3, 4, 0}) + O(8) + Ns({5, 0, 6, -3, 7, 0}) + O(8) + close + end},
        {"hflex1", mv + Ns({1, 2, 3, 4, 5, 6, 7, 8, 9}) + O(0x0C24) + end,
         dwm + Ns({1, 2, 3, 4, 5, 0}) + O(8) + Ns({6, 0, 7, 8, 9, -14}) + O(8) + close + end},
        {"flex1 mostly vertical", mv + Ns({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) + O(0x0C25) + end,
         dwm + Ns({1, 2, 3, 4, 5, 6}) + O(8) + Ns({7, 8, 9, 10, -25, 11}) + O(8) + close + end},
        {"flex1 mostly horizontal",
         mv + Ns({10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 5}) + O(0x0C25) + end,
         dwm + Ns({10, 1, 10, 1, 10, 1}) + O(8) + Ns({10, 1, 10, 1, 5, -5}) + O(8) + close + end},
        {"flex1 with equal sums", mv + Ns({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 7}) + O(0x0C25) + end,
         dwm + Ns({1, 1, 1, 1, 1, 1}) + O(8) + Ns({1, 1, 1, 1, -5, 7}) + O(8) + close + end},
        {"flex with a wrong count draws nothing", mv + Ns({1, 2, 3}) + O(0x0C23) + end,
         dwm + close + end},
        {"div makes a rational", Ns({6, 4}) + O(0x0C0C) + N(0) + O(21) + end,
         dw + Ns({6, 4}) + O(0x0C0C) + N(0) + O(21) + end},
        {"endchar with four operands is seac", Ns({10, 20, 65, 66}) + end,
         dw + Ns({0, 10, 20, 65, 66}) + O(0x0C06)},
        {"seac with a width", Ns({90, 10, 20, 65, 66}) + end,
         N(0) + N(90) + O(13) + Ns({0, 10, 20, 65, 66}) + O(0x0C06)},
        {"two subpaths are closed",
         Ns({0, 0}) + O(21) + Ns({10, 0}) + O(5) + Ns({0, 10}) + O(21) + Ns({5, 5}) + O(5) + end,
         dw + Ns({0, 0}) + O(21) + Ns({10, 0}) + O(5) + close + Ns({0, 10}) + O(21) + Ns({5, 5}) +
             O(5) + close + end},
        {"hintmask after 5 stems skips one byte",
         Ns({1, 2, 3, 4, 5, 6}) + O(18) + Ns({7, 8, 9, 10}) + O(23) + O(19) + "\xff" + Ns({1, 1}) +
             O(21) + end,
         dw + Ns({1, 1}) + O(21) + end},
        {"hintmask after 9 stems skips two bytes",
         Ns({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}) + O(18) + O(19) +
             "\xff\xff" + Ns({1, 1}) + O(21) + end,
         dw + Ns({1, 1}) + O(21) + end},
        {"hintmask counts implied vstems", Ns({1, 2}) + O(1) + Ns({3, 4}) + O(19) + "\xff" + end,
         dw + Ns({1, 2}) + O(1) + end},
        {"operator 15 takes a width", Ns({40, 1}) + O(15) + end, N(0) + N(40) + O(13) + end},
        {"unknown operators clear the stack", Ns({1, 2}) + O(0x0C00) + end, dw + end},
    };
    // Each case is parsed as a separate font, so neither a width, a stem count nor an open path
    // carries over from one row to the next.
    for (const OperatorCase &c : cases) {
        EXPECT_EQ(hexOf(translateGlyph(c.type2)), hexOf(c.type1)) << c.what;
    }
}

TEST(Type1CCharstrings, WidthsComeFromThePrivateDict) {
    // nominalWidthX 100 plus an explicit 50.
    EXPECT_EQ(hexOf(translateGlyph(Ns({50, 0, 0}) + O(21) + O(14), dInt(100) + dOp(21))),
              hexOf(dInt(0) + dInt(150) + O(13) + Ns({0, 0}) + O(21) + O(14)));
    // defaultWidthX given as the real 0.5: the width is written in the
    // 256-scaled div form.
    std::string halfReal = bytes({30, 0x0a, 0x5f});
    // The DICT real 30 0a 5f holds the nibbles 0, a for the decimal point, 5 and f for the end.
    // 0.5 * 256 = 128, so the width is written as 128 256 div.
    EXPECT_EQ(hexOf(translateGlyph(O(14), halfReal + dOp(20))),
              hexOf(N(0) + bytes({255, 0, 0, 0, 128, 255, 0, 0, 1, 0, 12, 12}) + O(13) + O(14)));
    // A real explicit width with an integer nominal width is real too.
    std::string glyph = bytes({255, 0, 10, 0x80, 0}) + O(14);  // 10.5 endchar
    // The byte 255 means different things in the two formats: in Type 2 it starts a 16.16 fixed
    // number, here 10 + 0x8000 / 65536 = 10.5, in Type 1 a 32-bit integer. 10.5 + 1 = 11.5, times
    // 256 is 2944, the bytes 11 and 128.
    EXPECT_EQ(hexOf(translateGlyph(glyph, dInt(1) + dOp(21))),
              hexOf(N(0) + bytes({255, 0, 0, 11, 128, 255, 0, 0, 1, 0, 12, 12}) + O(13) + O(14)));
}

TEST(Type1CCharstrings, SubroutinesAreExpandedInLine) {
    const std::string mv = Ns({0, 0}) + O(21);
    Type2Font f;
    // With fewer than 1240 subroutines the bias is 107: -107 calls number 0, -106 number 1, and 40
    // would be number 147, which does not exist. Subroutine 1 has no return operator; running out
    // of bytes ends it as well.
    f.subrs = {Ns({10, 20}) + O(5) + O(11), Ns({7, 8})};
    f.gsubrs = {Ns({1, 0}) + O(5)};
    f.glyphs = {
        mv + N(-107) + O(10) + O(14),                    // local subr 0
        mv + N(-107) + O(29) + O(14),                    // global subr 0
        mv + N(-106) + O(10) + O(5) + O(14),             // local subr 1 leaves operands
        mv + Ns({3, 4}) + N(40) + O(10) + O(5) + O(14),  // no such subr: skipped
    };
    const std::string start = defaultWidth + mv;
    EXPECT_EQ(hexOf(translate(f, 0)), hexOf(start + Ns({10, 20}) + O(5) + O(9) + O(14)));
    EXPECT_EQ(hexOf(translate(f, 1)), hexOf(start + Ns({1, 0}) + O(5) + O(9) + O(14)));
    // The operands 7 8 outlive the call and are used up by the rlineto that follows it in the
    // glyph, so the stack must be shared between caller and subroutine.
    EXPECT_EQ(hexOf(translate(f, 2)), hexOf(start + Ns({7, 8}) + O(5) + O(9) + O(14)));
    // A call to a missing subroutine still removes the number from the stack; otherwise 40 would
    // be left above 3 4 and change the rlineto.
    EXPECT_EQ(hexOf(translate(f, 3)), hexOf(start + Ns({3, 4}) + O(5) + O(9) + O(14)));
}

TEST(Type1CCharstrings, SelfCallingSubroutineStopsAfterTwentyLevels) {
    const std::string mv = Ns({0, 0}) + O(21);
    Type2Font f;
    // Draws a line and then calls itself without end, so the number of lines in the output equals
    // the number of levels entered.
    f.subrs = {Ns({1, 0}) + O(5) + N(-107) + O(10)};
    f.glyphs = {mv + N(-107) + O(10) + O(14)};
    std::string expected = defaultWidth + mv;
    for (int i = 0; i < 20; ++i) {
        expected += Ns({1, 0}) + O(5);
    }
    // Reaching the depth limit does not abandon the glyph: the calls return and the endchar after
    // the first call is still translated, with the closepath before it.
    expected += O(9) + O(14);
    EXPECT_EQ(hexOf(translate(f)), hexOf(expected));
}

TEST(Type1CCharstrings, BranchingSubroutinesAreCutShortAndReported) {
    // Each level calls the next twice: 2^20 calls if nothing stopped it.
    Type2Font f;
    // The depth limit alone does not help here, because a call refused at the bottom returns to a
    // level that then makes its second call. Each call writes 3 bytes, so about a million calls
    // would give some 3 MB.
    f.subrs = {Ns({1, 0}) + O(5) + N(-107) + O(10) + N(-107) + O(10)};
    f.glyphs = {N(-107) + O(10) + O(14), Ns({0, 0}) + O(21) + O(14)};
    varntest::ErrorCollector errors;
    std::string t1 = translate(f, 0);
    // The lower bound shows that what was translated before the cut is kept. The upper one allows
    // a little more than 65535 bytes, for what is written around the point where the limit is
    // noticed.
    EXPECT_GT(t1.size(), 1000u);
    EXPECT_LE(t1.size(), 65535u + 100u);
    // One message is expected for the glyph, however many nested calls are unwound by the stop.
    EXPECT_EQ(errors.countContaining("Glyph program too long"), 1) << errors.dump();
    // The next glyph starts afresh.
    EXPECT_EQ(hexOf(translate(f, 1)), hexOf(defaultWidth + Ns({0, 0}) + O(21) + O(14)));
    EXPECT_EQ(errors.countContaining("Glyph program too long"), 1) << errors.dump();

    // Branching that writes nothing is stopped by the count of elements read.
    Type2Font quiet;
    // Here the output never grows, so a limit on its length could not take effect.
    quiet.subrs = {N(-107) + O(10) + N(-107) + O(10)};
    quiet.glyphs = {Ns({0, 0}) + O(21) + N(-107) + O(10) + O(14)};
    // No endchar follows: unlike the depth limit, this stop ends the whole glyph, and the
    // operators after the call are not translated.
    EXPECT_EQ(hexOf(translate(quiet)), hexOf(defaultWidth + Ns({0, 0}) + O(21)));
    // The collector gathers messages for the whole test, so the count goes from 1 to 2.
    EXPECT_EQ(errors.countContaining("Glyph program too long"), 2) << errors.dump();
}

TEST(Type1CCharstrings, GlyphsAreEncryptedWithTheCharstringKey) {
    Type2Font f;
    f.glyphs = {O(14)};
    ProbedFont p(f);
    ASSERT_TRUE(p.probe.ok);
    // The eight bytes are 4 lead bytes, 3 for "0 0 hsbw" and 1 for endchar. The translated glyphs
    // in the writer tests below have the same size wherever "8 RD" is expected.
    std::string cipher = p.probe.translateEncrypted(0);
    // The first byte is the plain byte XOR the high byte of the key.
    ASSERT_EQ(cipher.size(), 8u);
    // 4330 >> 8 is 16, and 73 XOR 16 is 89.
    EXPECT_EQ((unsigned char)cipher[0], 73 ^ (4330 >> 8));
    // The lead bytes are fixed, not random, so the same font converts to the same bytes each time
    // and can be compared literally.
    EXPECT_EQ(decrypt(cipher, 4330), bytes({73, 58, 147, 134}) + defaultWidth + O(14));
}

// 0xf8 is 248, the first byte of a two-byte number. Its partner is missing, so translation stops
// there: what came before is kept, and no endchar is made up.
TEST(Type1CCharstrings, BadBytesEndTheGlyph) {
    // A 2-byte number cut off at the end of the charstring.
    EXPECT_EQ(hexOf(translateGlyph(Ns({1, 1}) + O(21) + "\xf8")),
              hexOf(defaultWidth + Ns({1, 1}) + O(21)));
}

//------------------------------------------------------------------------
// PostScript strings and names
//------------------------------------------------------------------------

std::string psString(const std::string &s) {
    // The input is passed as a C string and so ends at its first zero byte; the output arrives
    // through the callback, which appends to out.
    std::string out;
    FoFiType1C::writePSString(s.c_str(), &appendFontOutput, &out);
    return out;
}

TEST(Type1CWriters, StringsAreEscaped) {
    EXPECT_EQ(psString("Adobe"), "(Adobe)");
    EXPECT_EQ(psString("a(b)c\\"), "(a\\(b\\)c\\\\)");
    // Bytes outside printable ASCII become three octal digits: 0xe9 is 351 and a line feed is 012.
    // The fixed width keeps a digit that follows from being read as part of the escape.
    EXPECT_EQ(psString("x\xe9\n"), "(x\\351\\012)");
    EXPECT_EQ(psString(""), "()");
    // Long strings continue on the next line.
    std::string longText(100, 'a');
    std::string out = psString(longText);
    // The first line holds the parenthesis and 63 letters, 64 characters before the backslash.
    // PostScript drops a backslash and the line end after it, so the string still reads as 100
    // letters.
    EXPECT_EQ(out, "(" + std::string(63, 'a') + "\\\n" + std::string(37, 'a') + ")");
}

//------------------------------------------------------------------------
// Type 1 fonts
//------------------------------------------------------------------------

// A font with FontInfo strings, blues and stem snaps to write.
Type2Font infoFont() {
    Type2Font f;
    // These two become SIDs 391 and 392. Both hold characters that need escaping in a PostScript
    // string, and the second a line feed as well.
    f.strings = {"Copy (c) \xe9", "Evil)\n/x"};
    // Operators 0, 1 and 2 are version, Notice and FullName; SID 379 is the standard string
    // 001.000.
    f.top = {num(379), op(0), num(391), op(1), num(392), op(2)};
    // BlueValues -10 0 500 (deltas), StemSnapH 50 40, StemSnapV 40 50.
    f.priv = dInt(-10) + dInt(10) + dInt(500) + dOp(6) + dInt(50) + dInt(-10) + dOp(0x0C0C) +
             dInt(40) + dInt(10) + dOp(0x0C0D) + dInt(2) + dOp(0x0C0A);
    // Glyph 0 has the default width, glyph 1 an explicit 500 and a line, glyph 2 just a moveto. As
    // no charset is given they are named .notdef, space and exclam.
    f.glyphs = {O(14), dInt(500) + Ns({10}) + O(22) + Ns({10, 10}) + O(5) + O(14),
                Ns({1, 2}) + O(21) + O(14)};
    return f;
}

struct Written {
    std::string clear;  // up to and including "currentfile eexec\n"
    std::string eexec;  // decrypted
    std::string trailer;
};

// Splits a Type 1 font at eexec and decrypts its private part.
Written splitType1(const std::string &font, int ascii) {
    // The three parts are cut at two marks, "currentfile eexec" and the first line of 64 zeros.
    // When the first mark is missing the result stays empty, so the comparisons of the caller fail
    // instead of substr throwing.
    Written w;
    const std::string start = "currentfile eexec\n";
    size_t a = font.find(start);
    EXPECT_NE(a, std::string::npos);
    if (a == std::string::npos) {
        return w;
    }
    a += start.size();
    size_t b = font.find(std::string(64, '0') + "\n", a);
    EXPECT_NE(b, std::string::npos);
    w.clear = font.substr(0, a);
    w.trailer = font.substr(b);
    std::string cipher = font.substr(a, b - a);
    if (ascii) {
        std::string raw;
        // Reads two digits per byte and steps over line ends, which is why i advances inside the
        // body. The bound i + 1 also stops at the single line end that closes the last row.
        for (size_t i = 0; i + 1 < cipher.size();) {
            if (cipher[i] == '\n') {
                ++i;
                continue;
            }
            raw += (char)std::stoi(cipher.substr(i, 2), nullptr, 16);
            i += 2;
        }
        cipher = raw;
    }
    // This removes the outer layer only: the charstrings inside are encrypted a second time with
    // 4330 and are still unreadable.
    w.eexec = decrypt(cipher, 55665);
    return w;
}

std::string convertType1(const Type2Font &f, const char *psName, const char **enc, int ascii) {
    CffFont cff(f.build());
    FoFiType1C *ff = cff.ff.get();
    // A function that returns a value cannot use ASSERT, hence the separate check of ff before it
    // is used. A rejected font gives an empty string.
    EXPECT_TRUE(ff);
    std::string out;
    if (ff) {
        ff->convertToType1(psName, enc, ascii, &appendFontOutput, &out);
    }
    return out;
}

TEST(Type1CWriters, Type1FontInClear) {
    // A null encoding is expected to come out as StandardEncoding, for a font that has no Encoding
    // entry of its own.
    std::string font = convertType1(infoFont(), "ABC", nullptr, 1);
    Written w = splitType1(font, 1);
    EXPECT_EQ(w.clear,
              "%!FontType1-1.0: ABC 001.000\n"
              "12 dict begin\n"
              "/FontInfo 10 dict dup begin\n"
              "/version (001.000) readonly def\n"
              "/Notice (Copy \\(c\\) \\351) readonly def\n"
              "/FullName (Evil\\)\\012/x) readonly def\n"
              "/isFixedPitch false def\n"
              "/ItalicAngle 0 def\n"
              "/UnderlinePosition -100 def\n"
              "/UnderlineThickness 50 def\n"
              "end readonly def\n"
              "/FontName /ABC def\n"
              "/PaintType 0 def\n"
              "/FontType 1 def\n"
              "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
              "/FontBBox [0 0 0 0] readonly def\n"
              "/StrokeWidth 0 def\n"
              "/Encoding StandardEncoding def\n"
              "currentdict end\n"
              "currentfile eexec\n");
    std::string zeros = std::string(64, '0') + "\n";
    std::string trailer;
    // Type 1 fonts end in 512 zeros, here 8 lines of 64, and cleartomark, which removes them
    // together with the mark that the private part sets just before closefile.
    for (int i = 0; i < 8; ++i) {
        trailer += zeros;
    }
    EXPECT_EQ(w.trailer, trailer + "cleartomark\n");
}

TEST(Type1CWriters, Type1PrivatePartDecrypts) {
    // Only the form of the cipher differs between the two passes; the decrypted text must be the
    // same for hexadecimal and binary output.
    for (int ascii : {1, 0}) {
        std::string font = convertType1(infoFont(), "ABC", nullptr, ascii);
        Written w = splitType1(font, ascii);
        ASSERT_GT(w.eexec.size(), 4u);
        // The lead bytes matter to readers, which tell binary from hexadecimal by the first four
        // cipher bytes: at least one must not be a hex digit. 55665 is 0xd971, so the first is
        // 0x83 XOR 0xd9 = 0x5a, the letter Z.
        EXPECT_EQ(w.eexec.substr(0, 4), bytes({0x83, 0xca, 0x73, 0xd5}));
        std::string text = w.eexec.substr(4);
        const std::string head =
            "dup /Private 32 dict dup begin\n"
            "/RD {string currentfile exch readstring pop} executeonly def\n"
            "/ND {noaccess def} executeonly def\n"
            "/NP {noaccess put} executeonly def\n"
            "/MinFeature {16 16} def\n"
            "/password 5839 def\n"
            // Three BlueValues: only an even number is written.
            "/BlueValues [-10 0] def\n"
            "/BlueShift 2 def\n"
            // StemSnapH 50 40 does not increase: left out.
            "/StemSnapV [40 50] def\n"
            "2 index /CharStrings 3 dict dup begin\n"
            "/.notdef 8 RD ";
        EXPECT_EQ(text.substr(0, head.size()), head) << "ascii " << ascii;
        // The 8 bytes after "RD " are raw data that may hold any value, so they are taken by
        // length, not by searching for a delimiter.
        std::string glyph0 = text.substr(head.size(), 8);
        EXPECT_EQ(decrypt(glyph0, 4330).substr(4), defaultWidth + O(14));
        EXPECT_NE(text.find(" ND\n/space "), std::string::npos);
        EXPECT_NE(text.find(" ND\n/exclam "), std::string::npos);
        const std::string tail =
            " ND\nend\nend\nreadonly put\nnoaccess put\n"
            "dup /FontName get exch definefont pop\n"
            "mark currentfile closefile\n";
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    }
    // Hexadecimal lines hold 64 digits.
    std::string font = convertType1(infoFont(), "ABC", nullptr, 1);
    // 18 is the length of "currentfile eexec" with its line end, so a is the first digit of the
    // cipher.
    size_t a = font.find("currentfile eexec\n") + 18;
    EXPECT_EQ(font.find('\n', a) - a, 64u);
}

TEST(Type1CWriters, Type1NamesAndEncodingsAreMadeSafe) {
    // The null entries are the codes without a name. They get no put line and keep the .notdef
    // that the loop in the font assigns.
    const char *enc[256] = {};
    enc[65] = "A";
    // Characters that would end a PostScript name are written as # and two hex digits: the space
    // as #20 and the slash as #2f.
    enc[66] = "B c/d";
    std::string font = convertType1(infoFont(), "Bad Name(x)", enc, 1);
    EXPECT_EQ(font.find("%!FontType1-1.0: Bad#20Name#28x#29 001.000\n"), 0u);
    EXPECT_NE(font.find("/FontName /Bad#20Name#28x#29 def\n"), std::string::npos);
    EXPECT_NE(font.find("/Encoding 256 array\n"
                        "0 1 255 {1 index exch /.notdef put} for\n"
                        "dup 65 /A put\n"
                        "dup 66 /B#20c#2fd put\n"
                        "readonly def\n"),
              std::string::npos);
    // A version string that holds a line break cannot end the comment line.
    Type2Font f = infoFont();
    // SID 392 is the string with the line feed. In the header comment the line feed becomes a
    // question mark, since whatever followed it would run as PostScript; the parenthesis may stay,
    // as a comment has no string to close.
    f.top = {num(392), op(0)};
    font = convertType1(f, "V", nullptr, 1);
    EXPECT_EQ(font.find("%!FontType1-1.0: V Evil)?/x\n12 dict begin\n"), 0u);
}

TEST(Type1CWriters, Type1OutputPassesT1Disasm) {
    if (!varntest::haveT1Disasm()) {
        GTEST_SKIP() << "t1disasm (Debian t1utils) is not installed";
    }
    std::string font = convertType1(infoFont(), "ABC", nullptr, 1);
    // A separate program reads the font here, so an error shared by the converter and the
    // decryption in this test would show.
    std::string text = varntest::runOnBytes("t1disasm", font, ".pfa");
    EXPECT_NE(text.find("/password 5839 def"), std::string::npos) << text;
    EXPECT_NE(text.find("/BlueValues [-10 0] def"), std::string::npos) << text;
    // Glyph 1: width 500 from hmoveto, then a closed line.
    EXPECT_NE(text.find("0 500 hsbw\n\t10 hmoveto\n\t10 10 rlineto\n\tclosepath\n\tendchar"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("mark currentfile closefile"), std::string::npos) << text;
}

//------------------------------------------------------------------------
// CIDFontType 0 and Type 0 fonts
//------------------------------------------------------------------------

// The GDBytes value and the CIDMap lines of nEntries entries after
// "StartData".
struct CIDData {
    int gdBytes = 0;
    std::vector<std::string> mapLines;
};

CIDData readCIDData(const std::string &font, int nEntries) {
    CIDData d;
    size_t g = font.find("/GDBytes ");
    EXPECT_NE(g, std::string::npos);
    // 9 is the length of "/GDBytes " with its space; stoi stops at the first character that is not
    // a digit.
    d.gdBytes = std::stoi(font.substr(g + 9));
    size_t pos = font.find("StartData\n");
    EXPECT_NE(pos, std::string::npos);
    pos += 10;
    // The map is written six entries to a line, so the count of lines is rounded up: 11 entries
    // take two lines, of 6 and 5.
    for (int i = 0; i < (nEntries + 5) / 6 && pos < font.size(); ++i) {
        size_t nl = font.find('\n', pos);
        d.mapLines.push_back(font.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return d;
}

TEST(Type1CWriters, CIDType0MapsEveryCID) {
    // The CIDs have gaps, so glyph order and CID order differ. CIDCount is the highest CID plus
    // one, 8, and the map has one entry more to mark the end of the last glyph.
    CffWriter w = varntest::cidKeyed({0, 3, 7});
    CffFont cff(w.build());
    FoFiType1C *ff = cff.ff.get();
    ASSERT_TRUE(ff);
    std::string font;
    ff->convertToCIDType0("CIDProbe", nullptr, 0, &appendFontOutput, &font);
    const std::string head =
        "/CIDInit /ProcSet findresource begin\n"
        "20 dict begin\n"
        "/CIDFontName /CIDProbe def\n"
        "/CIDFontType 0 def\n"
        "/CIDSystemInfo 3 dict dup begin\n"
        "  /Registry (Adobe) def\n"
        "  /Ordering (Identity) def\n"
        "  /Supplement 0 def\n"
        "end def\n"
        "/FontMatrix [0.001 0 0 0.001 0 0] def\n"
        "/FontBBox [0 0 0 0] def\n"
        "/FontInfo 1 dict dup begin\n"
        "  /FSType 8 def\n"
        "end def\n"
        "/CIDCount 8 def\n"
        "/FDBytes 1 def\n"
        "/GDBytes 1 def\n"
        "/CIDMapOffset 0 def\n"
        "/FDArray 1 array\n"
        "dup 0 10 dict begin\n"
        "/FontType 1 def\n"
        "/FontMatrix [1 0 0 1 0 0] def\n"
        "/PaintType 0 def\n"
        "/Private 32 dict begin\n"
        "currentdict end def\n"
        "currentdict end put\n"
        "def\n"
        // 9 map entries of 2 bytes and 3 glyphs of 8 bytes.
        "(Hex) 42 StartData\n"
        // Offsets start after the 18-byte map; CIDs 1, 2, 4, 5, 6 are empty.
        "0012001a001a001a00220022\n"
        "00220022002a\n";
    // An entry is an FD byte and an offset, and a CID whose offset equals the next one is empty.
    // CID 0 runs from 0x12 = 18 to 0x1a = 26, CID 3 from 26 to 34 and CID 7 from 34 to 42, which
    // is also the length given before StartData.
    EXPECT_EQ(font.substr(0, head.size()), head);
    std::string rest = font.substr(head.size());
    // 24 charstring bytes in one line, then ">".
    EXPECT_EQ(rest.size(), 48u + 2u);
    EXPECT_EQ(rest.substr(48), ">\n");
}

TEST(Type1CWriters, CIDType0OffsetSizeFollowsTheDataSize) {
    // Glyph 1 translates to 20 bytes (4 lenIV, 3 hsbw, 4 x 3 rmoveto, 1
    // endchar), glyph 2 to 21 (one operand needs two bytes).
    Type2Font f;
    std::string move = Ns({1, 1}) + O(21);
    f.glyphs = {O(14), move + move + move + move + O(14),
                move + move + move + dInt(200) + N(1) + O(21) + O(14)};
    CffFont cff(f.build());
    FoFiType1C *ff = cff.ff.get();
    ASSERT_TRUE(ff);
    struct Case {
        int lastGlyph;
        int gdBytes;
    } cases[] = {{1, 1}, {2, 2}};  // 11 * 5 + 200 = 255; then 256
    // The offset size is picked with each map entry counted as 5 bytes, before the real entry size
    // is known. The actual data comes to 22 + 200 = 222 and 33 + 201 = 234 bytes, so the second
    // case uses two-byte offsets although one byte could hold them.
    for (const Case &c : cases) {
        int codeMap[10];
        for (int i = 0; i < 10; ++i) {
            codeMap[i] = 1;
        }
        // Nine codes use the 20-byte glyph and the last one decides the total, 200 or 201. A glyph
        // used by several codes is written once for each of them.
        codeMap[9] = c.lastGlyph;
        std::string font;
        ff->convertToCIDType0("G", codeMap, 10, &appendFontOutput, &font);
        CIDData d = readCIDData(font, 11);
        EXPECT_EQ(d.gdBytes, c.gdBytes);
        int mapSize = 11 * (1 + c.gdBytes);
        int total = 200 + (c.lastGlyph == 2 ? 1 : 0);
        EXPECT_NE(font.find("(Hex) " + std::to_string(mapSize + total) + " StartData\n"),
                  std::string::npos);
        ASSERT_EQ(d.mapLines.size(), 2u);
        // The last entry points past the charstrings.
        std::string last = d.mapLines[1].substr(d.mapLines[1].size() - 2 * (1 + c.gdBytes));
        // substr(2) drops the two digits of the FD byte. The offset is then 222, 00de without the
        // leading zeros in the one-byte case, or 234.
        EXPECT_EQ(std::stoi(last.substr(2), nullptr, 16), mapSize + total);
    }
}

TEST(Type1CWriters, CIDType0StringsAndNamesAreMadeSafe) {
    CffWriter w = varntest::cidKeyed({0, 1});
    // The strings are replaced before build, so the registry and ordering entries of the font now
    // lead to text with a parenthesis and a line feed.
    w.strings = {"Ad)obe", "Iden\ntity"};
    CffFont cff(w.build());
    FoFiType1C *ff = cff.ff.get();
    ASSERT_TRUE(ff);
    std::string font;
    // The font name is written as a PostScript name and escaped with #, while Registry and
    // Ordering are strings and take backslashes.
    ff->convertToCIDType0("Evil) def /x (", nullptr, 0, &appendFontOutput, &font);
    EXPECT_NE(font.find("/CIDFontName /Evil#29#20def#20#2fx#20#28 def\n"), std::string::npos);
    EXPECT_NE(font.find("  /Registry (Ad\\)obe) def\n  /Ordering (Iden\\012tity) def\n"),
              std::string::npos);
}

TEST(Type1CWriters, CIDType0WritesAllBlueValues) {
    Type2Font f = infoFont();
    CffFont cff(f.build());
    FoFiType1C *ff = cff.ff.get();
    ASSERT_TRUE(ff);
    std::string font;
    ff->convertToCIDType0("N", nullptr, 0, &appendFontOutput, &font);
    // This writer keeps all three BlueValues, where the Type 1 writer drops the odd last one.
    // StemSnapH is left out by both because 50 40 does not increase.
    EXPECT_NE(font.find("/Private 32 dict begin\n/BlueValues [-10 0 500] def\n/BlueShift 2 def\n"
                        "/StemSnapV [40 50] def\ncurrentdict end def\n"),
              std::string::npos)
        << font;
    // A name-keyed font maps CID i to glyph i.
    EXPECT_NE(font.find("/CIDCount 3 def\n"), std::string::npos);
}

TEST(Type1CWriters, Type0SplitsIntoBlocksOf256) {
    std::vector<int> cids;
    // 300 glyphs fill one block of 256 and leave 44 for a second, so the last code of that block
    // is 43, or 2b, and the codes from 44 on must be .notdef.
    for (int i = 0; i < 300; ++i) {
        cids.push_back(i);
    }
    CffWriter w = varntest::cidKeyed(cids);
    CffFont cff(w.build());
    FoFiType1C *ff = cff.ff.get();
    ASSERT_TRUE(ff);
    std::string font;
    ff->convertToType0("T0", nullptr, 0, &appendFontOutput, &font);
    EXPECT_EQ(font.find("16 dict begin\n/FontName /T0_00 def\n/FontType 1 def\n"
                        "/FontMatrix [0.001 0 0 0.001 0 0] def\n"),
              0u);
    // Searches from here on start at the second descendant, since the first one holds many of the
    // same lines.
    size_t second = font.find("/FontName /T0_01 def\n");
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(font.find("dup 43 /c2b put\n"
                        "44 1 255 { 1 index exch /.notdef put } for\n"
                        "readonly def\n"
                        "currentdict end\n"
                        "currentfile eexec\n",
                        second),
              std::string::npos);
    EXPECT_EQ(font.find("dup 44 /c2c put\n", second), std::string::npos);
    // In a composite font with FMapType 2 the first byte of a code selects the descendant through
    // Encoding and FDepVector, and the second the character in it. CID 299 is 0x012b: font T0_01,
    // character 43.
    const std::string composite =
        "16 dict begin\n"
        "/FontName /T0 def\n"
        "/FontType 0 def\n"
        "/FontMatrix [1 0 0 1 0 0] def\n"
        "/FMapType 2 def\n"
        "/Encoding [\n0\n1\n] def\n"
        "/FDepVector [\n/T0_00 findfont\n/T0_01 findfont\n] def\n"
        "FontName currentdict end definefont pop\n";
    ASSERT_GE(font.size(), composite.size());
    EXPECT_EQ(font.substr(font.size() - composite.size()), composite);
    // Each descendant's glyphs decrypt: .notdef, then c00 .. cff.
    std::string first = font.substr(0, second);
    // splitType1 expects a single font, so the text is cut right after the first cleartomark; 12
    // is the length of that line.
    Written d = splitType1(first.substr(0, first.find("cleartomark\n") + 12), 1);
    EXPECT_NE(d.eexec.find("2 index /CharStrings 256 dict dup begin\n/.notdef 8 RD "),
              std::string::npos);
    EXPECT_NE(d.eexec.find(" ND\n/cff 8 RD "), std::string::npos);
}

//------------------------------------------------------------------------
// OpenType wrapper
//------------------------------------------------------------------------

unsigned int wordSum(const std::string &s) {
    // The sum takes big-endian 32-bit words modulo 2^32; bytes left over at the end count as a
    // word filled up with zeros.
    return FoFiType1C::computeOpenTypeTableChecksum((const unsigned char *)s.data(), (int)s.size());
}

unsigned int u32At(const std::string &s, size_t pos) {
    // Each byte is made unsigned before it is shifted. A plain char from 0x80 up could be negative
    // and would set all the higher bits.
    return ((unsigned int)(unsigned char)s[pos] << 24) |
           ((unsigned int)(unsigned char)s[pos + 1] << 16) |
           ((unsigned int)(unsigned char)s[pos + 2] << 8) | (unsigned char)s[pos + 3];
}

int s16At(const std::string &s, size_t pos) {
    // The cast to short restores the sign: ff cf is 65487 as a number and -49 as the table means
    // it.
    return (short)(((unsigned char)s[pos] << 8) | (unsigned char)s[pos + 1]);
}

// A cmap of one format-6 subtable mapping codes 32 .. 32 + n - 1, of
// 12 + 10 + 2n bytes.
std::string format6Cmap(int n) {
    // The fields are format, length, language, first code and count, then one glyph id per code.
    // The length covers the 10 bytes before the ids as well.
    std::string sub = be(6, 2) + be(10 + 2 * n, 2) + be(0, 2) + be(32, 2) + be(n, 2);
    for (int i = 0; i < n; ++i) {
        // The ids cycle through 0, 1 and 2, so that they stay within the three glyphs of
        // openTypeFont whatever n is.
        sub += be(i % 3, 2);
    }
    // Version 0 with one table, for platform 3 and encoding 1, starting at byte 12: 4 bytes of
    // header and one record of 8.
    return be(0, 2) + be(1, 2) + be(3, 2) + be(1, 2) + be(12, 4) + sub;
}

std::string openTypeOf(const Type2Font &f, const std::string &cmap) {
    CffFont cff(f.build());
    FoFiType1C *ff = cff.ff.get();
    EXPECT_TRUE(ff);
    std::string out;
    if (ff) {
        // The largest width is in the middle, so a writer that took the first or the last for
        // advanceWidthMax would be noticed.
        unsigned short widths[3] = {250, 600, 420};
        ff->convertToOpenType(&appendFontOutput, &out, 3, widths, (unsigned char *)cmap.data(),
                              (int)cmap.size());
    }
    return out;
}

Type2Font openTypeFont() {
    Type2Font f;
    f.glyphs = {O(14), Ns({1, 1}) + O(21) + O(14), Ns({2, 2}) + O(21) + O(14)};
    f.charsetSIDs = {34, 35};  // A, B
    // FontBBox -50.2 -210 1000 900.5; FontMatrix 0.0005 0 0 0.0005 0 0.
    std::string m = bytes({30, 0x0a, 0x00, 0x05, 0xff});
    // The reals are packed in nibbles, where e is a minus, a the decimal point and f the end: e5
    // 0a 2f reads as -50.2 and 90 0a 5f as 900.5.
    f.top = {raw(bytes({30, 0xe5, 0x0a, 0x2f})),
             num(-210),
             num(1000),
             raw(bytes({30, 0x90, 0x0a, 0x5f})),
             op(5),
             raw(m),
             num(0),
             num(0),
             raw(m),
             num(0),
             num(0),
             op(0x0C07)};
    return f;
}

TEST(Type1COpenType, TableChecksums) {
    // 1 2 3 is taken as 0x01020300 = 16909056. The next case shows the carry being dropped:
    // 0xffffffff + 2 gives 1.
    EXPECT_EQ(wordSum(bytes({1, 2, 3})), 16909056u);
    EXPECT_EQ(wordSum(bytes({0xff, 0xff, 0xff, 0xff, 0, 0, 0, 2})), 1u);
    EXPECT_EQ(wordSum(""), 0u);
}

TEST(Type1COpenType, WrapperLayoutAndChecksums) {
    std::string cmap = format6Cmap(120);  // 262 bytes
    ASSERT_EQ(cmap.size(), 262u);
    std::string otf = openTypeOf(openTypeFont(), cmap);
    ASSERT_GT(otf.size(), 156u);
    // After the tag come 9 tables, searchRange 128 (8 records of 16 bytes), entrySelector 3 and
    // rangeShift 144 - 128 = 16. The length 12 is needed because the literal holds zero bytes.
    EXPECT_EQ(otf.substr(0, 12), std::string("OTTO\0\x09\0\x80\0\x03\0\x10", 12));
    // The whole file sums to the OpenType constant.
    EXPECT_EQ(wordSum(otf), 0xB1B0AFBAu);
    const char *tags[9] = {"CFF ", "OS/2", "cmap", "head", "hhea", "hmtx", "maxp", "name", "post"};
    // The 0 for CFF is a placeholder that the loop does not compare, as the size of the embedded
    // font is not fixed here.
    unsigned int expectedLen[9] = {0, 96, 262, 54, 36, 12, 6, 26, 32};
    // 12 bytes of header and 9 records of 16 make 156, where the first table has to start.
    unsigned int next = 156;
    for (int i = 0; i < 9; ++i) {
        // A record holds the tag, then the checksum at +4, the offset at +8 and the length at +12.
        size_t rec = 12 + 16 * i;
        EXPECT_EQ(otf.substr(rec, 4), tags[i]);
        unsigned int offset = u32At(otf, rec + 8);
        unsigned int len = u32At(otf, rec + 12);
        EXPECT_EQ(offset, next) << tags[i];
        EXPECT_EQ(offset % 4, 0u);
        if (i > 0) {
            EXPECT_EQ(len, expectedLen[i]) << tags[i];
        }
        std::string data = otf.substr(offset, len);
        unsigned int checksum = wordSum(data);
        // checkSumAdjustment is the word at byte 8 of head. wordSum added it as one whole word, so
        // subtracting it modulo 2^32 gives the sum with zero in its place.
        if (i == 3) {
            // The head's record keeps the checksum of checkSumAdjustment 0.
            checksum -= u32At(data, 8);
        }
        EXPECT_EQ(u32At(otf, rec + 4), checksum) << tags[i];
        // Lengths in the records are the real ones, and the next table starts at the next multiple
        // of four: 262 leads to 264 and 26 to 28.
        next = offset + ((len + 3) & ~3u);
    }
    EXPECT_EQ(next, otf.size());
    // The 262-byte cmap is followed by two zero bytes.
    size_t cmapEnd = u32At(otf, 12 + 32 + 8) + 262;
    EXPECT_EQ(otf.substr(cmapEnd, 2), std::string(2, '\0'));

    // Records are found by position: 48 is 3 * 16, the fourth table in the list of tags above.
    // hhea and OS/2 below use 64 and 16 in the same way.
    size_t head = u32At(otf, 12 + 48 + 8);
    EXPECT_EQ(s16At(otf, head + 18), 2000);  // unitsPerEm from 0.0005
    EXPECT_EQ(s16At(otf, head + 36), -49);   // -50.2 + 0.5, toward zero
    EXPECT_EQ(s16At(otf, head + 38), -209);
    EXPECT_EQ(s16At(otf, head + 40), 1000);
    // Adding 0.5 and cutting toward zero gives 901 for 900.5, but -209 for -210, so negative
    // limits move inward by one.
    EXPECT_EQ(s16At(otf, head + 42), 901);
    size_t hhea = u32At(otf, 12 + 64 + 8);
    EXPECT_EQ(s16At(otf, hhea + 10), 600);  // advanceWidthMax
    EXPECT_EQ(s16At(otf, hhea + 34), 3);
    size_t os2 = u32At(otf, 12 + 16 + 8);
    // The OS/2 fields at 74 and 76 are the Windows ascent and descent. The descent is the lower
    // limit with its sign changed, 209 for -209.
    EXPECT_EQ(s16At(otf, os2 + 74), 901);
    EXPECT_EQ(s16At(otf, os2 + 76), 209);
}

TEST(Type1COpenType, UnitsPerEmFromTheFontMatrix) {
    // unitsPerEm is the inverse of the first matrix element: 0.001 gives 1000 and 0.0005 gives
    // 2000. The last row is the real 0, which has no inverse and falls back to 1000.
    struct Case {
        std::string m0;  // DICT real
        int unitsPerEm;
    } cases[] = {{bytes({30, 0x0a, 0x00, 0x1f}), 1000},
                 {bytes({30, 0x0a, 0x00, 0x05, 0xff}), 2000},
                 {bytes({30, 0x0f}), 1000}};
    for (const Case &c : cases) {
        Type2Font f;
        f.glyphs = {O(14)};
        f.top = {raw(c.m0), num(0), num(0), raw(c.m0), num(0), num(0), op(0x0C07)};
        std::string otf = openTypeOf(f, format6Cmap(1));
        size_t head = u32At(otf, 12 + 48 + 8);
        EXPECT_EQ(s16At(otf, head + 18), c.unitsPerEm);
        EXPECT_EQ(wordSum(otf), 0xB1B0AFBAu);
    }
}

TEST(Type1COpenType, FontToolsReadsTheWrapper) {
    if (!varntest::haveFontTools()) {
        GTEST_SKIP() << "python3-fonttools is not installed";
    }
    // Three codes are mapped, 32 to 34, to glyphs 0, 1 and 2. The report is expected to list 33
    // and 34 alone, because 32 leads to .notdef.
    std::string otf = openTypeOf(openTypeFont(), format6Cmap(3));
    std::string report = varntest::runFontTools(
        "import sys\n"
        "from fontTools.ttLib import TTFont\n"
        "f = TTFont(sys.argv[1])\n"
        "print(sorted(f.keys()))\n"
        "print(f['head'].unitsPerEm, f['maxp'].numGlyphs, f['hhea'].numberOfHMetrics)\n"
        "print([f['hmtx'][g][0] for g in f.getGlyphOrder()])\n"
        "print(f.getBestCmap())\n"
        "print(f['CFF '].cff.fontNames)\n"
        "print(f['name'].getDebugName(0))\n",
        otf, ".otf");
    // GlyphOrder is an entry that fontTools adds to the list itself, not a table of the file. The
    // names A and B come from the charset of the embedded font.
    EXPECT_EQ(report,
              "['CFF ', 'GlyphOrder', 'OS/2', 'cmap', 'head', 'hhea', 'hmtx', 'maxp', 'name', "
              "'post']\n"
              "2000 3 3\n"
              "[250, 600, 420]\n"
              "{33: 'A', 34: 'B'}\n"
              "['Probe']\n"
              "none\n");
}

//------------------------------------------------------------------------
// Damaged fonts
//------------------------------------------------------------------------

void countOutput(void *stream, const char *data, int len) {
    // A converter may not call back with a null pointer or an empty piece. The data itself is
    // dropped and just its length is added up.
    ASSERT_NE(data, nullptr);
    ASSERT_GT(len, 0);
    *(long long *)stream += len;
}

TEST(Type1CWriters, EveryFixtureConvertsSafely) {
    const char *fixtures[] = {"cff-cid-fds0.cff",         "cff-cid-fds3.cff",
                              "cff-enc0-cs0.cff",         "cff-enc1sup-cs1.cff",
                              "cff-expert-cs2.cff",       "cff-expertsubset.cff",
                              "cff-hostile-charset.cff",  "cff-hostile-charstrings.cff",
                              "cff-hostile-count.cff",    "cff-hostile-fdselect.cff",
                              "cff-hostile-index.cff",    "cff-hostile-private.cff",
                              "cff-hostile-privsize.cff", "cff-std-isoadobe.cff",
                              "cff-truncated.cff",        "ident-cff-8bit.cff",
                              "ident-cff-cid.cff",        "ident-stray-byte.cff"};
    const char *enc[256] = {};
    enc[65] = "A";
    // Beside valid glyph ids the map holds one far beyond any glyph count and a -1, which the
    // converters have to skip or replace without reading outside the font.
    int codeMap[5] = {0, 1, 2, 100000, -1};
    int parsed = 0;
    for (const char *name : fixtures) {
        CffFont cff(varntest::readFontFixture(name));
        FoFiType1C *ff = cff.ff.get();
        // Rejecting a damaged fixture is an accepted outcome; the ones that do parse must get
        // through each of the conversions below.
        if (!ff) {
            continue;
        }
        ++parsed;
        long long n = 0;
        if (!ff->isCIDFont() && !ff->isSynthetic()) {
            ff->convertToType1(nullptr, nullptr, 1, &countOutput, &n);
        }
        ff->convertToType1("P", enc, 0, &countOutput, &n);
        ff->convertToCIDType0(nullptr, nullptr, 0, &countOutput, &n);
        ff->convertToCIDType0("P", codeMap, 5, &countOutput, &n);
        ff->convertToType0("P", nullptr, 0, &countOutput, &n);
        ff->convertToType0("P", codeMap, 5, &countOutput, &n);
        unsigned short widths[2] = {1, 2};
        // Two widths and a cmap without subtables are passed whatever the number of glyphs, so the
        // wrapper cannot rely on the two agreeing.
        unsigned char cmap[4] = {0, 0, 0, 0};
        ff->convertToOpenType(&countOutput, &n, 2, widths, cmap, 4);
        // n adds up all conversions of one font, so this fails only if none of them wrote
        // anything.
        EXPECT_GT(n, 0) << name;
    }
    // Without this bound the test would also pass if make rejected all 18 fixtures.
    EXPECT_GE(parsed, 10);
}

}  // namespace
