// The resource chain: every lookup, shadowing by inner levels, inheritance
// from outer ones, levels without a dictionary, and the messages of names
// that no level holds.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fonts/GfxFont.h"
#include "graphics/GfxResources.h"
#include "pdf/Dict.h"
#include "pdf/XRef.h"
#include "support/ContentPage.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"
#include "support/PdfWriter.h"
#include "support/TestDocs.h"

using varntest::ErrorCollector;
using varntest::PdfWriter;
using varntest::refTo;

namespace {

class GfxResourcesTest : public varntest::TempConfigTest {
  protected:
    GfxResourcesTest() : TempConfigTest("varn-gfxres") {}

    // Opens the writer's objects; resource dictionaries are then fetched by
    // number.
    void open() {
        w.addPages({""});
        doc.reset(new varntest::MemDoc(w.build()));
        ASSERT_TRUE((*doc)->isOk());
    }

    // A level over the dictionary of object num (null for none).
    GfxResources *level(int num, GfxResources *parent) {
        XRef *xref = (*doc)->getXRef();
        if (num == 0) {
            return new GfxResources(xref, nullptr, parent);
        }
        Object obj;
        xref->fetch(num, 0, &obj);
        EXPECT_TRUE(obj.isDict());
        GfxResources *r = new GfxResources(xref, obj.getDict(), parent);
        obj.free();
        return r;
    }

    int font(const char *base) {
        return w.addObject(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + base +
                           " >>");
    }

    static std::string baseName(GfxFont *f) {
        return f && f->getBaseFontName() ? f->getBaseFontName()->getChars() : "-";
    }

    PdfWriter w;
    std::unique_ptr<varntest::MemDoc> doc;
    ErrorCollector errors;
};

}  // namespace

TEST_F(GfxResourcesTest, InnerLevelsShadowAndOuterLevelsAnswer) {
    int helv = font("Helvetica"), times = font("Times-Roman"), cour = font("Courier");
    int outer = w.addObject("<< /Font << /F1 " + refTo(helv) + " /F2 " + refTo(times) +
                            " >> /XObject << /X1 (outer) /X2 (outer2) >>"
                            " /ExtGState << /G1 << /LW 1 >> >> /Properties << /P1 (outerP) >>"
                            " /ColorSpace << /C1 /DeviceRGB >> >>");
    // The inner level lacks fonts but for F2, and names X2 with null.
    int inner = w.addObject("<< /Font << /F2 " + refTo(cour) +
                            " >> /XObject << /X1 (inner) /X2 null >> /Properties << /P1 (innerP) "
                            ">> >>");
    open();
    std::unique_ptr<GfxResources> chain(level(inner, level(outer, nullptr)));
    std::unique_ptr<GfxResources> outerLevel(chain->getNext());

    EXPECT_EQ("Helvetica", baseName(chain->lookupFont("F1")));
    EXPECT_EQ("Courier", baseName(chain->lookupFont("F2")));
    EXPECT_EQ("Times-Roman", baseName(outerLevel->lookupFont("F2")));

    Object obj;
    ASSERT_TRUE(chain->lookupXObject("X1", &obj));
    EXPECT_STREQ("inner", obj.getString()->getChars());
    obj.free();
    // A null entry inside does not hide the outer one.
    ASSERT_TRUE(chain->lookupXObjectNF("X2", &obj));
    EXPECT_STREQ("outer2", obj.getString()->getChars());
    obj.free();
    ASSERT_TRUE(chain->lookupGState("G1", &obj));
    EXPECT_TRUE(obj.isDict());
    obj.free();
    ASSERT_TRUE(chain->lookupPropertiesNF("P1", &obj));
    EXPECT_STREQ("innerP", obj.getString()->getChars());
    obj.free();
    chain->lookupColorSpace("C1", &obj);
    EXPECT_TRUE(obj.isName("DeviceRGB"));
    obj.free();
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

TEST_F(GfxResourcesTest, MissingNamesAreReported) {
    int res = w.addObject("<< >>");
    open();
    std::unique_ptr<GfxResources> r(level(res, nullptr));
    Object obj;
    EXPECT_EQ(nullptr, r->lookupFont("F9"));
    EXPECT_EQ(nullptr, r->lookupFontByRef({99, 0}));
    EXPECT_FALSE(r->lookupXObject("X9", &obj));
    EXPECT_TRUE(obj.isNull());
    EXPECT_FALSE(r->lookupXObjectNF("X9", &obj));
    EXPECT_FALSE(r->lookupGState("G9", &obj));
    EXPECT_FALSE(r->lookupPropertiesNF("P9", &obj));
    EXPECT_EQ(nullptr, r->lookupPattern("Pat9"));
    EXPECT_EQ(nullptr, r->lookupShading("Sh9"));
    r->lookupColorSpace("C9", &obj);
    EXPECT_TRUE(obj.isNull());
    const char *const messages[] = {
        "Unknown font ref 99.0",      "XObject 'X9' is unknown", "ExtGState 'G9' is unknown",
        "Properties 'P9' is unknown", "Unknown pattern 'Pat9'",  "Unknown shading 'Sh9'",
    };
    for (const char *m : messages) {
        EXPECT_TRUE(errors.contains(errSyntaxError, m)) << m << "\n" << errors.dump();
    }
    EXPECT_EQ(2, errors.countContaining("XObject 'X9' is unknown"));
    // Colour spaces and font names are looked up quietly (the interpreter
    // reports a missing font name once per page).
    EXPECT_EQ(7, errors.count()) << errors.dump();
}

// The three device names are never looked up, even when defined.
TEST_F(GfxResourcesTest, DeviceColourSpaceNamesAreNotLookedUp) {
    int res = w.addObject("<< /ColorSpace << /DeviceRGB /DeviceGray /CS0 /DeviceCMYK >> >>");
    open();
    std::unique_ptr<GfxResources> r(level(res, nullptr));
    Object obj;
    for (const char *name : {"DeviceRGB", "DeviceGray", "DeviceCMYK"}) {
        r->lookupColorSpace(name, &obj);
        EXPECT_TRUE(obj.isNull()) << name;
        obj.free();
    }
    r->lookupColorSpace("CS0", &obj);
    EXPECT_TRUE(obj.isName("DeviceCMYK"));
    obj.free();
}

// Without inheritance only the innermost dictionary counts; a level made
// without one still passes the lookup outward.
TEST_F(GfxResourcesTest, ColourSpacesWithoutInheritance) {
    int outer = w.addObject("<< /ColorSpace << /CS0 /DeviceRGB >> >>");
    int inner = w.addObject("<< /Font << >> >>");
    open();
    std::unique_ptr<GfxResources> withDict(level(inner, level(outer, nullptr)));
    std::unique_ptr<GfxResources> outer1(withDict->getNext());
    std::unique_ptr<GfxResources> withoutDict(level(0, level(outer, nullptr)));
    std::unique_ptr<GfxResources> outer2(withoutDict->getNext());
    Object obj;
    withDict->lookupColorSpace("CS0", &obj, false);
    EXPECT_TRUE(obj.isNull());
    withDict->lookupColorSpace("CS0", &obj, true);
    EXPECT_TRUE(obj.isName("DeviceRGB"));
    obj.free();
    withoutDict->lookupColorSpace("CS0", &obj, false);
    EXPECT_TRUE(obj.isName("DeviceRGB"));
    obj.free();
}

TEST_F(GfxResourcesTest, LevelWithoutDictionaryForwardsEverything) {
    int helv = font("Helvetica");
    int outer = w.addObject("<< /Font << /F1 " + refTo(helv) + " >> /XObject << /X1 1 >> >>");
    open();
    std::unique_ptr<GfxResources> r(level(0, level(outer, nullptr)));
    std::unique_ptr<GfxResources> parent(r->getNext());
    EXPECT_EQ("Helvetica", baseName(r->lookupFont("F1")));
    Object obj;
    EXPECT_TRUE(r->lookupXObjectNF("X1", &obj));
    obj.free();
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

// A Font entry given by reference loads the same fonts as a direct one,
// with identities derived from the reference.
TEST_F(GfxResourcesTest, FontDictionaryByReference) {
    int fonts = w.addObject("<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>");
    int byRef = w.addObject("<< /Font " + refTo(fonts) + " >>");
    int direct =
        w.addObject("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    int helv = font("Helvetica");
    int byFontRef = w.addObject("<< /Font << /F1 " + refTo(helv) + " >> >>");
    open();
    std::unique_ptr<GfxResources> a(level(byRef, nullptr));
    std::unique_ptr<GfxResources> b(level(direct, nullptr));
    std::unique_ptr<GfxResources> c(level(byFontRef, nullptr));
    GfxFont *fa = a->lookupFont("F1"), *fb = b->lookupFont("F1"), *fc = c->lookupFont("F1");
    ASSERT_TRUE(fa && fb && fc);
    EXPECT_EQ("Helvetica", baseName(fa));
    EXPECT_EQ("Helvetica", baseName(fb));
    EXPECT_EQ(0, fa->getID()->num);  // the key's position under the dictionary's number
    EXPECT_EQ(gfxFontSyntheticGen + fonts, fa->getID()->gen);
    EXPECT_EQ(gfxFontSyntheticGen, fb->getID()->gen);
    EXPECT_EQ(helv, fc->getID()->num);
    EXPECT_EQ(fc, c->lookupFontByRef({helv, 0}));
}
