// Graphics state, paths, save/restore and clipping.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "graphics/Function.h"
#include "graphics/GfxState.h"
#include "pdf/Array.h"
#include "pdf/Page.h"

namespace {

// Builds graphics states from a page box and reads their public fields after each operation, from
// the starting matrix through paths, save and restore to clip boxes, with blend mode names and
// number conversion at the end. By default pageState gives an upside-down letter page at 72 dpi,
// where device y is 792 minus user y; tests that pass false for upsideDown start from the identity
// matrix. Clip boxes are held in device space, while the current point and the path are in user
// space. save() and restore() return the state that is current from then on, so tests using them
// work with raw pointers and must carry on with the returned one.
std::unique_ptr<GfxState> pageState(double x2 = 612, double y2 = 792, int rotate = 0,
                                    int upsideDown = true, double dpi = 72) {
    PDFRectangle box(0, 0, x2, y2);
    return std::unique_ptr<GfxState>(new GfxState(dpi, dpi, &box, rotate, upsideDown));
}

// Taking an array reference lets callers pass a braced list. More than six values do not compile,
// but a shorter list is silently filled up with zeros.
void expectCTM(GfxState *s, const double (&m)[6]) {
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(s->ctm[i], m[i]) << "ctm[" << i << "]";
    }
}

// The limits have been through matrix arithmetic, so they are compared with a small tolerance and
// not exactly.
void expectClip(GfxState *s, double xMin, double yMin, double xMax, double yMax) {
    EXPECT_NEAR(s->clipXMin, xMin, 1e-9);
    EXPECT_NEAR(s->clipYMin, yMin, 1e-9);
    EXPECT_NEAR(s->clipXMax, xMax, 1e-9);
    EXPECT_NEAR(s->clipYMax, yMax, 1e-9);
}

//------------------------------------------------------------------------
// initial state
//------------------------------------------------------------------------

struct InitialCase {
    int rotate;
    int upsideDown;
    double ctm[6];
    // The page size expected in device units. For 90 and 270 degrees the sides are swapped: the
    // 100 by 200 box at scale 2 becomes 400 by 200.
    double width, height;
};

TEST(GfxState, InitialMatrixForEveryRotation) {
    // Page box (10, 20)-(110, 220) at 144 dpi: kx = ky = 2.
    const InitialCase cases[] = {
        {0, 1, {2, 0, 0, -2, -20, 440}, 200, 400},    {0, 0, {2, 0, 0, 2, -20, -40}, 200, 400},
        {90, 1, {0, 2, 2, 0, -40, -20}, 400, 200},    {90, 0, {0, -2, 2, 0, -40, 220}, 400, 200},
        {180, 1, {-2, 0, 0, 2, 220, -40}, 200, 400},  {180, 0, {-2, 0, 0, -2, 220, 440}, 200, 400},
        {270, 1, {0, -2, -2, 0, 440, 220}, 400, 200}, {270, 0, {0, 2, -2, 0, 440, -20}, 400, 200},
        {45, 1, {2, 0, 0, -2, -20, 440}, 200, 400},  // any other value acts as 0
    };
    for (const InitialCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "rotate " << c.rotate << " upsideDown " << c.upsideDown);
        PDFRectangle box(10, 20, 110, 220);
        // For rotate 0, upside down, the bottom edge y = 20 maps to -2 * 20 + 440 = 400 and the
        // top edge y = 220 maps to 0, so the box fills the device page exactly.
        GfxState s(144, 144, &box, c.rotate, c.upsideDown);
        expectCTM(&s, c.ctm);
        EXPECT_DOUBLE_EQ(s.pageWidth, c.width);
        EXPECT_DOUBLE_EQ(s.pageHeight, c.height);
        expectClip(&s, 0, 0, c.width, c.height);
        // The angle is stored as given, even for 45, whose matrix and page size are those of 0.
        EXPECT_EQ(s.pageRotate, c.rotate);
        // The page box's corners land on the device page.
        double x, y;
        // The box does not start at the origin, so a translation that forgot its offset would put
        // this corner somewhere other than on a page edge.
        s.transform(10, 20, &x, &y);
        EXPECT_TRUE(x == 0 || x == c.width) << x;
        EXPECT_TRUE(y == 0 || y == c.height) << y;
    }
}

TEST(GfxState, LetterPageUpsideDown) {
    auto s = pageState();
    expectCTM(s.get(), {1, 0, 0, -1, 0, 792});
    EXPECT_EQ(s->pageWidth, 612);
    EXPECT_EQ(s->pageHeight, 792);
    expectClip(s.get(), 0, 0, 612, 792);
}

TEST(GfxState, InitialValues) {
    auto s = pageState();
    EXPECT_EQ(s->fillColorSpace->getMode(), colorSpaceDeviceGray);
    EXPECT_EQ(s->strokeColorSpace->getMode(), colorSpaceDeviceGray);
    // Fill and stroke start with separate colour space objects, though both are DeviceGray.
    EXPECT_NE(s->fillColorSpace, s->strokeColorSpace);
    for (int i = 0; i < gfxColorMaxComps; ++i) {
        EXPECT_EQ(s->fillColor.comps[i], 0) << i;
        EXPECT_EQ(s->strokeColor.comps[i], 0) << i;
    }
    EXPECT_EQ(s->fillPattern, nullptr);
    EXPECT_EQ(s->strokePattern, nullptr);
    EXPECT_EQ(s->blendMode, blendModeNormal);
    EXPECT_EQ(s->fillOpacity, 1);
    EXPECT_EQ(s->strokeOpacity, 1);
    EXPECT_EQ(s->renderingIntent, intentRelativeColorimetric);
    for (Function *f : s->transfer) {
        EXPECT_EQ(f, nullptr);
    }
    EXPECT_EQ(s->lineWidth, 1);
    EXPECT_EQ(s->lineDash, nullptr);
    EXPECT_EQ(s->lineDashLength, 0);
    EXPECT_EQ(s->flatness, 1);
    EXPECT_EQ(s->miterLimit, 10);
    EXPECT_EQ(s->font, nullptr);
    EXPECT_EQ(s->fontSize, 0);
    expectCTM(s.get(), {1, 0, 0, -1, 0, 792});
    EXPECT_EQ(s->textMat[0], 1);
    EXPECT_EQ(s->textMat[3], 1);
    EXPECT_EQ(s->horizScaling, 1);
    EXPECT_EQ(s->render, 0);
    // The path is an empty object and not null, so path operations can start on a new state
    // straight away.
    ASSERT_NE(s->path, nullptr);
    EXPECT_FALSE(s->path->isCurPt());
    EXPECT_EQ(s->savedState, nullptr);
    EXPECT_EQ(s->colorOpsIgnored, 0);
}

//------------------------------------------------------------------------
// matrices
//------------------------------------------------------------------------

TEST(GfxState, ConcatAndClampCTM) {
    auto s = pageState(612, 792, 0, false);  // identity
    s->concatCTM(2, 0, 0, 3, 10, 20);
    expectCTM(s.get(), {2, 0, 0, 3, 10, 20});
    // The new matrix is applied before the old one, so its shift is scaled by it: 2 * 5 + 10 = 20
    // and 3 * 5 + 20 = 35.
    s->concatCTM(1, 0, 0, 1, 5, 5);
    expectCTM(s.get(), {2, 0, 0, 3, 20, 35});

    s->setCTM(1, 0, 0, 1, 0, 0);
    // Entries are limited to the range from -1e10 to 1e10 after the multiplication, and the sign
    // is kept.
    s->concatCTM(3e12, 0, 0, -3e12, 0, 0);
    expectCTM(s.get(), {1e10, 0, 0, -1e10, 0, 0});

    double inf = std::numeric_limits<double>::infinity();
    s->setCTM(inf, -inf, 0, 1, 0, 0);
    EXPECT_EQ(s->ctm[0], 1e10);
    EXPECT_EQ(s->ctm[1], -1e10);
    // The clamp does not catch NaN, which stays in the matrix. Code reading ctm can count on the
    // limits only for real numbers.
    s->setCTM(NAN, 0, 0, 1, 0, 0);
    EXPECT_TRUE(std::isnan(s->ctm[0]));
}

TEST(GfxState, ShiftCTMMovesTheClipBox) {
    auto s = pageState(100, 100, 0, false);
    // The clip box moves along with the matrix and is not trimmed to the page, so it may reach
    // past the page edge: 0 to 100 becomes 5 to 105.
    s->shiftCTM(5, -5);
    EXPECT_EQ(s->ctm[4], 5);
    EXPECT_EQ(s->ctm[5], -5);
    expectClip(s.get(), 5, -5, 105, 95);
}

TEST(GfxState, TextHelpers) {
    auto s = pageState(612, 792, 0, false);
    s->setCTM(2, 0, 0, 2, 0, 0);
    s->fontSize = 12;
    // The transformed size is 12 * 2 = 24 whatever the horizontal scaling, which must not leak
    // into it.
    for (double scaling : {1.0, 0.5, 3.0}) {
        s->horizScaling = scaling;
        EXPECT_DOUBLE_EQ(s->getTransformedFontSize(), 24);
    }
    s->horizScaling = 0.5;
    s->setTextMat(1, 0, 0, 1, 0, 0);
    double m11, m12, m21, m22;
    // Horizontal scaling affects only the first row: m22 is 1 * 2 * 12 = 24 without the factor
    // 0.5.
    s->getFontTransMat(&m11, &m12, &m21, &m22);
    EXPECT_DOUBLE_EQ(m11, 12);  // 1 * 2 * 12 * 0.5
    EXPECT_DOUBLE_EQ(m12, 0);
    EXPECT_DOUBLE_EQ(m21, 0);
    EXPECT_DOUBLE_EQ(m22, 24);

    s->setCTM(3, 0, 0, 4, 0, 0);
    // With unequal scales the width grows by the root mean square of the two, here sqrt(12.5), or
    // about 3.54.
    EXPECT_DOUBLE_EQ(s->transformWidth(2), 2 * sqrt((9.0 + 16.0) / 2));

    s->setTextMat(2, 0, 0, 3, 100, 200);
    // The text line position stays in text space, while the current point goes through the text
    // matrix: 2 * 10 + 100 = 120 and 3 * 20 + 200 = 260.
    s->textMoveTo(10, 20);
    EXPECT_EQ(s->textLineX, 10);
    EXPECT_EQ(s->textLineY, 20);
    EXPECT_DOUBLE_EQ(s->currentX, 120);
    EXPECT_DOUBLE_EQ(s->currentY, 260);
    // A shift uses only the scaling part of the text matrix, so 5 and 1 add 10 and 3. Adding the
    // translation again would throw the point far off.
    s->textShift(5, 1);
    EXPECT_DOUBLE_EQ(s->currentX, 130);
    EXPECT_DOUBLE_EQ(s->currentY, 263);
    // Unlike textShift, this adds its arguments to the current point without any matrix.
    s->shift(-30, -63);
    EXPECT_DOUBLE_EQ(s->currentX, 100);
    EXPECT_DOUBLE_EQ(s->currentY, 200);
}

//------------------------------------------------------------------------
// paths
//------------------------------------------------------------------------

TEST(GfxPath, MoveToIsPendingUntilDrawing) {
    GfxPath p;
    EXPECT_FALSE(p.isCurPt());
    // Asking an empty path for its current point gives 0, so isCurPt() is needed to tell that from
    // a real point at the origin.
    EXPECT_EQ(p.getCurX(), 0);
    p.moveTo(1, 2);
    p.moveTo(3, 4);  // replaces the earlier one
    EXPECT_TRUE(p.isCurPt());
    EXPECT_FALSE(p.isPath());
    EXPECT_EQ(p.getCurX(), 3);
    EXPECT_EQ(p.getCurY(), 4);
    // Only now does a subpath come into being, with the pending point (3, 4) as its first point.
    // The replaced (1, 2) leaves no trace.
    p.lineTo(5, 6);
    ASSERT_EQ(p.getNumSubpaths(), 1);
    EXPECT_EQ(p.getSubpath(0)->getNumPoints(), 2);
    EXPECT_EQ(p.getSubpath(0)->getX(0), 3);
    EXPECT_EQ(p.getCurX(), 5);
    EXPECT_FALSE(p.isJustMoved());
}

TEST(GfxPath, MoveToCloseGivesOneClosedPoint) {
    GfxPath p;
    p.moveTo(7, 8);
    // Closing works on a pending moveTo too. The single point is both first and last, so no
    // closing point is added.
    p.close();
    ASSERT_EQ(p.getNumSubpaths(), 1);
    GfxSubpath *sub = p.getSubpath(0);
    EXPECT_EQ(sub->getNumPoints(), 1);
    EXPECT_TRUE(sub->isClosed());
}

TEST(GfxPath, CloseAddsTheFirstPointOnlyWhenNeeded) {
    struct Case {
        double lastX, lastY;
        // The end is compared with the start exactly. A path that is back at (0, 0) keeps its 4
        // points, while a gap of 1e-9 in either coordinate brings a fifth.
        int points;
    } cases[] = {{0, 0, 4}, {0, 1e-9, 5}, {1e-9, 0, 5}};
    for (const Case &c : cases) {
        GfxPath p;
        p.moveTo(0, 0);
        p.lineTo(10, 0);
        p.lineTo(10, 10);
        p.lineTo(c.lastX, c.lastY);
        p.close();
        EXPECT_EQ(p.getSubpath(0)->getNumPoints(), c.points) << c.lastX << " " << c.lastY;
        EXPECT_EQ(p.getLastX(), 0);
        EXPECT_EQ(p.getLastY(), 0);
    }
}

TEST(GfxPath, LineAfterCloseStartsAtTheClosedEnd) {
    GfxPath p;
    p.moveTo(1, 1);
    p.lineTo(5, 1);
    p.close();
    // A closed subpath is not extended. The line opens a second one that starts at (1, 1), where
    // the closing line ended.
    p.lineTo(9, 9);
    ASSERT_EQ(p.getNumSubpaths(), 2);
    EXPECT_EQ(p.getSubpath(1)->getX(0), 1);
    EXPECT_EQ(p.getSubpath(1)->getY(0), 1);
    EXPECT_EQ(p.getSubpath(1)->getNumPoints(), 2);
    p.curveTo(1, 2, 3, 4, 5, 6);
    GfxSubpath *sub = p.getSubpath(1);
    ASSERT_EQ(sub->getNumPoints(), 5);
    // A curve adds three points, here at indices 2 to 4. The flag marks the two control points and
    // is clear on the end point, and this is how a reader tells curves from lines.
    EXPECT_EQ(sub->getCurve(2), 1);
    EXPECT_EQ(sub->getCurve(3), 1);
    EXPECT_EQ(sub->getCurve(4), 0);
}

TEST(GfxPath, GrowsPastItsInitialCapacity) {
    GfxPath p;
    for (int i = 0; i < 100; ++i) {
        p.moveTo(i, 0);
        p.lineTo(i, 1);
        for (int j = 0; j < 20; ++j) {
            p.curveTo(i, j, i, j, i, j + 1);
        }
    }
    ASSERT_EQ(p.getNumSubpaths(), 100);
    // Each subpath has 2 points from the move and the line and 20 * 3 from the curves, so both the
    // list of subpaths and the lists of points have to grow.
    EXPECT_EQ(p.getSubpath(99)->getNumPoints(), 2 + 60);
    EXPECT_EQ(p.getSubpath(99)->getLastY(), 20);

    GfxPath *c = p.copy();
    EXPECT_EQ(c->getNumSubpaths(), 100);
    // The copy holds subpaths of its own, and the caller has to delete it.
    EXPECT_NE(c->getSubpath(0), p.getSubpath(0));
    EXPECT_EQ(c->getSubpath(50)->getY(61), 20);
    delete c;
}

TEST(GfxPath, AppendAndOffset) {
    GfxPath a, b;
    a.moveTo(0, 0);
    a.lineTo(1, 1);
    b.moveTo(5, 5);
    b.lineTo(6, 6);
    b.moveTo(100, 100);
    a.moveTo(50, 50);
    // Only finished subpaths are copied, so the pending point of b at (100, 100) is not taken
    // over. The pending move of a is cancelled without becoming a subpath, though getFirstX()
    // still returns its 50.
    a.append(&b);
    EXPECT_FALSE(a.isJustMoved());
    EXPECT_EQ(a.getFirstX(), 50);
    ASSERT_EQ(a.getNumSubpaths(), 2);
    EXPECT_NE(a.getSubpath(1), b.getSubpath(0));
    a.append(&a);  // appending a path to itself doubles it
    // Just the two subpaths present at the start of the call are copied, not the ones it adds.
    EXPECT_EQ(a.getNumSubpaths(), 4);
    a.offset(1, 2);
    // Subpath 1 is the copy from b, so (5, 5) moves to x = 6 and its second point (6, 6) to y = 8.
    EXPECT_EQ(a.getSubpath(1)->getX(0), 6);
    EXPECT_EQ(a.getSubpath(1)->getY(1), 8);
    EXPECT_EQ(a.getFirstX(), 50);  // the pending point does not move
}

TEST(GfxState, ClosePathSetsTheCurrentPoint) {
    auto s = pageState();
    s->moveTo(10, 20);
    s->lineTo(30, 40);
    EXPECT_EQ(s->currentX, 30);
    s->closePath();
    // Closing moves the current point back to the start of the subpath, and in user space: y is 20
    // and not 792 - 20.
    EXPECT_EQ(s->currentX, 10);
    EXPECT_EQ(s->currentY, 20);
    s->clearPath();
    EXPECT_FALSE(s->isCurPt());
}

//------------------------------------------------------------------------
// save and restore
//------------------------------------------------------------------------

TEST(GfxState, RestoreKeepsPathAndCurrentPointBuiltAfterSave) {
    // A smart pointer would not fit here, as the current state changes with each save and restore.
    // The test deletes whichever state is current at the end.
    GfxState *s = pageState().release();
    s->lineWidth = 3;
    s->setFillColorSpace(new GfxDeviceRGBColorSpace());
    s->fillColor.comps[1] = 0x10000;
    s = s->save();
    EXPECT_NE(s->savedState, nullptr);
    EXPECT_TRUE(s->hasSaves());
    s->lineWidth = 7;
    s->setFillColorSpace(new GfxDeviceCMYKColorSpace());
    s->fillColor.comps[1] = 5;
    s->moveTo(1, 2);
    s->lineTo(3, 4);
    s->textLineX = 9;
    // Remembered to show that restore() hands this very path object to the older state and does
    // not make a copy.
    GfxPath *top = s->path;
    s = s->restore();
    EXPECT_EQ(s->savedState, nullptr);
    EXPECT_EQ(s->lineWidth, 3);
    EXPECT_EQ(s->fillColorSpace->getMode(), colorSpaceDeviceRGB);
    EXPECT_EQ(s->fillColor.comps[1], 0x10000);
    EXPECT_EQ(s->path, top);
    EXPECT_EQ(s->path->getNumSubpaths(), 1);
    EXPECT_EQ(s->currentX, 3);
    EXPECT_EQ(s->currentY, 4);
    // The text line position is carried down along with the path and the current point, while line
    // width and colours go back to the saved values.
    EXPECT_EQ(s->textLineX, 9);
    // Without a saved state restore() returns the same state, so an unmatched restore does no harm
    // to the chain.
    EXPECT_EQ(s->restore(), s);  // nothing to restore
    delete s;
}

TEST(GfxState, SavedAndCurrentStateNeverShareAPath) {
    GfxState *base = pageState().release();
    base->moveTo(0, 0);
    base->lineTo(10, 10);
    GfxState *top = base->save();
    EXPECT_NE(top->path, base->path);
    EXPECT_EQ(top->path->getNumSubpaths(), 1);  // the path carries on in the top
    top->clearPath();
    top->setPath(new GfxPath());
    top->moveTo(5, 5);
    // Deleting the top without restoring, then the base, frees each path once
    // (the address sanitizer build checks this).
    delete top;
    // Deleting the top leaves the state it was saved from alive. That state now has an empty path:
    // the line drawn before the save went on in the top and does not come back without a restore.
    EXPECT_FALSE(base->path->isCurPt());
    delete base;

    // Deleting a saved state directly leaves the top's path intact.
    base = pageState().release();
    base->moveTo(1, 1);
    base->lineTo(2, 2);
    top = base->save();
    delete base;
    // The pointer refers to the state deleted just above, so it is cleared before anything can
    // follow it.
    top->savedState = nullptr;
    EXPECT_EQ(top->path->getNumSubpaths(), 1);
    top->lineTo(3, 3);
    delete top;
}

TEST(GfxState, SaveChainWithClips) {
    GfxState *s = pageState(100, 100, 0, false).release();
    s->clipToRect(10, 10, 90, 90);
    s = s->save();
    s->clipToRect(20, 20, 50, 50);
    s = s->save();
    s->moveTo(30, 30);
    s->lineTo(40, 45);
    s->clip();
    // The path's box lies inside the current clip of 20 to 50, so the intersection is the box
    // itself.
    expectClip(s, 30, 30, 40, 45);
    // The bottom state is two levels down, so the search has to follow the whole chain and not
    // just the nearest saved state.
    EXPECT_TRUE(s->isParentState(s->savedState->savedState));
    s = s->restore();
    expectClip(s, 20, 20, 50, 50);
    EXPECT_EQ(s->path->getNumSubpaths(), 1);  // the path survives Q
    s = s->restore();
    expectClip(s, 10, 10, 90, 90);
    EXPECT_FALSE(s->hasSaves());
    delete s;
}

// A copy has a path of its own; the parts that never change once made
// (colour spaces, dash array, transfer functions) are shared, so that a
// save costs the same whatever the state holds, and outlive the state they
// were set in.
TEST(GfxState, CopySharesWhatNeverChanges) {
    auto s = pageState();
    // The array comes from gmallocn because the state takes it over; the test does not free it.
    double *dash = (double *)gmallocn(2, sizeof(double));
    dash[0] = 3;
    dash[1] = 4;
    s->setLineDash(dash, 2, 1);
    // Null entries are valid and have to stay null in a copy, so the mix covers both kinds.
    Function *funcs[4] = {new IdentityFunction(1), nullptr, nullptr, new IdentityFunction(1)};
    s->setTransfer(funcs);
    s->moveTo(1, 1);
    s->lineTo(2, 2);
    s->colorOpsIgnored = 1;

    std::unique_ptr<GfxState> withPath(new GfxState(s.get(), true));
    std::unique_ptr<GfxState> noPath(new GfxState(s.get(), false));
    EXPECT_EQ(withPath->fillColorSpace, s->fillColorSpace);
    // Three holders: the original and the two copies. The count shows that the space is shared and
    // not cloned.
    EXPECT_EQ(3, s->fillColorSpace->getSharedRefs());
    EXPECT_EQ(withPath->lineDash, s->lineDash);
    EXPECT_EQ(withPath->lineDashPhase, 1);
    EXPECT_EQ(withPath->transfer[0], s->transfer[0]);
    EXPECT_EQ(withPath->transfer[1], nullptr);
    EXPECT_NE(withPath->transfer[3], nullptr);
    EXPECT_NE(withPath->path, s->path);
    EXPECT_EQ(withPath->path->getNumSubpaths(), 1);
    EXPECT_EQ(withPath->colorOpsIgnored, 1);
    EXPECT_EQ(withPath->savedState, nullptr);
    EXPECT_NE(noPath->path, s->path);
    EXPECT_FALSE(noPath->path->isCurPt());

    // Changing the original leaves the copies as they were.
    s->setFillColorSpace(new GfxDeviceRGBColorSpace());
    s->setLineDash(nullptr, 0, 0);
    EXPECT_EQ(colorSpaceDeviceGray, withPath->fillColorSpace->getMode());
    EXPECT_EQ(2, withPath->fillColorSpace->getSharedRefs());
    // With the original gone, the dash array and the functions stay alive through the copies
    // alone.
    s.reset();
    EXPECT_EQ(withPath->lineDash.get()[1], 4);
    EXPECT_EQ(1, withPath->transfer[0]->getOutputSize());
}

//------------------------------------------------------------------------
// clipping
//------------------------------------------------------------------------

TEST(GfxState, ClipToPathBox) {
    auto s = pageState(612, 792);  // upside down: y = 792 - user y
    s->moveTo(100, 100);
    s->curveTo(50, 300, 200, 150, 300, 200);  // control points count too
    s->clip();
    // The first control point (50, 300) sets both the left edge and, as 792 - 300 = 492, the
    // smallest device y. The box is therefore never smaller than the curve but may be larger.
    expectClip(s.get(), 50, 492, 300, 692);

    auto dot = pageState(612, 792);
    dot->moveTo(10, 20);
    // Without the close the move would stay pending and add no point. Closed, it gives a clip box
    // of zero size at y = 792 - 20 = 772.
    dot->closePath();
    dot->clip();
    expectClip(dot.get(), 10, 772, 10, 772);

    auto empty = pageState(612, 792);
    empty->clip();
    // The result is the device origin; the user space origin would be at y = 792 on this page.
    expectClip(empty.get(), 0, 0, 0, 0);

    // Disjoint clips leave the minimum above the maximum.
    auto disjoint = pageState(100, 100, 0, false);
    disjoint->clipToRect(0, 0, 10, 10);
    disjoint->clipToRect(20, 20, 30, 30);
    // Code using the clip box has to take a minimum above the maximum as nothing left to paint.
    // The limits are not put back in order.
    EXPECT_GT(disjoint->clipXMin, disjoint->clipXMax);
}

TEST(GfxState, ClipToRectAndUserClipBox) {
    auto s = pageState(612, 792, 90, true);
    s->clipToRect(100, 200, 300, 400);
    double xMin, yMin, xMax, yMax;
    // On this rotated page user x runs along device y, so the rectangle is stored as 200 to 400 by
    // 100 to 300. Getting the same numbers back shows that the inverse matrix is used for the way
    // back.
    s->getUserClipBBox(&xMin, &yMin, &xMax, &yMax);
    EXPECT_NEAR(xMin, 100, 1e-9);
    EXPECT_NEAR(yMin, 200, 1e-9);
    EXPECT_NEAR(xMax, 300, 1e-9);
    EXPECT_NEAR(yMax, 400, 1e-9);
}

struct StrokeClipCase {
    const char *label;
    int lineJoin;
    double miterLimit;
    bool closed;
    double xMin, yMin, xMax, yMax;
};

TEST(GfxState, ClipToStrokePath) {
    // A sharp wedge: (100,100) -> (200,100) -> (100,110), line width 2.  The
    // miter at (200,100) reaches about 20 line half-widths past the point;
    // its ratio sqrt(2/(1-c)) is about 20.07, so a limit of 10 cuts it.
    const double c = 100 / sqrt(10100.0);
    // The half-width is 1, so the tip lies 1 across the edge and s along it, with 1 + s * s equal
    // to the squared ratio 2 / (1 - c), about 403. That gives s of about 20.05 and a tip near x =
    // 220.05.
    const double s = sqrt(2 / (1 - c) - 1);
    const double tipX = 200 + s;
    const StrokeClipCase cases[] = {
        {"miter", 0, 30, false, 99, 99, tipX, 111},
        {"miter past limit", 0, 10, false, 99, 99, 201, 111},
        {"round join", 1, 30, false, 99, 99, 201, 111},
        {"bevel join", 2, 30, false, 99, 99, 201, 111},
    };
    for (const StrokeClipCase &k : cases) {
        SCOPED_TRACE(k.label);
        auto st = pageState(1000, 1000, 0, false);
        st->lineWidth = 2;
        st->lineJoin = k.lineJoin;
        st->miterLimit = k.miterLimit;
        st->moveTo(100, 100);
        st->lineTo(200, 100);
        st->lineTo(100, 110);
        st->clipToStrokePath();
        // Where no miter applies, each point just gets the half-width of 1 on every side: 100 - 1,
        // 200 + 1 and 110 + 1.
        expectClip(st.get(), k.xMin, k.yMin, k.xMax, k.yMax);
    }

    // Closed, every corner joins: the start (100,100) joins the segment from
    // (100,110) with the one to (200,100), and (100,110) gets a tip too.
    auto closed = pageState(1000, 1000, 0, false);
    closed->lineWidth = 2;
    closed->miterLimit = 30;
    closed->moveTo(100, 100);
    closed->lineTo(200, 100);
    closed->lineTo(100, 110);
    closed->closePath();
    closed->clipToStrokePath();
    EXPECT_NEAR(closed->clipXMax, tipX, 1e-9);
    EXPECT_NEAR(closed->clipXMin, 99, 1e-9);
    EXPECT_NEAR(closed->clipYMin, 99, 1e-9);
    // The outer edges meet where x = 99 crosses the slanted edge moved out by 1: y = (11000 + 1000
    // + sqrt(10100) - 990) / 100, or about 111.105. That is slightly more than the 111 that the
    // half-width alone gives.
    EXPECT_NEAR(closed->clipYMax, 111.10498756211209, 1e-9);

    // A right-angle miter tip sits at the outer corner.
    auto corner = pageState(1000, 1000, 0, false);
    corner->lineWidth = 4;
    corner->moveTo(100, 100);
    corner->lineTo(200, 100);
    corner->lineTo(200, 200);
    corner->clipToStrokePath();
    // The half-width is 2 and the tip sits at (202, 98). The miter ratio of a right angle is
    // sqrt(2), well below the default limit of 10.
    expectClip(corner.get(), 98, 98, 202, 202);

    // An empty path leaves the box at the origin point.
    auto empty = pageState(1000, 1000, 0, false);
    empty->clipToStrokePath();
    expectClip(empty.get(), 0, 0, 0, 0);

    // The stroke box is mapped through the CTM.
    auto scaled = pageState(1000, 1000, 0, false);
    scaled->concatCTM(2, 0, 0, 2, 0, 0);
    scaled->lineWidth = 2;
    scaled->moveTo(10, 10);
    scaled->lineTo(20, 10);
    scaled->clipToStrokePath();
    // The half-width is added in user space, at the ends of the line too, giving 9 to 21 by 9 to
    // 11. The matrix then doubles this, so the line width is scaled as well.
    expectClip(scaled.get(), 18, 18, 42, 22);
}

//------------------------------------------------------------------------
// blend modes
//------------------------------------------------------------------------

struct BlendCase {
    const char *label;
    std::vector<const char *> names;  // one element: a bare name; "#1": the number 1
    bool array;
    int ok;
    // The value expected after the call. In a failing row this is the value set beforehand, since
    // a failure must not touch the output.
    GfxBlendMode mode;
};

TEST(GfxState, ParseBlendMode) {
    // A bare unknown name fails, but an array in which no name is known succeeds with Normal. An
    // array element that is not a name fails the call, even when a known name follows it.
    const BlendCase cases[] = {
        {"name", {"Screen"}, false, true, blendModeScreen},
        {"compatible", {"Compatible"}, false, true, blendModeNormal},
        {"last row", {"Luminosity"}, false, true, blendModeLuminosity},
        {"unknown name", {"Bogus"}, false, false, blendModeExclusion},
        {"array skips unknown", {"Bogus", "Multiply"}, true, true, blendModeMultiply},
        {"array of unknown", {"Bogus", "Other"}, true, true, blendModeNormal},
        {"empty array", {}, true, true, blendModeNormal},
        {"array with a number", {"#1", "Multiply"}, true, false, blendModeExclusion},
    };
    for (const BlendCase &c : cases) {
        SCOPED_TRACE(c.label);
        Object obj;
        if (c.array) {
            obj.initArray(nullptr);
            for (const char *n : c.names) {
                Object elem;
                if (n[0] == '#') {
                    elem.initInteger(atoi(n + 1));
                } else {
                    elem.initName(n);
                }
                // The element is handed to the array and freed together with obj, so it is not
                // freed here.
                obj.getArray()->add(&elem);
            }
        } else {
            obj.initName(c.names[0]);
        }
        // None of the successful rows expects Exclusion, so an output that was never written
        // cannot pass for a result.
        GfxBlendMode mode = blendModeExclusion;
        EXPECT_EQ(GfxState::parseBlendMode(&obj, &mode), c.ok);
        EXPECT_EQ(mode, c.mode);
        obj.free();
    }
    Object num;
    // A number is neither a name nor an array, so it is refused and Hue stays in place.
    num.initInteger(2);
    GfxBlendMode mode = blendModeHue;
    EXPECT_FALSE(GfxState::parseBlendMode(&num, &mode));
    EXPECT_EQ(mode, blendModeHue);
}

//------------------------------------------------------------------------
// int conversion
//------------------------------------------------------------------------

TEST(GfxState, DoubleToIntClamps) {
    // The fraction is dropped toward zero for both signs. Rounding down would turn -1.9 into -2.
    EXPECT_EQ(dblToInt(1.9), 1);
    EXPECT_EQ(dblToInt(-1.9), -1);
    // NaN becomes 0 here. It and values beyond the int range need handling of their own because a
    // plain C++ cast of them is undefined.
    EXPECT_EQ(dblToInt(NAN), 0);
    EXPECT_EQ(dblToInt(std::numeric_limits<double>::infinity()), INT_MAX);
    EXPECT_EQ(dblToInt(-std::numeric_limits<double>::infinity()), INT_MIN);
    EXPECT_EQ(dblToInt(1e300), INT_MAX);
    EXPECT_EQ(dblToInt(-1e300), INT_MIN);
    EXPECT_EQ(dblToCol(1.0), 0x10000);
    EXPECT_EQ(dblToCol(0.5), 0x8000);
    // -0.00001 * 65536 is about -0.66. Cutting toward zero gives 0, where rounding down would give
    // -1.
    EXPECT_EQ(dblToCol(-0.00001), 0);  // toward zero
    // The clamp has to come after the scaling by 65536, since a value that fits an int before it
    // may no longer fit afterwards.
    EXPECT_EQ(dblToCol(1e20), INT_MAX);
}

}  // namespace
