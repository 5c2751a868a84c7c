// The shading fills of the interpreter: a shading is offered whole to the
// output device, and when the device declines it is approximated by
// flat-coloured polygons in the shading's own space, each painted through
// the device's ordinary fill.
#include <cmath>
#include <cstdlib>

#include "graphics/Gfx.h"
#include "graphics/GfxShading.h"
#include "graphics/GfxState.h"
#include "graphics/OutputDev.h"

// Colours closer than this in every component (1/256 in 16.16) are painted
// as one.
#define shadingColorDelta 256

// Strips of an axial shading's core and steps of a radial shading's grid.
#define axialSteps 256
// The axial count fixes how many colour samples are taken along the axis, while the radial one
// fixes the finest band. Neighbouring steps of similar colour are merged, so both are upper limits
// on the pieces painted between the two ends.
#define radialSteps 256

// The most segments of one circle of a radial shading.
#define radialMaxSegments 200

// Mesh pieces at most this big in device space are painted flat.
#define gouraudSmallSize 0.5
#define patchSmallSize 1

// Counter limits of the abort callback: strips, and mesh triangles or
// patches.
#define stripAbortLimit 100
// These count whole triangles or patches of the mesh, not the parts they are subdivided into, so
// one large patch is finished before the callback can be asked again.
#define meshAbortLimit 25

namespace {

// Bounding the count keeps every loop over colour components inside GfxColor's comps array.
int shadingComps(GfxShading *shading) {
    int n = shading->getColorSpace()->getNComps();
    return n < gfxColorMaxComps ? n : gfxColorMaxComps;
}

// Components past nComps are ignored. Matching is not transitive: a may match b and b match c
// while a and c differ by up to twice the limit, so callers choose which colours they chain
// together.
int colorsMatch(const GfxColor *a, const GfxColor *b, int nComps) {
    for (int i = 0; i < nComps; ++i) {
        // The difference is taken in 64 bits because two components of opposite sign could
        // overflow an int. A difference of exactly 256 still matches and 257 does not.
        if (llabs((long long)a->comps[i] - b->comps[i]) > shadingColorDelta) {
            return false;
        }
    }
    return true;
}

// One edge of an axial strip: the part of the line through the axis point
// that lies across the clip box.
struct AxialEdge {
    // The lo and hi ends lie on the same side of the axis for every edge of one fill, which lets
    // two edges be joined lo to lo and hi to hi.
    double loX, loY, hiX, hiY;
};

// The start depth of a mesh of n pieces, at least minDepth, such that full
// subdivision of all of them stays within gfxMaxMeshPieces.
int meshStartDepth(int n, int minDepth) {
    int depth = minDepth;
    double pieces = (double)n;
    for (int i = depth; i < gfxShadingMaxDepth; ++i) {
        pieces *= 4;
    }
    // When n alone exceeds the limit, the loop stops at the maximum depth and each piece is then
    // painted flat without any split.
    while (depth < gfxShadingMaxDepth && pieces > gfxMaxMeshPieces) {
        pieces /= 4;
        ++depth;
    }
    return depth;
}

// The point at angle phi on the circle (x, y, r).
void circlePoint(double x, double y, double r, double phi, double *px, double *py) {
    *px = x + r * cos(phi);
    *py = y + r * sin(phi);
}

}  // namespace

//------------------------------------------------------------------------
// common steps
//------------------------------------------------------------------------

void Gfx::doShFill(GfxShading *shading) {
    // A nonzero result means the device painted the whole shading, so nothing may be drawn over it
    // here.
    if (out->shadedFill(state, shading)) {
        return;
    }
    // The type number alone decides the downcast, so a shading object must carry the number that
    // belongs to its class. An unknown type paints nothing.
    switch (shading->getType()) {
        case 1:
            doFunctionShFill((GfxFunctionShading *)shading);
            break;
        case 2:
            doAxialShFill((GfxAxialShading *)shading);
            break;
        case 3:
            doRadialShFill((GfxRadialShading *)shading);
            break;
        case 4:
        case 5:
            doGouraudTriangleShFill((GfxGouraudTriangleShading *)shading);
            break;
        case 6:
        case 7:
            doPatchMeshShFill((GfxPatchMeshShading *)shading);
            break;
        default:
            break;
    }
}

// Counts calls and asks the callback once the count passes limit, so with a limit of 100 the 101st
// call asks. A zero answer also restarts the count, since it is stored in the counter. Returns
// nonzero when painting should stop, and never does so without a callback.
int Gfx::shadingAbortCheck(int *counter, int limit) {
    if (!abortCheckCbk) {
        return false;
    }
    if (++*counter > limit) {
        *counter = (*abortCheckCbk)(abortCheckCbkData);
        return *counter != 0;
    }
    return false;
}

// Paints the path the caller has just built in state and then empties it, so that the next piece
// starts from nothing. The fill colour of the state is left at the last piece's colour.
void Gfx::fillShadingPiece(GfxColor *color) {
    state->setFillColor(color);
    out->updateFillColor(state);
    out->fill(state);
    state->clearPath();
}

//------------------------------------------------------------------------
// function-based shadings
//------------------------------------------------------------------------

void Gfx::doFunctionShFill(GfxFunctionShading *shading) {
    // Evaluates the four corners once and starts the recursion on the whole domain. From there on,
    // each level passes corner colours down, so a split costs only five new evaluations.
    double x0, y0, x1, y1;
    shading->getDomain(&x0, &y0, &x1, &y1);
    GfxColor colors[4];
    shading->getColor(x0, y0, &colors[0]);
    shading->getColor(x0, y1, &colors[1]);
    shading->getColor(x1, y0, &colors[2]);
    shading->getColor(x1, y1, &colors[3]);
    doFunctionShFill1(shading, x0, y0, x1, y1, colors, 0);
}

// colors: the corners (x0, y0), (x0, y1), (x1, y0), (x1, y1).
void Gfx::doFunctionShFill1(GfxFunctionShading *shading, double x0, double y0, double x1, double y1,
                            GfxColor *colors, int depth) {
    int nComps = shadingComps(shading);
    int uniform = true;
    for (int i = 0; i < 4 && uniform; ++i) {
        // The index wraps from 3 to 0, so the comparisons follow the two edges of constant x and
        // both diagonals.
        uniform = colorsMatch(&colors[i], &colors[(i + 1) & 3], nComps);
    }
    double xM = (x0 + x1) * 0.5, yM = (y0 + y1) * 0.5;

    // The undivided domain is not accepted as uniform, because a function can have equal values at
    // all four corners and still vary between them. At least one split is made unless the depth
    // limit is already reached.
    if ((uniform && depth > 0) || depth >= gfxShadingMaxDepth) {
        GfxColor fillColor;
        shading->getColor(xM, yM, &fillColor);
        double *m = shading->getMatrix();
        // These go round the rectangle's outline, unlike the order of colors. Using the colour
        // order here would make the polygon cross itself.
        const double xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
        for (int i = 0; i < 4; ++i) {
            // The shading's matrix takes domain coordinates into the shading's space. It is
            // applied to the corners only at this point, so the subdivision itself works purely in
            // the domain.
            double x = m[0] * xs[i] + m[2] * ys[i] + m[4];
            double y = m[1] * xs[i] + m[3] * ys[i] + m[5];
            if (i == 0) {
                state->moveTo(x, y);
            } else {
                state->lineTo(x, y);
            }
        }
        state->closePath();
        fillShadingPiece(&fillColor);
        return;
    }

    // The edge midpoints (x0, yM), (x1, yM), (xM, y0), (xM, y1) and the centre.
    GfxColor mid[5];
    shading->getColor(x0, yM, &mid[0]);
    shading->getColor(x1, yM, &mid[1]);
    shading->getColor(xM, y0, &mid[2]);
    shading->getColor(xM, y1, &mid[3]);
    shading->getColor(xM, yM, &mid[4]);
    GfxColor sub[4];
    // Each child's colours must follow the corner order (low x, low y), (low x, high y), (high x,
    // low y), (high x, high y). For this first quarter those are the old corner, the left
    // midpoint, the bottom midpoint and the centre.
    sub[0] = colors[0], sub[1] = mid[0], sub[2] = mid[2], sub[3] = mid[4];
    doFunctionShFill1(shading, x0, y0, xM, yM, sub, depth + 1);
    sub[0] = mid[0], sub[1] = colors[1], sub[2] = mid[4], sub[3] = mid[3];
    doFunctionShFill1(shading, x0, yM, xM, y1, sub, depth + 1);
    sub[0] = mid[2], sub[1] = mid[4], sub[2] = colors[2], sub[3] = mid[1];
    doFunctionShFill1(shading, xM, y0, x1, yM, sub, depth + 1);
    sub[0] = mid[4], sub[1] = mid[3], sub[2] = mid[1], sub[3] = colors[3];
    doFunctionShFill1(shading, xM, yM, x1, y1, sub, depth + 1);
}

//------------------------------------------------------------------------
// axial shadings
//------------------------------------------------------------------------

namespace {

// The axis and clip box of one axial fill; s runs from 0 at (x0, y0) to 1
// at (x1, y1).
struct AxialGeometry {
    // All fields must be set before edge is called. The box is the clip box in user space, and dx,
    // dy is the vector from the axis start to its end.
    double x0, y0, dx, dy;
    double xMin, yMin, xMax, yMax;
    int degenerate;

    // Walks from the axis point at s along the perpendicular (-dy, dx) by u, where u is chosen so
    // that the line spans the clip box in one direction.
    AxialEdge edge(double s) const {
        // An axis without length has no perpendicular, so every edge collapses to the start point
        // and the strips have no area.
        if (degenerate) {
            return {x0, y0, x0, y0};
        }
        double px = x0 + s * dx, py = y0 + s * dy;
        double u1, u2;
        // Dividing by the larger of the two components avoids a division by zero or by a tiny
        // number. A mostly horizontal axis has a mostly vertical edge, which is therefore cut at
        // yMin and yMax; otherwise it is cut at xMin and xMax.
        if (fabs(dx) > fabs(dy)) {
            u1 = (yMin - py) / dx;
            u2 = (yMax - py) / dx;
        } else {
            u1 = -(xMin - px) / dy;
            u2 = -(xMax - px) / dy;
        }
        // Sorting u keeps lo on one side of the axis whatever the axis direction. Without it the
        // strip between two edges could twist into a bow tie.
        double uLo = u1 <= u2 ? u1 : u2, uHi = u1 <= u2 ? u2 : u1;
        return {px - uLo * dy, py + uLo * dx, px - uHi * dy, py + uHi * dx};
    }
};

}  // namespace

// The polygon between two edges: from.lo, from.hi, to.hi, to.lo.
static void axialStripPath(GfxState *state, const AxialEdge &from, const AxialEdge &to) {
    state->moveTo(from.loX, from.loY);
    state->lineTo(from.hiX, from.hiY);
    state->lineTo(to.hiX, to.hiY);
    state->lineTo(to.loX, to.loY);
    state->closePath();
}

void Gfx::doAxialShFill(GfxAxialShading *shading) {
    AxialGeometry g;
    double x1, y1;
    shading->getCoords(&g.x0, &g.y0, &x1, &y1);
    // The clip box bounds both the length of the edges and the range of s, so an extended shading
    // without end still gives finite polygons.
    state->getUserClipBBox(&g.xMin, &g.yMin, &g.xMax, &g.yMax);
    g.dx = x1 - g.x0;
    g.dy = y1 - g.y0;
    g.degenerate = fabs(g.dx) < 0.0001 && fabs(g.dy) < 0.0001;
    double t0 = shading->getDomain0(), t1 = shading->getDomain1();
    int e0 = shading->getExtend0(), e1 = shading->getExtend1();

    double sLo = 0, sHi = 0;
    if (!g.degenerate) {
        double len2 = g.dx * g.dx + g.dy * g.dy;
        for (int i = 0; i < 4; ++i) {
            double x = i & 1 ? g.xMax : g.xMin, y = i & 2 ? g.yMax : g.yMin;
            // Projects a corner of the clip box onto the axis. For an axis from (0, 0) to (100, 0)
            // and a box from x = -50 to x = 200, the corners give s = -0.5 and s = 2.
            double s = ((x - g.x0) * g.dx + (y - g.y0) * g.dy) / len2;
            sLo = i == 0 ? s : fmin(sLo, s);
            sHi = i == 0 ? s : fmax(sHi, s);
        }
    }
    // The core a..b is the part of 0..1 that the clip box reaches, and sStart..sEnd adds the
    // extended ends. With s from -0.5 to 2 the core is 0..1, the first extension is -0.5..0 and
    // the second is 1..2.
    double a = sLo > 0 ? sLo : 0, b = sHi < 1 ? sHi : 1;
    double sStart = e0 ? sLo : a, sEnd = e1 ? sHi : b;

    GfxColor color;
    AxialEdge start = g.edge(a);
    if (e0 && sStart < a) {
        axialStripPath(state, g.edge(sStart), start);
        shading->getColor(t0, &color);
        fillShadingPiece(&color);
    }

    // A clip box wholly before or after the axis leaves an inverted core:
    // the extended ends cover it, and without them nothing shows there.
    AxialEdge last = start;
    if (b >= a) {
        GfxColor colors[axialSteps];
        for (int i = 0; i < axialSteps; ++i) {
            // Each strip takes the colour at its middle, so the first and last samples lie half a
            // strip inside the core and not on its ends.
            double s = a + (i + 0.5) * (b - a) / axialSteps;
            shading->getColor(t0 + (t1 - t0) * s, &colors[i]);
        }
        int nComps = shadingComps(shading);
        int counter = 0;
        int j = 0;
        while (!shadingAbortCheck(&counter, stripAbortLimit)) {
            int k = j + 1;
            // A run is compared with its first colour, not with the previous one, so a slow
            // gradient cannot drift far from the colour the run is painted in.
            while (k < axialSteps && colorsMatch(&colors[k], &colors[j], nComps)) {
                ++k;
            }
            // The edge is computed from the strip index and shared with the next run as last, so
            // adjacent polygons meet exactly without accumulated rounding.
            AxialEdge next = g.edge(a + k * (b - a) / axialSteps);
            axialStripPath(state, last, next);
            fillShadingPiece(&colors[j]);
            last = next;
            if (k >= axialSteps) {
                break;
            }
            j = k;
        }
    }

    // When the core was skipped because the clip box lies beyond the axis end, last is still the
    // edge at a, the near side of the box, and this strip covers the box from there.
    if (e1 && sEnd > b) {
        axialStripPath(state, last, g.edge(sEnd));
        shading->getColor(t1, &color);
        fillShadingPiece(&color);
    }
}

//------------------------------------------------------------------------
// radial shadings
//------------------------------------------------------------------------

namespace {

// A candidate parameter of the radial extension; usable only when its
// denominator is not too small.
struct RadialBound {
    // The value s has a meaning only when usable is set; an unusable bound carries 0, which must
    // not be mistaken for a real parameter.
    int usable;
    double s;
};

RadialBound radialBound(double num, double den) {
    if (fabs(den) > 0.000001) {
        return {true, num / den};
    }
    return {false, 0};
}

// The family of circles obtained by moving centre and radius linearly with s, where s = 0 and s =
// 1 are the two given circles and values outside belong to the extensions.
struct RadialGeometry {
    double x0, y0, r0, x1, y1, r1;
    double t0, t1;

    // Keeps the function parameter within the domain, so an extension repeats its end colour. With
    // a domain of 0 to 1, s = 1.3 gives 1.
    double param(double s) const {
        double t = t0 + (t1 - t0) * s;
        if (t < t0) {
            return t0;
        }
        return t > t1 ? t1 : t;
    }
    void circle(double s, double *x, double *y, double *r) const {
        *x = x0 + s * (x1 - x0);
        *y = y0 + s * (y1 - y0);
        *r = r0 + s * (r1 - r0);
    }
};

// The parameter range an extended radial shading of circles that are not
// nested needs to cover the clip box.
void radialRange(const RadialGeometry &g, int e0, int e1, double xMin, double yMin, double xMax,
                 double yMax, double *sMinOut, double *sMaxOut) {
    // The four bounds below are the parameters at which one side of the moving circle touches the
    // clip box: sA when its right side reaches xMin, sB its left side xMax, and sC and sD the same
    // for y. With centres at x = 0 and 100, both radii 10 and xMin = -50, sA is (-50 - 10) / (110
    // - 10) = -0.6.
    double dr = g.r1 - g.r0;
    RadialBound sA = radialBound(xMin - (g.x0 + g.r0), (g.x1 + g.r1) - (g.x0 + g.r0));
    RadialBound sB = radialBound(xMax - (g.x0 - g.r0), (g.x1 - g.r1) - (g.x0 - g.r0));
    RadialBound sC = radialBound(yMin - (g.y0 + g.r0), (g.y1 + g.r1) - (g.y0 + g.r0));
    RadialBound sD = radialBound(yMax - (g.y0 - g.r0), (g.y1 - g.r1) - (g.y0 - g.r0));
    // The radius becomes zero here, which ends the extension on the shrinking side, since further
    // out it would be negative. Equal radii never reach zero and make the bound unusable.
    RadialBound sZero = radialBound(g.r0, -dr);
    double diag = sqrt((xMax - xMin) * (xMax - xMin) + (yMax - yMin) * (yMax - yMin));
    RadialBound sDiag = radialBound(diag - g.r0, dr);

    // Of the bounds that apply, the one nearest to 0 wins, as the circles stop mattering at the
    // first limit met. If none applies, the range stays at the starting circle.
    double sMin = 0;
    if (e0) {
        int bound = false;
        if (g.x1 > g.x0 && sA.usable && sA.s < 0) {
            sMin = sA.s, bound = true;
        } else if (g.x0 > g.x1 && sB.usable && sB.s < 0) {
            sMin = sB.s, bound = true;
        }
        RadialBound y = {false, 0};
        if (g.y1 > g.y0 && sC.usable && sC.s < 0) {
            y = sC;
        } else if (g.y0 > g.y1 && sD.usable && sD.s < 0) {
            y = sD;
        }
        // The x and y limits are alternatives: leaving the box in either direction is enough, so
        // the greater of the two negative values is kept.
        if (y.usable && (!bound || y.s > sMin)) {
            sMin = y.s, bound = true;
        }
        if (sZero.usable && sZero.s <= 0 && (!bound || sZero.s > sMin)) {
            sMin = sZero.s;
        }
    }

    // This mirrors the search above for s over 1, with the smallest candidate winning. On the
    // growing side the limit is a radius equal to the diagonal of the clip box.
    double sMax = 1;
    if (e1) {
        int bound = false;
        if (g.x0 > g.x1 && sA.usable && sA.s > 1) {
            sMax = sA.s, bound = true;
        } else if (g.x1 > g.x0 && sB.usable && sB.s > 1) {
            sMax = sB.s, bound = true;
        }
        RadialBound y = {false, 0};
        if (g.y0 > g.y1 && sC.usable && sC.s > 1) {
            y = sC;
        } else if (g.y1 > g.y0 && sD.usable && sD.s > 1) {
            y = sD;
        }
        if (y.usable && (!bound || y.s < sMax)) {
            sMax = y.s, bound = true;
        }
        if (sDiag.usable && sDiag.s > 1 && (!bound || sDiag.s < sMax)) {
            sMax = sDiag.s;
        }
    }
    *sMinOut = sMin;
    *sMaxOut = sMax;
}

// Segments per circle: enough that the chords stay within a tenth of a
// device pixel of the largest circle.
int radialSegments(const double *ctm, double r0, double r1) {
    double m = 0;
    for (int i = 0; i < 4; ++i) {
        m = fmax(m, fabs(ctm[i]));
    }
    double mr = m * (r0 > r1 ? r0 : r1);
    // Radii below one device pixel get a triangle, which also keeps the argument of acos well
    // within range. The negated test sends a NaN here too.
    if (!(mr >= 1)) {
        return 3;
    }
    int n = dblToInt(M_PI / acos(1 - 0.1 / mr));
    return n > radialMaxSegments ? radialMaxSegments : n < 3 ? 3 : n;
}

}  // namespace

// The closed polygon of n points on the circle (x, y, r), from angle 0 in
// the direction of dir (1 or -1).
static void radialCirclePath(GfxState *state, double x, double y, double r, int n, int dir) {
    double px, py;
    state->moveTo(x + r, y);
    for (int i = 1; i < n; ++i) {
        circlePoint(x, y, r, dir * 2 * M_PI * i / n, &px, &py);
        state->lineTo(px, py);
    }
    state->closePath();
}

void Gfx::doRadialShFill(GfxRadialShading *shading) {
    RadialGeometry g;
    shading->getCoords(&g.x0, &g.y0, &g.r0, &g.x1, &g.y1, &g.r1);
    g.t0 = shading->getDomain0();
    g.t1 = shading->getDomain1();
    int e0 = shading->getExtend0(), e1 = shading->getExtend1();

    double d2 = (g.x1 - g.x0) * (g.x1 - g.x0) + (g.y1 - g.y0) * (g.y1 - g.y0);
    double dr = g.r1 - g.r0;
    // Circles are nested when one lies inside the other, with a small tolerance for those that
    // just touch. Equal radii count as nested only with the same centre. For all others |dr| is
    // below the distance, which the asin below needs.
    int nested = d2 == 0 || (dr != 0 && fabs(dr) >= sqrt(d2) - 0.0001);
    double xMin, yMin, xMax, yMax;
    state->getUserClipBBox(&xMin, &yMin, &xMax, &yMax);
    double sMin = 0, sMax = 1, alpha = 0, theta = 0;
    if (!nested) {
        // Alpha tilts the common tangents for unequal radii: they touch both circles at the angles
        // theta + pi/2 + alpha and theta - pi/2 - alpha. Equal radii give alpha = 0 and tangents
        // parallel to the line of centres.
        alpha = dr == 0 ? 0 : asin(dr / sqrt(d2));
        theta = atan2(g.y1 - g.y0, g.x1 - g.x0);
        radialRange(g, e0, e1, xMin, yMin, xMax, yMax, &sMin, &sMax);
    }
    int n = radialSegments(state->getCTM(), g.r0, g.r1);
    int nComps = shadingComps(shading);

    double ds = (sMax - sMin) / radialSteps;
    double xa, ya, ra, xb, yb, rb;
    g.circle(sMin, &xa, &ya, &ra);
    GfxColor cA, cB, color;
    shading->getColor(g.param(sMin), &cA);
    int ia = 0;
    int counter = 0;
    // Each pass paints one band between circle A at step ia and circle B at a later step ib, and
    // then B becomes the next A.
    while (!shadingAbortCheck(&counter, stripAbortLimit)) {
        // The furthest grid step still close to cA's colour, by halving;
        // the whole remaining range is taken only when one step is left.
        int ib = radialSteps;
        double sb = sMax;
        shading->getColor(g.param(sb), &cB);
        while (ib - ia > 1) {
            // The end of the range is not accepted on its colour alone, since equal end colours
            // say nothing about what lies between. A constant colour therefore moves from step 0
            // to 128, 192, 224 and so on to 255 and 256, nine bands in all.
            if (ib < radialSteps && colorsMatch(&cB, &cA, nComps)) {
                break;
            }
            ib = (ia + ib) / 2;
            sb = sMin + ib * ds;
            shading->getColor(g.param(sb), &cB);
        }
        g.circle(sb, &xb, &yb, &rb);
        for (int k = 0; k < gfxColorMaxComps; ++k) {
            // The band gets the mean of its two end colours, summed in 64 bits so that large
            // components cannot overflow. Unused components are set to 0 because color starts
            // uninitialised.
            color.comps[k] = k < nComps ? (int)(((long long)cA.comps[k] + cB.comps[k]) / 2) : 0;
        }

        double px, py;
        if (nested) {
            // Under a nonzero winding rule the opposite directions cancel inside the smaller
            // circle, so only the ring between the two is painted.
            radialCirclePath(state, xa, ya, ra, n, 1);
            radialCirclePath(state, xb, yb, rb, n, -1);
        } else {
            // The two tangent points, the same angles on both circles. Side -1 traces the outer
            // hull of the pair, the far arc of B and the far arc of A joined by the tangents; side
            // 1 traces the two arcs that face each other.
            double phi1 = theta + alpha + M_PI / 2, phi2 = theta - M_PI / 2 - alpha;
            for (int side = -1; side <= 1; side += 2) {
                // side -1 runs B the long way round, side 1 the short way.
                double spanB = side < 0 ? M_PI + 2 * alpha : M_PI - 2 * alpha;
                double spanA = side < 0 ? M_PI - 2 * alpha : M_PI + 2 * alpha;
                circlePoint(xa, ya, ra, phi1, &px, &py);
                state->moveTo(px, py);
                for (int i = 0; i < n; ++i) {
                    circlePoint(xb, yb, rb, phi1 + side * i * spanB / n, &px, &py);
                    state->lineTo(px, py);
                }
                for (int i = 0; i < n; ++i) {
                    circlePoint(xa, ya, ra, phi2 + side * i * spanA / n, &px, &py);
                    state->lineTo(px, py);
                }
                state->closePath();
            }
        }
        fillShadingPiece(&color);
        cA = cB;
        if (ib >= radialSteps) {
            break;
        }
        xa = xb, ya = yb, ra = rb;
        ia = ib;
    }

    // Separate circles had their extensions included in sMin..sMax, so only nested ones still need
    // their ends painted.
    if (!nested) {
        return;
    }
    // The extended ends: the disc inside the smaller circle, the region
    // outside the larger one up to the clip box.
    if (e0 && g.r0 <= g.r1) {
        radialCirclePath(state, g.x0, g.y0, g.r0, n, 1);
        shading->getColor(g.t0, &color);
        fillShadingPiece(&color);
    }
    if (e1 && g.r1 < g.r0) {
        radialCirclePath(state, g.x1, g.y1, g.r1, n, 1);
        shading->getColor(g.t1, &color);
        fillShadingPiece(&color);
    }
    for (int end = 0; end < 2; ++end) {
        // An end reaches outwards only when its circle is the larger one. With equal radii the
        // start counts as the inner end and the second as the outer one, so the two never paint
        // the same region.
        int outside = end == 0 ? e0 && g.r0 > g.r1 : e1 && g.r1 >= g.r0;
        if (!outside) {
            continue;
        }
        // The box runs clockwise in coordinates with y upwards while the circle runs the other
        // way, which leaves the circle as a hole under a nonzero winding rule.
        state->moveTo(xMin, yMin);
        state->lineTo(xMin, yMax);
        state->lineTo(xMax, yMax);
        state->lineTo(xMax, yMin);
        state->closePath();
        if (end == 0) {
            radialCirclePath(state, g.x0, g.y0, g.r0, n, 1);
        } else {
            radialCirclePath(state, g.x1, g.y1, g.r1, n, 1);
        }
        shading->getColor(end == 0 ? g.t0 : g.t1, &color);
        fillShadingPiece(&color);
    }
}

//------------------------------------------------------------------------
// Gouraud-triangle shadings
//------------------------------------------------------------------------

void Gfx::doGouraudTriangleShFill(GfxGouraudTriangleShading *shading) {
    int nTriangles = shading->getNTriangles();
    // The depth is chosen once for the whole mesh, so a mesh of many triangles gets coarser colour
    // steps in each of them.
    int startDepth = meshStartDepth(nTriangles, 0);
    double x0, y0, x1, y1, x2, y2;
    double values0[gfxColorMaxComps], values1[gfxColorMaxComps], values2[gfxColorMaxComps];
    int counter = 0;
    for (int i = 0; i < nTriangles; ++i) {
        if (shadingAbortCheck(&counter, meshAbortLimit)) {
            return;
        }
        shading->getTriangle(i, &x0, &y0, values0, &x1, &y1, values1, &x2, &y2, values2);
        gouraudFillTriangle(x0, y0, values0, x1, y1, values1, x2, y2, values2, shading, startDepth);
    }
}

// Whether the user-space vector (dx, dy) is shorter than size in device
// space in both directions.
static int isSmallInDevice(const double *ctm, double dx, double dy, double size) {
    // The translation is left out because a difference of two points is measured. Both device
    // components must be under size.
    return fabs(ctm[0] * dx + ctm[2] * dy) < size && fabs(ctm[1] * dx + ctm[3] * dy) < size;
}

// Splits a triangle at its edge midpoints until it is uniform, small or at the depth limit. The
// vertex values are averaged, not the colours, so with functions the parameter is interpolated and
// each new vertex gets its true colour.
void Gfx::gouraudFillTriangle(double x0, double y0, double *values0, double x1, double y1,
                              double *values1, double x2, double y2, double *values2,
                              GfxGouraudTriangleShading *shading, int depth) {
    int nComps = shadingComps(shading);
    // The colour leaves components past the shading's own untouched.
    GfxColor c0 = {}, c1 = {}, c2 = {};
    shading->getColor(values0, &c0);
    shading->getColor(values1, &c1);
    shading->getColor(values2, &c2);
    int uniform = colorsMatch(&c0, &c1, nComps) && colorsMatch(&c1, &c2, nComps);
    double *ctm = state->getCTM();
    int small = isSmallInDevice(ctm, x1 - x0, y1 - y0, gouraudSmallSize) &&
                isSmallInDevice(ctm, x2 - x1, y2 - y1, gouraudSmallSize) &&
                isSmallInDevice(ctm, x0 - x2, y0 - y2, gouraudSmallSize);

    if (uniform || depth >= gfxShadingMaxDepth || small) {
        state->moveTo(x0, y0);
        state->lineTo(x1, y1);
        state->lineTo(x2, y2);
        state->closePath();
        // The first vertex's colour stands for the whole triangle, which is why the tests above
        // limit either the colour spread or the size.
        fillShadingPiece(&c0);
        return;
    }

    int nValues = shading->getNComps();
    if (nValues > gfxColorMaxComps) {
        nValues = gfxColorMaxComps;
    }
    double m01[gfxColorMaxComps], m12[gfxColorMaxComps], m20[gfxColorMaxComps];
    for (int i = 0; i < nValues; ++i) {
        m01[i] = (values0[i] + values1[i]) * 0.5;
        m12[i] = (values1[i] + values2[i]) * 0.5;
        m20[i] = (values2[i] + values0[i]) * 0.5;
    }
    double x01 = (x0 + x1) * 0.5, y01 = (y0 + y1) * 0.5;
    double x12 = (x1 + x2) * 0.5, y12 = (y1 + y2) * 0.5;
    double x20 = (x2 + x0) * 0.5, y20 = (y2 + y0) * 0.5;
    // Three children keep one original corner each and the third call paints the middle triangle
    // made of the midpoints. Together they cover the parent exactly.
    gouraudFillTriangle(x0, y0, values0, x01, y01, m01, x20, y20, m20, shading, depth + 1);
    gouraudFillTriangle(x01, y01, m01, x1, y1, values1, x12, y12, m12, shading, depth + 1);
    gouraudFillTriangle(x01, y01, m01, x12, y12, m12, x20, y20, m20, shading, depth + 1);
    gouraudFillTriangle(x20, y20, m20, x12, y12, m12, x2, y2, values2, shading, depth + 1);
}

//------------------------------------------------------------------------
// patch-mesh shadings
//------------------------------------------------------------------------

void Gfx::doPatchMeshShFill(GfxPatchMeshShading *shading) {
    int nPatches = shading->getNPatches();
    if (nPatches < 1) {
        return;
    }
    // Many patches are subdivided less deeply.
    int minDepth = nPatches <= 16 ? 0 : nPatches <= 64 ? 1 : nPatches <= 128 ? 2 : 3;
    // Patches split into four like triangles, so the same piece count applies, but a mesh over 16
    // patches gives up at least one level even when the limit would allow it.
    int startDepth = meshStartDepth(nPatches, minDepth);
    GfxPatch patch;
    int counter = 0;
    for (int i = 0; i < nPatches; ++i) {
        if (shadingAbortCheck(&counter, meshAbortLimit)) {
            return;
        }
        shading->getPatch(i, &patch);
        fillPatch(&patch, shading, startDepth);
    }
}

namespace {

// De Casteljau halving of one cubic: the four control points p[0..3] (at
// stride apart) become lo[0..3] and hi[0..3].
void halveCubic(const double *p, int stride, double *lo, double *hi, int outStride) {
    double p0 = p[0], p1 = p[stride], p2 = p[2 * stride], p3 = p[3 * stride];
    double a = (p0 + p1) * 0.5, b = (p1 + p2) * 0.5, c = (p2 + p3) * 0.5;
    double ab = (a + b) * 0.5, bc = (b + c) * 0.5;
    double mid = (ab + bc) * 0.5;
    lo[0] = p0, lo[outStride] = a, lo[2 * outStride] = ab, lo[3 * outStride] = mid;
    hi[0] = mid, hi[outStride] = bc, hi[2 * outStride] = c, hi[3 * outStride] = p3;
}

// One coordinate grid (x or y) split into its four quarters, indexed
// [iHigh][jHigh].
void splitPatchGrid(const double (*grid)[4], double (*quarters[2][2])[4]) {
    // Rows first (along j), then the columns of the halves (along i).
    double rows[2][4][4];
    for (int i = 0; i < 4; ++i) {
        halveCubic(grid[i], 1, rows[0][i], rows[1][i], 1);
    }
    for (int jh = 0; jh < 2; ++jh) {
        for (int j = 0; j < 4; ++j) {
            // The first index of quarters is the half along i, which only this second pass
            // creates; jh is the half along j made by the row pass.
            halveCubic(&rows[jh][0][j], 4, &quarters[0][jh][0][j], &quarters[1][jh][0][j], 4);
        }
    }
}

}  // namespace

// Paints the patch flat if its corners match, it is small in device space or the depth limit is
// reached, and otherwise splits it into four. At the limit only the first corner's colour is
// needed, so the other three are not evaluated.
void Gfx::fillPatch(GfxPatch *patch, GfxPatchMeshShading *shading, int depth) {
    int nComps = shadingComps(shading);
    GfxColor c00 = {}, c01 = {}, c10 = {}, c11 = {};
    shading->getColor(patch->color[0][0], &c00);
    int flat = depth >= gfxShadingMaxDepth;
    if (!flat) {
        shading->getColor(patch->color[0][1], &c01);
        shading->getColor(patch->color[1][0], &c10);
        shading->getColor(patch->color[1][1], &c11);
        flat = colorsMatch(&c00, &c01, nComps) && colorsMatch(&c01, &c11, nComps) &&
               colorsMatch(&c11, &c10, nComps) && colorsMatch(&c10, &c00, nComps);
    }
    if (!flat) {
        double *ctm = state->getCTM();
        double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                // Only the extent of the patch is wanted, so the translation of the matrix is
                // omitted. A Bezier surface stays within the box of its control points, which
                // makes this a bound on the real size.
                double x = ctm[0] * patch->x[i][j] + ctm[2] * patch->y[i][j];
                double y = ctm[1] * patch->x[i][j] + ctm[3] * patch->y[i][j];
                int first = i == 0 && j == 0;
                xMin = first ? x : fmin(xMin, x);
                xMax = first ? x : fmax(xMax, x);
                yMin = first ? y : fmin(yMin, y);
                yMax = first ? y : fmax(yMax, y);
            }
        }
        flat = xMax - xMin < patchSmallSize && yMax - yMin < patchSmallSize;
    }

    if (flat) {
        double(*x)[4] = patch->x, (*y)[4] = patch->y;
        // The outline follows the twelve boundary points from p00 through p03, p33 and p30 back to
        // p00. The four inner points shape only the interior and are not used here, though they do
        // influence the outlines of later splits.
        state->moveTo(x[0][0], y[0][0]);
        state->curveTo(x[0][1], y[0][1], x[0][2], y[0][2], x[0][3], y[0][3]);
        state->curveTo(x[1][3], y[1][3], x[2][3], y[2][3], x[3][3], y[3][3]);
        state->curveTo(x[3][2], y[3][2], x[3][1], y[3][1], x[3][0], y[3][0]);
        state->curveTo(x[2][0], y[2][0], x[1][0], y[1][0], x[0][0], y[0][0]);
        state->closePath();
        fillShadingPiece(&c00);
        return;
    }

    GfxPatch sub[2][2];  // [iHigh][jHigh]
    // Tables of pointers into sub, so that splitPatchGrid writes the x and y grids of the quarters
    // in place.
    double(*xq[2][2])[4] = {{sub[0][0].x, sub[0][1].x}, {sub[1][0].x, sub[1][1].x}};
    double(*yq[2][2])[4] = {{sub[0][0].y, sub[0][1].y}, {sub[1][0].y, sub[1][1].y}};
    splitPatchGrid(patch->x, xq);
    splitPatchGrid(patch->y, yq);

    int nValues = shading->getNComps();
    if (nValues > gfxColorMaxComps) {
        nValues = gfxColorMaxComps;
    }
    double(*c)[2][gfxColorMaxComps] = patch->color;
    for (int k = 0; k < nValues; ++k) {
        // Midpoints of the edges along j (i fixed) and along i (j fixed).
        double j0 = (c[0][0][k] + c[0][1][k]) * 0.5, j1 = (c[1][0][k] + c[1][1][k]) * 0.5;
        double i0 = (c[0][0][k] + c[1][0][k]) * 0.5, i1 = (c[0][1][k] + c[1][1][k]) * 0.5;
        // The mean of all four corners, which is the bilinear value at the centre. Corner values
        // 0, 2, 4 and 6 give 3.
        double centre = (i0 + i1) * 0.5;
        // clang-format off
        sub[0][0].color[0][0][k] = c[0][0][k]; sub[0][0].color[0][1][k] = j0;
        // Neighbouring quarters receive the same midpoint values along their shared edge, so
        // colours stay continuous across the split.
        sub[0][0].color[1][0][k] = i0;         sub[0][0].color[1][1][k] = centre;
        sub[1][0].color[0][0][k] = i0;         sub[1][0].color[0][1][k] = centre;
        sub[1][0].color[1][0][k] = c[1][0][k]; sub[1][0].color[1][1][k] = j1;
        sub[0][1].color[0][0][k] = j0;         sub[0][1].color[0][1][k] = c[0][1][k];
        sub[0][1].color[1][0][k] = centre;     sub[0][1].color[1][1][k] = i1;
        sub[1][1].color[0][0][k] = centre;     sub[1][1].color[0][1][k] = i1;
        sub[1][1].color[1][0][k] = j1;         sub[1][1].color[1][1][k] = c[1][1][k];
        // clang-format on
    }
    // The order matters where a patch folds over itself, because later pieces cover earlier ones:
    // the half with larger j is painted last, and within each half the quarter with larger i.
    fillPatch(&sub[0][0], shading, depth + 1);
    fillPatch(&sub[1][0], shading, depth + 1);
    fillPatch(&sub[0][1], shading, depth + 1);
    fillPatch(&sub[1][1], shading, depth + 1);
}
