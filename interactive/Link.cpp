/*
 * Turns the annotations of a page into link rectangles with parsed actions. Links walks the Annots
 * array and builds a Link from each suitable dictionary; Link reads the rectangle, then hands Dest
 * or A to LinkAction, which picks a subclass by the action's S name. Constructors report failure
 * through their state: they leave members null or ok false, and the code that created the object
 * tests isOk and deletes it if unusable. Strings and destinations are copied into the new objects,
 * so the Objects filled by lookups are freed as soon as they have been read.
 */
#include "interactive/Link.h"

#include <cstring>

#include "base/GString.h"
#include "base/gmem.h"
#include "pdf/Array.h"
#include "pdf/Catalog.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/Stream.h"
#include "pdf/StreamReading.h"

//------------------------------------------------------------------------
// LinkDest
//------------------------------------------------------------------------

namespace {

// Pairs the name in a destination array with its enum value; names are compared whole, so the
// order of the table does not matter.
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
    // Leaves *type untouched when the object is not a name or the name is unknown.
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

// Only reports; the caller returns with ok still false.
void reportTooShort() {
    error(errSyntaxWarning, -1, "Annotation destination array is too short");
}

// Only reports. What follows depends on the type: XYZ gives the destination up, the other types
// fall back to Fit.
void reportBadPosition() {
    error(errSyntaxWarning, -1, "Bad annotation destination position");
}

}  // namespace

// Reads page, type and operands in that order, and ok stays false until the last of them is
// accepted. For example [3 /FitH 700] gives page number 4, type FitH, top 700 and topGiven true,
// while left and zoom stay 0 and not given.
LinkDest::LinkDest(Array *a) {
    destType = destTypeXYZ;
    pageByRef = false;
    // Page reference and page number share a union; pageByRef tells which of them is in use.
    pageObjRef.num = pageObjRef.gen = 0;
    left = bottom = right = top = zoom = 0;
    leftGiven = topGiven = zoomGiven = false;
    ok = false;

    // Page and type are required in every form.
    if (a->getLength() < 2) {
        reportTooShort();
        return;
    }

    Object obj;
    // Fetched without resolving, since a page given by reference must stay a reference to be
    // recognised below.
    a->getNF(0, &obj);
    if (obj.isInteger()) {
        // A page index past INT_MAX - 1 cannot name a page; keep it out of
        // range instead of letting the +1 overflow.
        int idx = obj.getInteger();
        // The array counts pages from 0 and pageNumber from 1, so index 0 becomes 1.
        pageNumber = idx < 0x7fffffff ? idx + 1 : 0x7fffffff;
        pageByRef = false;
    } else if (obj.isRef()) {
        pageObjRef = obj.getRef();
        pageByRef = true;
    } else {
        // obj is used again for later elements, so each path frees it before going on or
        // returning.
        obj.free();
        error(errSyntaxWarning, -1, "Bad annotation destination");
        return;
    }
    obj.free();

    a->get(1, &obj, 0);
    // On success this replaces the XYZ default set above.
    int known = lookupDestType(&obj, &destType);
    obj.free();
    if (!known) {
        error(errSyntaxWarning, -1, "Unknown annotation destination type");
        return;
    }

    // Each case sets ok itself once its operands are accepted; a plain return leaves the
    // destination invalid.
    switch (destType) {
        case destTypeXYZ:
            parseXYZ(a);
            return;
        case destTypeFit:
        case destTypeFitB:
            // These two take no operands, and further elements are ignored.
            ok = true;
            return;
        case destTypeFitH:
        case destTypeFitBH:
        case destTypeFitV:
        case destTypeFitBV: {
            // The third element must exist but may be null: [0 /FitH null] is valid and leaves
            // topGiven false, while [0 /FitH] is refused.
            if (a->getLength() < 3) {
                reportTooShort();
                return;
            }
            // The horizontal types carry a top coordinate, the vertical ones a left coordinate, so
            // one piece of code serves all four through these pointers.
            int horizontal = destType == destTypeFitH || destType == destTypeFitBH;
            double *value = horizontal ? &top : &left;
            int *given = horizontal ? &topGiven : &leftGiven;
            int r = readPosition(a, 2, value);
            if (r < 0) {
                reportBadPosition();
                // The page is still known, so a bad coordinate costs only the position: [0 /FitH
                // /X] ends as a valid Fit destination.
                destType = destTypeFit;
            } else {
                *given = r;
            }
            ok = true;
            return;
        }
        case destTypeFitR: {
            // Page, type and four edges make six elements.
            if (a->getLength() < 6) {
                reportTooShort();
                return;
            }
            // In the order in which the edges stand in the array.
            double *values[4] = {&left, &bottom, &right, &top};
            for (int i = 0; i < 4; ++i) {
                a->get(2 + i, &obj, 0);
                if (obj.isNumber()) {
                    *values[i] = obj.getNumber();
                } else {
                    // Null counts as bad here, unlike in readPosition, because a rectangle needs
                    // all four edges. The loop runs on, so each bad element is reported and the
                    // remaining numbers are still stored.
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
    // A missing operand is not an error here; callers that require one check the length first.
    if (i >= a->getLength()) {
        return 0;
    }
    Object obj;
    a->get(i, &obj, 0);
    int r;
    // Null means that the viewer keeps its current value, so *value is left alone.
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

// Operands may be missing from the end: [0 /XYZ 100] gives left 100 as given, top and zoom as not
// given. The parallel arrays tie each operand to its value and its flag.
void LinkDest::parseXYZ(Array *a) {
    double *values[3] = {&left, &top, &zoom};
    int *givens[3] = {&leftGiven, &topGiven, &zoomGiven};
    for (int i = 0; i < 3; ++i) {
        int r = readPosition(a, 2 + i, values[i]);
        if (r < 0) {
            reportBadPosition();
            // Leaving before ok is set rejects the whole destination; there is no fallback to Fit
            // here.
            return;
        }
        *givens[i] = r;
    }
    ok = true;
}

// Makes an independent copy. ok is set rather than copied, so dest must be a valid destination.
LinkDest::LinkDest(LinkDest *dest) {
    destType = dest->destType;
    pageByRef = dest->pageByRef;
    // Only the union member in use is copied.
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

namespace {

// A destination object: a name or a string names a destination, an array is
// an explicit one.
void parseDestObject(Object *obj, LinkDest **dest, GString **namedDest) {
    *dest = nullptr;
    *namedDest = nullptr;
    // At most one of the two outputs is set, and both stay null on failure. Both are written
    // before anything else, so callers need not initialise them. What is stored there belongs to
    // the caller.
    if (obj->isName()) {
        *namedDest = new GString(obj->getName());
    } else if (obj->isString()) {
        *namedDest = new GString(obj->getString());
    } else if (obj->isArray()) {
        *dest = new LinkDest(obj->getArray());
        // A failed array is turned into null here, so the actions need only test their pointers.
        if (!(*dest)->isOk()) {
            delete *dest;
            *dest = nullptr;
        }
    } else {
        error(errSyntaxWarning, -1, "Illegal annotation destination");
    }
}

// A copy of the string obj, or null when it is something else.
GString *copyStringObject(Object *obj) {
    return obj->isString() ? new GString(obj->getString()) : nullptr;
}

// Returns a new action for every name, possibly one whose isOk is false; parseAction sorts those
// out. a, b and c must live until the constructor has copied what it keeps, and those that a
// branch leaves unused are freed like the rest.
LinkAction *makeAction(Dict *dict, const char *s, GString *baseURI) {
    Object a, b, c;
    LinkAction *action;
    if (!strcmp(s, "GoTo")) {
        action = new LinkGoTo(dict->lookup("D", &a, 0));
    } else if (!strcmp(s, "GoToR")) {
        action = new LinkGoToR(dict->lookup("F", &a, 0), dict->lookup("D", &b, 0));
    } else if (!strcmp(s, "Launch")) {
        // LinkLaunch expects an Object, so the dictionary is wrapped in a temporary one.
        Object self;
        self.initDict(dict);
        action = new LinkLaunch(&self);
        self.free();
    } else if (!strcmp(s, "URI")) {
        action = new LinkURI(dict->lookup("URI", &a, 0), baseURI);
    } else if (!strcmp(s, "Named")) {
        action = new LinkNamed(dict->lookup("N", &a, 0));
    } else if (!strcmp(s, "Movie")) {
        // Annot is looked up unresolved because LinkMovie stores the reference itself, not the
        // annotation.
        action = new LinkMovie(dict->lookupNF("Annot", &a), dict->lookup("T", &b, 0));
    } else if (!strcmp(s, "JavaScript")) {
        action = new LinkJavaScript(dict->lookup("JS", &a, 0));
    } else if (!strcmp(s, "SubmitForm")) {
        action = new LinkSubmitForm(dict->lookup("F", &a, 0), dict->lookup("Fields", &b, 0),
                                    dict->lookup("Flags", &c, 0));
    } else if (!strcmp(s, "Hide")) {
        // T also stays unresolved, so a target given by reference is kept as a reference.
        action = new LinkHide(dict->lookupNF("T", &a), dict->lookup("H", &b, 0));
    } else {
        // An action with an unfamiliar name is kept under that name, so its link area still
        // exists.
        action = new LinkUnknown(s);
    }
    a.free();
    b.free();
    c.free();
    return action;
}

}  // namespace

// Used for a link's Dest entry, which holds a bare destination instead of an action dictionary.
// The caller owns the result.
LinkAction *LinkAction::parseDest(Object *obj) {
    LinkGoTo *action = new LinkGoTo(obj);
    if (!action->isOk()) {
        delete action;
        return nullptr;
    }
    return action;
}

LinkAction *LinkAction::parseAction(Object *obj, GString *baseURI) {
    Object s;
    // The lookup runs only when obj is a dictionary; otherwise s is still empty when it is freed.
    if (!obj->isDict() || !obj->getDict()->lookup("S", &s, 0)->isName()) {
        s.free();
        error(errSyntaxWarning, -1, "Bad annotation action");
        return nullptr;
    }
    // s is freed only after this call, because the name passed on belongs to it.
    LinkAction *action = makeAction(obj->getDict(), s.getName(), baseURI);
    s.free();
    // Incomplete actions end here, for example a GoToR without a file name, so callers get either
    // a usable action or null.
    if (!action->isOk()) {
        delete action;
        return nullptr;
    }
    return action;
}

// Accepts a plain string or a dictionary. In a dictionary the Unix entry wins over F, and a Unix
// entry that is not a string counts as absent. The caller owns the result.
GString *LinkAction::getFileSpecName(Object *fileSpec) {
    if (fileSpec->isString()) {
        return new GString(fileSpec->getString());
    }
    GString *name = nullptr;
    if (fileSpec->isDict()) {
        Object obj;
        name = copyStringObject(fileSpec->getDict()->lookup("Unix", &obj, 0));
        obj.free();
        if (!name) {
            name = copyStringObject(fileSpec->getDict()->lookup("F", &obj, 0));
            obj.free();
        }
    }
    // Reached with null both for a wrong type and for a dictionary without a usable name.
    if (!name) {
        error(errSyntaxWarning, -1, "Illegal file spec in link");
    }
    return name;
}

//------------------------------------------------------------------------
// LinkGoTo
//------------------------------------------------------------------------

LinkGoTo::LinkGoTo(Object *destObj) {
    // parseDestObject sets both members, so neither needs an initial value.
    parseDestObject(destObj, &dest, &namedDest);
}

LinkGoTo::~LinkGoTo() {
    delete dest;
    delete namedDest;
}

//------------------------------------------------------------------------
// LinkGoToR
//------------------------------------------------------------------------

LinkGoToR::LinkGoToR(Object *fileSpecObj, Object *destObj) {
    // The destination is parsed even when the file name is unusable, which gives the destructor a
    // defined value for each member.
    fileName = getFileSpecName(fileSpecObj);
    parseDestObject(destObj, &dest, &namedDest);
}

LinkGoToR::~LinkGoToR() {
    delete fileName;
    delete dest;
    delete namedDest;
}

//------------------------------------------------------------------------
// LinkLaunch
//------------------------------------------------------------------------

LinkLaunch::LinkLaunch(Object *actionObj) {
    // Set first because the early returns below would otherwise leave them undefined for isOk and
    // the destructor.
    fileName = nullptr;
    params = nullptr;
    Dict *dict = actionObj->getDict();
    Object obj;
    // Any F entry other than null decides the matter: if it is malformed, fileName stays null and
    // the Unix entry is not tried.
    if (!dict->lookup("F", &obj, 0)->isNull()) {
        fileName = getFileSpecName(&obj);
        obj.free();
        return;
    }
    obj.free();
    // Without F the file is named by the platform-specific Unix entry.
    if (!dict->lookup("Unix", &obj, 0)->isDict()) {
        obj.free();
        error(errSyntaxWarning, -1, "Bad launch-type link action");
        return;
    }
    Object entry;
    // entry is freed before it is filled again, and obj last because the entries are read from its
    // dictionary.
    fileName = getFileSpecName(obj.getDict()->lookup("F", &entry, 0));
    entry.free();
    // Parameters are optional: without P, or with one that is not a string, the action remains
    // valid.
    params = copyStringObject(obj.getDict()->lookup("P", &entry, 0));
    entry.free();
    obj.free();
}

LinkLaunch::~LinkLaunch() {
    delete fileName;
    delete params;
}

//------------------------------------------------------------------------
// LinkURI
//------------------------------------------------------------------------

namespace {

// The URI has a scheme when a colon comes before the first slash.
int hasScheme(GString *s) {
    // "mailto:x" has a scheme; "a/b:c" has none because the slash comes first, and neither has
    // "page.html".
    int n = s->getLength();
    for (int i = 0; i < n; ++i) {
        char c = s->getChar(i);
        if (c == ':') {
            return true;
        }
        if (c == '/') {
            return false;
        }
    }
    return false;
}

// baseURI followed by s, with one slash between them (none after a query
// mark).
GString *joinBaseURI(GString *baseURI, GString *s) {
    // baseURI must not be empty, since its last character is read. A leading slash of s is
    // dropped, so "b/dir" and "/p" give "b/dir/p", and "b?" and "/p" give "b?p".
    GString *uri = new GString(baseURI);
    char last = baseURI->getChar(baseURI->getLength() - 1);
    if (last != '/' && last != '?') {
        uri->append('/');
    }
    if (s->getLength() > 0 && s->getChar(0) == '/') {
        uri->append(s->getChars() + 1, s->getLength() - 1);
    } else {
        uri->append(s);
    }
    return uri;
}

}  // namespace

LinkURI::LinkURI(Object *uriObj, GString *baseURI) {
    uri = nullptr;
    if (!uriObj->isString()) {
        error(errSyntaxWarning, -1, "Illegal URI-type link");
        return;
    }
    GString *s = uriObj->getString();
    if (hasScheme(s)) {
        uri = new GString(s);
    } else if (s->getLength() >= 4 && !strncmp(s->getChars(), "www.", 4)) {
        // The base is not used here, as the text already starts with a host name.
        uri = new GString("http://");
        uri->append(s);
    } else if (baseURI && baseURI->getLength() > 0) {
        // Reached only with a non-empty base, as joinBaseURI requires.
        uri = joinBaseURI(baseURI, s);
    } else {
        // An empty base gives nothing to join to.
        uri = new GString(s);
    }
}

LinkURI::~LinkURI() {
    delete uri;
}

//------------------------------------------------------------------------
// LinkNamed
//------------------------------------------------------------------------

LinkNamed::LinkNamed(Object *nameObj) {
    // Anything but a name leaves null, which makes isOk false.
    name = nameObj->isName() ? new GString(nameObj->getName()) : nullptr;
}

LinkNamed::~LinkNamed() {
    delete name;
}

//------------------------------------------------------------------------
// LinkMovie
//------------------------------------------------------------------------

LinkMovie::LinkMovie(Object *annotObj, Object *titleObj) {
    // -1 marks the reference as absent; hasAnnotRef and isOk test for it.
    annotRef.num = -1;
    annotRef.gen = 0;
    title = nullptr;
    // A reference wins, and the title is then not read at all. An Annot of another type counts as
    // missing, so T gets its turn.
    if (annotObj->isRef()) {
        annotRef = annotObj->getRef();
    } else if (titleObj->isString()) {
        title = new GString(titleObj->getString());
    } else {
        // Both members keep their empty values here, so parseAction drops the action.
        error(errSyntaxError, -1, "Movie action is missing both the Annot and T keys");
    }
}

LinkMovie::~LinkMovie() {
    delete title;
}

//------------------------------------------------------------------------
// LinkJavaScript
//------------------------------------------------------------------------

namespace {

// Scripts are kept as data, never run: 256 MiB is far past any real one and
// keeps a decompression bomb in a JS entry from filling memory.
const int maxScriptSize = 256 << 20;

// The decoded bytes of a script stream; no more than maxScriptSize.
GString *readScriptStream(Stream *str) {
    int truncated;
    GString *s = readStreamToString(str, maxScriptSize, &truncated);
    // Only a message: the part read up to the limit is still returned, and the action stays valid.
    if (truncated) {
        error(errSyntaxError, -1, "JavaScript action is too large");
    }
    return s;
}

}  // namespace

// The script may be a string or a stream; both end as a string of their own, so getJS need not
// tell them apart.
LinkJavaScript::LinkJavaScript(Object *jsObj) {
    js = nullptr;
    if (jsObj->isString()) {
        js = new GString(jsObj->getString());
    } else if (jsObj->isStream()) {
        js = readScriptStream(jsObj->getStream());
    } else {
        error(errSyntaxError, -1, "JavaScript action JS key is wrong type");
    }
}

LinkJavaScript::~LinkJavaScript() {
    delete js;
}

//------------------------------------------------------------------------
// LinkSubmitForm
//------------------------------------------------------------------------

LinkSubmitForm::LinkSubmitForm(Object *urlObj, Object *fieldsObj, Object *flagsObj) {
    // The address is either a plain string or the F string of a dictionary.
    url = copyStringObject(urlObj);
    if (!url && urlObj->isDict()) {
        // A URL file specification: << /FS /URL /F (address) >>.
        Object f;
        url = copyStringObject(urlObj->getDict()->lookup("F", &f, 0));
        f.free();
    }
    // This alone makes the action invalid; wrong Fields or Flags below are reported and replaced
    // by defaults.
    if (!url) {
        error(errSyntaxError, -1, "SubmitForm action URL is wrong type");
    }

    if (fieldsObj->isArray()) {
        // Copied because the caller frees its own object after construction; the destructor frees
        // this one.
        fieldsObj->copy(&fields);
    } else {
        fields.initNull();
        // A missing Fields entry is normal and passes silently, while a wrong type is reported.
        // Both leave a null object.
        if (!fieldsObj->isNull()) {
            error(errSyntaxError, -1, "SubmitForm action Fields value is wrong type");
        }
    }

    // Stays 0 when Flags is absent or not an integer.
    flags = 0;
    if (flagsObj->isInteger()) {
        flags = flagsObj->getInteger();
    } else if (!flagsObj->isNull()) {
        error(errSyntaxError, -1, "SubmitForm action Flags value is wrong type");
    }
}

LinkSubmitForm::~LinkSubmitForm() {
    delete url;
    fields.free();
}

//------------------------------------------------------------------------
// LinkHide
//------------------------------------------------------------------------

LinkHide::LinkHide(Object *targetObj, Object *hideObj) {
    // A reference is accepted without looking at what it points to. Any other type leaves a null
    // target, which isOk reports as failure.
    if (targetObj->isString() || targetObj->isArray() || targetObj->isRef()) {
        targetObj->copy(&target);
    } else {
        target.initNull();
        error(errSyntaxError, -1, "Hide action T value is wrong type");
    }
    if (hideObj->isBoolean()) {
        hide = hideObj->getBoolean();
    } else {
        hide = false;
        error(errSyntaxError, -1, "Hide action H value is wrong type");
    }
}

LinkHide::~LinkHide() {
    target.free();
}

//------------------------------------------------------------------------
// LinkUnknown
//------------------------------------------------------------------------

LinkUnknown::LinkUnknown(const char *actionA) {
    // Never null, so this action is always ok.
    action = new GString(actionA);
}

LinkUnknown::~LinkUnknown() {
    delete action;
}

//------------------------------------------------------------------------
// Link
//------------------------------------------------------------------------

Link::Link(Dict *dict, GString *baseURI) {
    // Set before the rectangle is read, because a bad one returns early and the destructor deletes
    // action.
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
        // A single element that is not a number discards the link; both objects are freed on the
        // way out.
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
    // Rect may name any two opposite corners, while inRect needs them sorted: [200 50 100 80]
    // becomes x 100..200 and y 50..80.
    xMin = v[0] < v[2] ? v[0] : v[2];
    xMax = v[0] < v[2] ? v[2] : v[0];
    yMin = v[1] < v[3] ? v[1] : v[3];
    yMax = v[1] < v[3] ? v[3] : v[1];

    Object obj;
    // Dest takes precedence over A. If Dest is present but unusable, A is not tried and the link
    // fails.
    if (!dict->lookup("Dest", &obj, 0)->isNull()) {
        action = LinkAction::parseDest(&obj);
    } else {
        // Freed before obj takes the A entry.
        obj.free();
        if (dict->lookup("A", &obj, 0)->isDict()) {
            action = LinkAction::parseAction(&obj, baseURI);
        }
    }
    obj.free();
    // With neither a usable Dest nor a usable A the link is not ok, and Links discards it.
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
    // A page without annotations ends here with an empty list.
    if (!annots->isArray()) {
        return;
    }
    Array *a = annots->getArray();
    for (int i = 0; i < a->getLength(); ++i) {
        Object annot;
        // Elements that are not dictionaries are skipped without a message; the rest of the array
        // is still read.
        if (!a->get(i, &annot, 0)->isDict()) {
            annot.free();
            continue;
        }
        Dict *dict = annot.getDict();
        Object subtype, ft;
        dict->lookup("Subtype", &subtype, 0);
        dict->lookup("FT", &ft, 0);
        // Buttons can carry actions like links do. FT is inheritable in form fields, so a widget
        // without its own may still be a button and is let through.
        int isLink = subtype.isName("Link") ||
                     (subtype.isName("Widget") && (ft.isName("Btn") || ft.isNull()));
        subtype.free();
        ft.free();
        if (isLink) {
            Link *link = new Link(dict, baseURI);
            // append takes the link over; one that is not ok is deleted at once, so the list holds
            // only links with an action.
            if (link->isOk()) {
                append(link);
            } else {
                delete link;
            }
        }
        // Freed last because dict belongs to it.
        annot.free();
    }
}

void Links::append(Link *link) {
    // Grows in steps of 16. Both counters start at 0, so the first call makes the first
    // allocation.
    if (numLinks == size) {
        size += 16;
        links = (Link **)greallocn(links, size, sizeof(Link *));
    }
    links[numLinks++] = link;
}

Links::~Links() {
    // The links were made with new and the array by greallocn, so each is released in its own way.
    for (int i = 0; i < numLinks; ++i) {
        delete links[i];
    }
    gfree(links);
}

LinkAction *Links::find(double x, double y) {
    // Searched backwards because later annotations are drawn over earlier ones: where two overlap,
    // the upper one answers.
    for (int i = numLinks - 1; i >= 0; --i) {
        if (links[i]->inRect(x, y)) {
            return links[i]->getAction();
        }
    }
    return nullptr;
}

int Links::onLink(double x, double y) {
    // Only a hit matters here, not which link, so the direction is free.
    for (int i = 0; i < numLinks; ++i) {
        if (links[i]->inRect(x, y)) {
            return true;
        }
    }
    return false;
}
