#include "interactive/Link.h"

#include "base/GString.h"
#include "base/gmem.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"

//------------------------------------------------------------------------
// LinkDest
//------------------------------------------------------------------------

namespace {

struct DestTypeName {
    const char *name;
    LinkDestType type;
};

// clang-format off
const DestTypeName destTypeNames[] = {
    {"XYZ",   destTypeXYZ},
    {"Fit",   destTypeFit},
    {"FitH",  destTypeFitH},
    {"FitV",  destTypeFitV},
    {"FitR",  destTypeFitR},
    {"FitB",  destTypeFitB},
    {"FitBH", destTypeFitBH},
    {"FitBV", destTypeFitBV},
};
// clang-format on

int lookupDestType(Object *obj, LinkDestType *type) {
    if (!obj->isName()) {
        return false;
    }
    for (const DestTypeName &d : destTypeNames) {
        if (obj->isName(d.name)) {
            *type = d.type;
            return true;
        }
    }
    return false;
}

void reportTooShort() {
    error(errSyntaxWarning, -1, "Annotation destination array is too short");
}

void reportBadPosition() {
    error(errSyntaxWarning, -1, "Bad annotation destination position");
}

}  // namespace

LinkDest::LinkDest(Array *a) {
    destType = destTypeXYZ;
    pageByRef = false;
    pageObjRef.num = pageObjRef.gen = 0;
    left = bottom = right = top = zoom = 0;
    leftGiven = topGiven = zoomGiven = false;
    ok = false;

    if (a->getLength() < 2) {
        reportTooShort();
        return;
    }

    Object obj;
    a->getNF(0, &obj);
    if (obj.isInteger()) {
        // A page index past INT_MAX - 1 cannot name a page; keep it out of
        // range instead of letting the +1 overflow.
        int idx = obj.getInteger();
        pageNumber = idx < 0x7fffffff ? idx + 1 : 0x7fffffff;
        pageByRef = false;
    } else if (obj.isRef()) {
        pageObjRef = obj.getRef();
        pageByRef = true;
    } else {
        obj.free();
        error(errSyntaxWarning, -1, "Bad annotation destination");
        return;
    }
    obj.free();

    a->get(1, &obj, 0);
    int known = lookupDestType(&obj, &destType);
    obj.free();
    if (!known) {
        error(errSyntaxWarning, -1, "Unknown annotation destination type");
        return;
    }

    switch (destType) {
        case destTypeXYZ:
            parseXYZ(a);
            return;
        case destTypeFit:
        case destTypeFitB:
            ok = true;
            return;
        case destTypeFitH:
        case destTypeFitBH:
        case destTypeFitV:
        case destTypeFitBV: {
            if (a->getLength() < 3) {
                reportTooShort();
                return;
            }
            int horizontal = destType == destTypeFitH || destType == destTypeFitBH;
            double *value = horizontal ? &top : &left;
            int *given = horizontal ? &topGiven : &leftGiven;
            int r = readPosition(a, 2, value);
            if (r < 0) {
                reportBadPosition();
                destType = destTypeFit;
            } else {
                *given = r;
            }
            ok = true;
            return;
        }
        case destTypeFitR: {
            if (a->getLength() < 6) {
                reportTooShort();
                return;
            }
            double *values[4] = {&left, &bottom, &right, &top};
            for (int i = 0; i < 4; ++i) {
                a->get(2 + i, &obj, 0);
                if (obj.isNumber()) {
                    *values[i] = obj.getNumber();
                } else {
                    reportBadPosition();
                    destType = destTypeFit;
                }
                obj.free();
            }
            ok = true;
            return;
        }
    }
}

// 1 when element i is a number (stored in *value), 0 when it is absent or
// null, -1 for anything else.
int LinkDest::readPosition(Array *a, int i, double *value) {
    if (i >= a->getLength()) {
        return 0;
    }
    Object obj;
    a->get(i, &obj, 0);
    int r;
    if (obj.isNull()) {
        r = 0;
    } else if (obj.isNumber()) {
        *value = obj.getNumber();
        r = 1;
    } else {
        r = -1;
    }
    obj.free();
    return r;
}

void LinkDest::parseXYZ(Array *a) {
    double *values[3] = {&left, &top, &zoom};
    int *givens[3] = {&leftGiven, &topGiven, &zoomGiven};
    for (int i = 0; i < 3; ++i) {
        int r = readPosition(a, 2 + i, values[i]);
        if (r < 0) {
            reportBadPosition();
            return;
        }
        *givens[i] = r;
    }
    ok = true;
}

LinkDest::LinkDest(LinkDest *dest) {
    destType = dest->destType;
    pageByRef = dest->pageByRef;
    if (pageByRef) {
        pageObjRef = dest->pageObjRef;
    } else {
        pageNumber = dest->pageNumber;
    }
    left = dest->left;
    bottom = dest->bottom;
    right = dest->right;
    top = dest->top;
    zoom = dest->zoom;
    leftGiven = dest->leftGiven;
    topGiven = dest->topGiven;
    zoomGiven = dest->zoomGiven;
    ok = true;
}

//------------------------------------------------------------------------
// LinkAction
//------------------------------------------------------------------------

LinkAction *LinkAction::parseDest(Object *obj) {
    LinkGoTo *action = new LinkGoTo(obj);
    if (!action->isOk()) {
        delete action;
        return nullptr;
    }
    return action;
}

LinkAction *LinkAction::parseAction(Object *obj, GString * /*baseURI*/) {
    Object s;
    if (!obj->isDict() || !obj->getDict()->lookup("S", &s, 0)->isName()) {
        if (obj->isDict()) {
            s.free();
        }
        error(errSyntaxWarning, -1, "Bad annotation action");
        return nullptr;
    }
    LinkAction *action = nullptr;
    if (s.isName("GoTo")) {
        Object d;
        obj->getDict()->lookup("D", &d, 0);
        action = new LinkGoTo(&d);
        d.free();
    }
    // The other action kinds are not built yet; they give no action.
    s.free();
    if (action && !action->isOk()) {
        delete action;
        action = nullptr;
    }
    return action;
}

//------------------------------------------------------------------------
// LinkGoTo
//------------------------------------------------------------------------

LinkGoTo::LinkGoTo(Object *destObj) {
    dest = nullptr;
    namedDest = nullptr;
    if (destObj->isName()) {
        namedDest = new GString(destObj->getName());
    } else if (destObj->isString()) {
        namedDest = new GString(destObj->getString());
    } else if (destObj->isArray()) {
        dest = new LinkDest(destObj->getArray());
        if (!dest->isOk()) {
            delete dest;
            dest = nullptr;
        }
    } else {
        error(errSyntaxWarning, -1, "Illegal annotation destination");
    }
}

LinkGoTo::~LinkGoTo() {
    delete dest;
    delete namedDest;
}

//------------------------------------------------------------------------
// Link
//------------------------------------------------------------------------

Link::Link(Dict *dict, GString *baseURI) {
    action = nullptr;
    ok = false;
    xMin = yMin = xMax = yMax = 0;

    Object rect;
    if (!dict->lookup("Rect", &rect, 0)->isArray()) {
        rect.free();
        error(errSyntaxError, -1, "Annotation rectangle is wrong type");
        return;
    }
    double v[4];
    for (int i = 0; i < 4; ++i) {
        Object num;
        if (!rect.getArray()->get(i, &num, 0)->isNumber()) {
            num.free();
            rect.free();
            error(errSyntaxError, -1, "Bad annotation rectangle");
            return;
        }
        v[i] = num.getNumber();
        num.free();
    }
    rect.free();
    xMin = v[0] < v[2] ? v[0] : v[2];
    xMax = v[0] < v[2] ? v[2] : v[0];
    yMin = v[1] < v[3] ? v[1] : v[3];
    yMax = v[1] < v[3] ? v[3] : v[1];

    Object obj;
    if (!dict->lookup("Dest", &obj, 0)->isNull()) {
        action = LinkAction::parseDest(&obj);
    } else {
        obj.free();
        if (dict->lookup("A", &obj, 0)->isDict()) {
            action = LinkAction::parseAction(&obj, baseURI);
        }
    }
    obj.free();
    ok = action != nullptr;
}

Link::~Link() {
    delete action;
}

//------------------------------------------------------------------------
// Links
//------------------------------------------------------------------------

Links::Links(Object *annots, GString *baseURI) {
    links = nullptr;
    size = 0;
    numLinks = 0;
    if (!annots->isArray()) {
        return;
    }
    Array *a = annots->getArray();
    for (int i = 0; i < a->getLength(); ++i) {
        Object annot;
        if (!a->get(i, &annot, 0)->isDict()) {
            annot.free();
            continue;
        }
        Dict *dict = annot.getDict();
        Object subtype, ft;
        dict->lookup("Subtype", &subtype, 0);
        dict->lookup("FT", &ft, 0);
        int isLink = subtype.isName("Link") ||
                     (subtype.isName("Widget") && (ft.isName("Btn") || ft.isNull()));
        subtype.free();
        ft.free();
        if (isLink) {
            Link *link = new Link(dict, baseURI);
            if (link->isOk()) {
                append(link);
            } else {
                delete link;
            }
        }
        annot.free();
    }
}

void Links::append(Link *link) {
    if (numLinks == size) {
        size += 16;
        links = (Link **)greallocn(links, size, sizeof(Link *));
    }
    links[numLinks++] = link;
}

Links::~Links() {
    for (int i = 0; i < numLinks; ++i) {
        delete links[i];
    }
    gfree(links);
}

LinkAction *Links::find(double x, double y) {
    for (int i = numLinks - 1; i >= 0; --i) {
        if (links[i]->inRect(x, y)) {
            return links[i]->getAction();
        }
    }
    return nullptr;
}

int Links::onLink(double x, double y) {
    for (int i = 0; i < numLinks; ++i) {
        if (links[i]->inRect(x, y)) {
            return true;
        }
    }
    return false;
}
