/*
 * Collects the fields of an XFA form, with their names, values and display settings, into records
 * that findField returns by full name. load() joins the packets into one XML document, gathers the
 * values of the form packet, and then has scanNode walk the template recursively, building two
 * qualified names on the way down. For each field, scanField asks getFieldValue for the value,
 * which tries the datasets, the form packet and the template default in turn. The XML tree and the
 * datasets index live only during load(), so the records hold copies of whatever strings they
 * keep.
 */
#include "interactive/XFAScanner.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/GHash.h"
#include "base/GString.h"
#include "interactive/Zoox.h"
#include "pdf/Array.h"
#include "pdf/Error.h"
#include "pdf/Stream.h"

namespace {

// The template and form packets are walked recursively; the reader already
// keeps trees this shallow, the limit holds for trees built by hand too.
const int maxWalkDepth = ZxDoc::maxDepth + 1;

// 67108864 bytes, the fixed part of the limit on recorded names and values; load() adds twice the
// size of the packets.
const long long maxRecordedBytesFloor = 64 << 20;

// 0.25 mm and 5 mm in points.
const double defaultModuleWidth = 0.7086614173228346;
const double defaultModuleHeight = 14.173228346456694;

bool isBlankCharData(ZxNode *node) {
    if (!node->isCharData()) {
        return false;
    }
    GString *data = ((ZxCharData *)node)->getData();
    // Data without any characters counts as blank too, since the loop then finds nothing to object
    // to.
    for (int i = 0; i < data->getLength(); ++i) {
        char c = data->getChar(i);
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return false;
        }
    }
    return true;
}

// elem's first child that is not white space between elements: XFA written
// with indentation puts line breaks before <text> inside <value>, <items>
// and <ui>, which must not hide the element that follows.
ZxNode *firstMarkupChild(ZxNode *elem) {
    ZxNode *child = elem ? elem->getFirstChild() : nullptr;
    while (child && isBlankCharData(child)) {
        child = child->getNextChild();
    }
    return child;
}

// The text of elem's only meaningful child layout <x><y>text</y></x>: the
// character data that is the first child of elem's first child element, or
// null.
GString *firstGrandchildText(ZxNode *elem) {
    ZxNode *child = firstMarkupChild(elem);
    if (!child || !child->isElement()) {
        return nullptr;
    }
    // White space is not skipped at this level: text directly inside the child is the value
    // itself, leading blanks included.
    ZxNode *grandchild = child->getFirstChild();
    if (!grandchild || !grandchild->isCharData()) {
        return nullptr;
    }
    return ((ZxCharData *)grandchild)->getData();
}

// The character data that is elem's first child, or null.
GString *firstChildText(ZxNode *elem) {
    ZxNode *child = elem ? elem->getFirstChild() : nullptr;
    if (!child || !child->isCharData()) {
        return nullptr;
    }
    return ((ZxCharData *)child)->getData();
}

// A missing attribute gives null. The string is not the caller's to delete, so code that keeps it
// makes a copy.
GString *attrValue(ZxElement *elem, const char *name) {
    ZxAttr *attr = elem->findAttr(name);
    return attr ? attr->getValue() : nullptr;
}

bool attrIs(ZxElement *elem, const char *name, const char *value) {
    GString *s = attrValue(elem, name);
    return s && !s->cmp(value);
}

// Saturates instead of letting the cast change the value: where long has 64 bits, 3000000000
// becomes INT_MAX. Text that does not start with a number gives 0.
int clampedStrtol(const char *s) {
    long v = strtol(s, nullptr, 10);
    if (v > INT_MAX) {
        return INT_MAX;
    }
    if (v < INT_MIN) {
        return INT_MIN;
    }
    return (int)v;
}

// name[index], or parent.name[index]; the index is counted in idx (when there
// is one) under name.  A global binding always gets [0].
GString *qualifiedName(GString *parentName, GString *name, GHash *idx, bool global) {
    GString *s = parentName ? GString::format("{0:t}.{1:t}", parentName, name) : new GString(name);
    // The counter is read before it is raised, so the first item under form[0] becomes
    // form[0].item[0] and the next form[0].item[1]. A global name raises the counter as well,
    // although its own index is fixed.
    int i = idx ? idx->lookupInt(name) : 0;
    if (global) {
        s->append("[0]");
    } else {
        s->appendf("[{0:d}]", i);
    }
    if (idx) {
        idx->replace(new GString(name), i + 1);
    }
    return s;
}

//------------------------------------------------------------------------
// Data lookup
//------------------------------------------------------------------------

}  // namespace

// The child elements of data elements by type, built when an element is first
// searched, so that finding the n-th child of a type does not rescan the
// siblings before it for every field; and the work budget of all lookups.
class XFADatasetsIndex {
  public:
    ZxElement *nthChild(ZxElement *elem, const std::string &type, long n) {
        // The first search of elem sorts all its child elements by type, in document order; later
        // searches only look up the type and the position. An element without children gets an
        // empty entry and is not walked again either.
        auto found = children.find(elem);
        if (found == children.end()) {
            found = children.emplace(elem, ChildrenByType()).first;
            for (ZxNode *node = elem->getFirstChild(); node; node = node->getNextChild()) {
                if (node->isElement()) {
                    GString *t = ((ZxElement *)node)->getType();
                    found->second[std::string(t->getChars(), t->getLength())].push_back(
                        (ZxElement *)node);
                }
            }
        }
        auto ofType = found->second.find(type);
        // The index comes from a path and can be anything, so one below zero or past the last
        // child of that type simply means there is no such child.
        if (ofType == found->second.end() || n < 0 || (size_t)n >= ofType->second.size()) {
            return nullptr;
        }
        return ofType->second[n];
    }

    // False once the lookups of one scan have tried maxSteps states: a
    // hostile form of many fields over deep data cannot keep it busy.
    bool spendStep() {
        // The count is never reset during a scan. Once it is used up, every further lookup fails
        // at once and the remaining fields fall back to the form packet or the template default;
        // reported keeps the message to one.
        if (steps >= maxSteps) {
            if (!reported) {
                error(errSyntaxError, -1, "XFA form data too complex; later field values not read");
                reported = true;
            }
            return false;
        }
        ++steps;
        return true;
    }

  private:
    typedef std::unordered_map<std::string, std::vector<ZxElement *>> ChildrenByType;
    static const unsigned long maxSteps = 20000000;

    // Keyed by node address, so the index is valid only while the XML tree exists and stays
    // unchanged.
    std::unordered_map<ZxElement *, ChildrenByType> children;
    unsigned long steps = 0;
    bool reported = false;
};

namespace {

struct PathComponent {
    std::string text;
    long index;
};

// Cuts a qualified name into names and indexes: form[0].item[2] gives {form, 0} and {item, 2}. An
// empty path gives no components, and a lookup with none finds nothing.
std::vector<PathComponent> splitPath(const char *path) {
    std::vector<PathComponent> components;
    const char *p = path;
    while (*p) {
        const char *bracket = strchr(p, '[');
        // Without a bracket the whole rest is one component with index 0, dots included.
        if (!bracket) {
            components.push_back({std::string(p), 0});
            break;
        }
        components.push_back({std::string(p, bracket - p), strtol(bracket + 1, nullptr, 10)});
        // The dot is searched for from the bracket on, so a dot inside a name does not split it:
        // a.b[1] is a single component.
        const char *dot = strchr(bracket, '.');
        if (!dot) {
            break;
        }
        p = dot + 1;
    }
    return components;
}

// The search tries, at each element, the path from some component on: with
// that component matched it goes down, else (or when nothing below matched)
// it skips the component and tries the rest at the same element.  Both
// branches reach the same elements with the same rest of the path over and
// over in nested same-named groups.  The result at an element is the first
// component from the given one on that leads to a value, so a failure from
// component p on means failure from every later one: remembering the
// smallest failing component of each element tries every (element,
// component) pair at most once per lookup.
class DatasetsLookup {
  public:
    DatasetsLookup(const char *path, XFADatasetsIndex *indexA)
        : components(splitPath(path)), index(indexA) {}

    // For sub[0].city[0], an element without a sub child drops that component and tries city[0]
    // directly, so data that leaves out levels of the template is still found. Recursion goes no
    // deeper than the number of components, as each call starts at a later one.
    GString *find(ZxElement *elem, size_t pos) {
        auto known = failedFrom.find(elem);
        // Components from end on are already known to fail at this element, so the loop need not
        // try them again.
        size_t end = known == failedFrom.end() ? components.size() : known->second;
        for (size_t p = pos; p < end; ++p) {
            if (!index->spendStep()) {
                return nullptr;
            }
            ZxElement *child = index->nthChild(elem, components[p].text, components[p].index);
            if (!child) {
                continue;
            }
            // The last component has to lead to text; an element that does not begin with
            // character data counts as a miss.
            if (p + 1 == components.size()) {
                if (GString *text = firstChildText(child)) {
                    return text;
                }
            } else if (GString *found = find(child, p + 1)) {
                return found;
            }
        }
        // Everything from pos up to end has just failed and the rest had failed before, so the
        // mark can move down to pos. With pos at or past end nothing was tried, and the lower mark
        // must stay.
        if (pos < end) {
            failedFrom[elem] = pos;
        }
        return nullptr;
    }

  private:
    std::vector<PathComponent> components;
    XFADatasetsIndex *index;
    std::unordered_map<ZxElement *, size_t> failedFrom;
};

}  // namespace

//------------------------------------------------------------------------
// Field records
//------------------------------------------------------------------------

XFAFieldPictureInfo::XFAFieldPictureInfo(XFAFieldPictureSubtype subtypeA, GString *formatA)
    : subtype(subtypeA), format(formatA) {}

XFAFieldPictureInfo::~XFAFieldPictureInfo() {
    delete format;
}

// Takes ownership of both strings; the destructor deletes them.
XFAFieldBarcodeInfo::XFAFieldBarcodeInfo(GString *barcodeTypeA, double wideNarrowRatioA,
                                         double moduleWidthA, double moduleHeightA, int dataLengthA,
                                         int errorCorrectionLevelA, GString *textLocationA)
    : barcodeType(barcodeTypeA),
      wideNarrowRatio(wideNarrowRatioA),
      moduleWidth(moduleWidthA),
      moduleHeight(moduleHeightA),
      dataLength(dataLengthA),
      errorCorrectionLevel(errorCorrectionLevelA),
      textLocation(textLocationA) {}

XFAFieldBarcodeInfo::~XFAFieldBarcodeInfo() {
    delete barcodeType;
    delete textLocation;
}

// Takes ownership of all six objects. The value and the three info records may be null, which the
// deletes in the destructor accept.
XFAField::XFAField(GString *nameA, GString *fullNameA, GString *valueA,
                   XFAFieldLayoutInfo *layoutInfoA, XFAFieldPictureInfo *pictureInfoA,
                   XFAFieldBarcodeInfo *barcodeInfoA)
    : name(nameA),
      fullName(fullNameA),
      value(valueA),
      layoutInfo(layoutInfoA),
      pictureInfo(pictureInfoA),
      barcodeInfo(barcodeInfoA) {}

XFAField::~XFAField() {
    delete name;
    delete fullName;
    delete value;
    delete layoutInfo;
    delete pictureInfo;
    delete barcodeInfo;
}

//------------------------------------------------------------------------
// XFAScanner
//------------------------------------------------------------------------

XFAScanner *XFAScanner::load(Object *xfaObj) {
    GString *xfaData = readXFAStreams(xfaObj);
    if (!xfaData) {
        return nullptr;
    }
    ZxDoc *xml = ZxDoc::loadMem(xfaData->getChars(), (unsigned int)xfaData->getLength());
    // Kept in a variable because the limit below needs the size after the buffer is gone.
    long long packetBytes = xfaData->getLength();
    delete xfaData;
    if (!xml) {
        error(errSyntaxError, -1, "Invalid XML in XFA form");
        return nullptr;
    }

    XFAScanner *scanner = new XFAScanner();
    // Names grow with the depth of the template, so deep forms of many fields
    // could record far more than they hold; real forms record less than
    // their packets.
    scanner->maxRecordedBytes = maxRecordedBytesFloor + 2 * packetBytes;
    // A document without a root or a template still yields a scanner, just one without fields.
    // Null is returned only for unreadable packets or invalid XML.
    if (ZxElement *root = xml->getRoot()) {
        GHash *formValues = scanFormValues(root);
        ZxElement *dataElem = nullptr;
        if (ZxElement *datasets = root->findFirstChildElement("xfa:datasets")) {
            dataElem = datasets->findFirstChildElement("xfa:data");
        }
        if (ZxElement *tmpl = root->findFirstChildElement("template")) {
            // The index is needed for this walk alone and points into xml, so it is dropped before
            // the tree is deleted.
            scanner->datasetsIndex = new XFADatasetsIndex();
            scanner->scanNode(tmpl, nullptr, nullptr, nullptr, nullptr, nullptr, dataElem,
                              formValues, 0);
            delete scanner->datasetsIndex;
            scanner->datasetsIndex = nullptr;
        }
        GHashIter *iter;
        GString *key;
        void *val;
        // The values are strings allocated by scanFormNode and are deleted one by one before the
        // table; the fields hold their own copies.
        formValues->startIter(&iter);
        while (formValues->getNext(&iter, &key, &val)) {
            delete (GString *)val;
        }
        delete formValues;
    }
    delete xml;
    return scanner;
}

XFAScanner::XFAScanner() {
    fields = new GHash();
    datasetsIndex = nullptr;
    recordedBytes = 0;
    maxRecordedBytes = 0;
}

XFAScanner::~XFAScanner() {
    GHashIter *iter;
    GString *key;
    void *val;
    fields->startIter(&iter);
    while (fields->getNext(&iter, &key, &val)) {
        delete (XFAField *)val;
    }
    delete fields;
}

// The name has to be the full one with its indexes, such as form[0].item[2]. The record returned
// still belongs to the scanner, and null means there is no such field.
XFAField *XFAScanner::findField(GString *fieldName) {
    return (XFAField *)fields->lookup(fieldName);
}

GString *XFAScanner::readXFAStreams(Object *xfaObj) {
    auto appendStream = [](Stream *str, GString *out) {
        char buf[4096];
        str->reset();
        int n;
        while ((n = str->getBlock(buf, sizeof(buf))) > 0) {
            out->append(buf, n);
        }
        str->close();
    };
    if (xfaObj->isStream()) {
        GString *data = new GString();
        appendStream(xfaObj->getStream(), data);
        return data;
    }
    if (!xfaObj->isArray()) {
        error(errSyntaxError, -1, "XFA object is wrong type");
        return nullptr;
    }
    GString *data = new GString();
    Array *packets = xfaObj->getArray();
    // The array alternates packet names and streams, so the streams sit at the odd indexes. They
    // are joined in order, because only together do the packets form one XML document.
    for (int i = 1; i < packets->getLength(); i += 2) {
        Object obj;
        // One entry of another type rejects the whole form: the data joined so far is dropped and
        // load() returns null.
        if (!packets->get(i, &obj, 0)->isStream()) {
            error(errSyntaxError, -1, "XFA array element is wrong type");
            obj.free();
            delete data;
            return nullptr;
        }
        appendStream(obj.getStream(), data);
        obj.free();
    }
    return data;
}

GHash *XFAScanner::scanFormValues(ZxElement *xmlRoot) {
    GHash *formValues = new GHash(1);
    // Without a form packet the table stays empty but is never null, so getFieldValue can search
    // it unconditionally.
    if (ZxElement *form = xmlRoot->findFirstChildElement("form")) {
        scanFormNode(form, nullptr, formValues, 0);
    }
    return formValues;
}

// Walks the subforms and fields of the form packet and stores the text of each value element under
// the full name of the element that holds it. At the top fullName is null, so a value directly
// inside the form element is passed over.
void XFAScanner::scanFormNode(ZxElement *elem, GString *fullName, GHash *formValues, int depth) {
    if (depth > maxWalkDepth) {
        return;
    }
    GHash *fullNameIdx = new GHash(1);
    for (ZxNode *node = elem->getFirstChild(); node; node = node->getNextChild()) {
        if (node->isElement("value") && fullName) {
            if (GString *text = firstGrandchildText(node)) {
                formValues->add(new GString(fullName), new GString(text));
            }
            continue;
        }
        if (!node->isElement("subform") && !node->isElement("field")) {
            continue;
        }
        ZxElement *child = (ZxElement *)node;
        if (GString *childName = attrValue(child, "name")) {
            // The name is only lent to the recursive call, and the table gets copies as keys, so
            // it can be deleted right after.
            GString *childFullName = qualifiedName(fullName, childName, fullNameIdx, false);
            scanFormNode(child, childFullName, formValues, depth + 1);
            delete childFullName;
        } else if (child->isElement("subform")) {
            // An unnamed subform adds no level to the name. An unnamed field has nothing to be
            // stored under and is skipped.
            scanFormNode(child, fullName, formValues, depth + 1);
        }
    }
    delete fullNameIdx;
}

// Visits one template node and builds two names for it. The plain name leaves out areas and
// containers bound to none and serves to search the datasets; the full name keeps them and becomes
// the key of the record. The pointers passed in are borrowed, and a call frees just what it
// created itself.
void XFAScanner::scanNode(ZxElement *elem, GString *parentName, GString *parentFullName,
                          GHash *nameIdx, GHash *fullNameIdx, GString *exclGroupName,
                          ZxElement *dataElem, GHash *formValues, int depth) {
    if (depth > maxWalkDepth) {
        return;
    }
    GString *nodeName = getNodeName(elem);
    GString *nodeFullName = getNodeFullName(elem);

    // Unnamed containers count their children in the parent's scope; an area
    // is named for full names but still counts in its parent's scope.
    GHash *childNameIdx = (!nameIdx || nodeName) ? new GHash(1) : nameIdx;
    // Given a field f in sub[0] followed by an area A that holds another f, the shared counters
    // give sub[0].f[0] and sub[0].A[0].f[1].
    GHash *childFullNameIdx =
        (fullNameIdx && (!nodeFullName || elem->isElement("area"))) ? fullNameIdx : new GHash(1);

    GString *name = parentName;
    if (nodeName) {
        name = qualifiedName(parentName, nodeName, nameIdx, nodeIsBindGlobal(elem));
    }
    GString *fullName = parentFullName;
    if (nodeFullName) {
        fullName = qualifiedName(parentFullName, nodeFullName, fullNameIdx, false);
    }

    // Recursion ends at a field: what lies inside it is read by the getField helpers, not visited
    // as nodes.
    if (elem->isElement("field")) {
        if (name && fullName) {
            scanField(elem, name, fullName, exclGroupName, dataElem, formValues);
        }
    } else {
        // Only the direct children of an exclusion group receive its name; a container in between
        // resets it to null.
        GString *childExclGroupName = elem->isElement("exclGroup") ? name : nullptr;
        for (ZxNode *node = elem->getFirstChild(); node; node = node->getNextChild()) {
            if (node->isElement()) {
                scanNode((ZxElement *)node, name, fullName, childNameIdx, childFullNameIdx,
                         childExclGroupName, dataElem, formValues, depth + 1);
            }
        }
    }

    // A pointer that differs from the one passed in was created by this call. An equal one belongs
    // to a caller that still counts or names further siblings with it, so it must survive.
    if (childNameIdx != nameIdx) {
        delete childNameIdx;
    }
    if (childFullNameIdx != fullNameIdx) {
        delete childFullNameIdx;
    }
    if (name != parentName) {
        delete name;
    }
    if (fullName != parentFullName) {
        delete fullName;
    }
    delete nodeName;
    delete nodeFullName;
}

void XFAScanner::scanField(ZxElement *elem, GString *name, GString *fullName,
                           GString *exclGroupName, ZxElement *dataElem, GHash *formValues) {
    // The field that crosses the limit is still recorded and gives the message; those after it
    // stop here silently, before any lookup is spent on them.
    if (recordedBytes > maxRecordedBytes) {
        return;
    }
    GString *value = getFieldValue(elem, name, fullName, exclGroupName, dataElem, formValues);
    recordedBytes += name->getLength() + fullName->getLength() + (value ? value->getLength() : 0);
    if (recordedBytes > maxRecordedBytes) {
        error(errSyntaxError, -1, "XFA form too large; later fields not recorded");
    }
    // The names are copied because scanNode deletes its own, while value is already a fresh string
    // and passes to the record.
    XFAField *field =
        new XFAField(new GString(name), new GString(fullName), value, getFieldLayoutInfo(elem),
                     getFieldPictureInfo(elem), getFieldBarcodeInfo(elem));
    // The key is the record's own full name, so a record has to stay alive for as long as the
    // table is searched.
    fields->add(field->getFullName(), field);
}

GString *XFAScanner::getNodeName(ZxElement *elem) {
    if (elem->isElement("template") || elem->isElement("area") || elem->isElement("draw")) {
        return nullptr;
    }
    // A container bound to none drops out of the data name, and its children are searched under
    // the parent's. A field keeps its name even then.
    if (!elem->isElement("field") && nodeIsBindNone(elem)) {
        return nullptr;
    }
    GString *name = attrValue(elem, "name");
    return name ? new GString(name) : nullptr;
}

GString *XFAScanner::getNodeFullName(ZxElement *elem) {
    if (elem->isElement("template") || elem->isElement("draw")) {
        return nullptr;
    }
    GString *name = attrValue(elem, "name");
    return name ? new GString(name) : nullptr;
}

// Without a bind child or a match attribute the answer is false, and the node is numbered like its
// siblings.
bool XFAScanner::nodeIsBindGlobal(ZxElement *elem) {
    ZxElement *bind = elem->findFirstChildElement("bind");
    return bind && attrIs(bind, "match", "global");
}

bool XFAScanner::nodeIsBindNone(ZxElement *elem) {
    ZxElement *bind = elem->findFirstChildElement("bind");
    return bind && attrIs(bind, "match", "none");
}

// The first source that has a value wins: data under the field's name, data under the exclusion
// group's name, the form packet, then the template's own value. Until the end val points to a
// string owned elsewhere, so the result is a new string that the caller must delete, or null when
// no source has one.
GString *XFAScanner::getFieldValue(ZxElement *elem, GString *name, GString *fullName,
                                   GString *exclGroupName, ZxElement *dataElem, GHash *formValues) {
    GString *val = nullptr;
    if (dataElem) {
        val = getDatasetsValue(name->getChars(), dataElem);
        // A group can keep its choice as one value under the group's name; the comparison with the
        // on value below then tells whether this button is the chosen one.
        if (!val && exclGroupName) {
            val = getDatasetsValue(exclGroupName->getChars(), dataElem);
        }
    }
    if (!val) {
        // This table is keyed by full name, unlike the datasets, which are searched by the plain
        // name.
        val = (GString *)formValues->lookup(fullName);
    }
    if (!val) {
        val = firstGrandchildText(elem->findFirstChildElement("value"));
    }
    if (!val) {
        return nullptr;
    }
    ZxElement *ui = elem->findFirstChildElement("ui");
    ZxNode *widget = firstMarkupChild(ui);
    if (widget && widget->isElement("checkButton")) {
        // The first text in items is the on value: if it is 2, a value of 2 gives On and anything
        // else Off. A check button without such text keeps its raw value.
        if (GString *onValue = firstGrandchildText(elem->findFirstChildElement("items"))) {
            return new GString(val->cmp(onValue) ? "Off" : "On");
        }
    }
    return new GString(val);
}

GString *XFAScanner::getDatasetsValue(const char *partName, ZxElement *elem) {
    if (!elem) {
        return nullptr;
    }
    // Remembered failures hold for one path only, so each path gets a new lookup, while the index
    // and its step budget are shared. The index exists only during the template walk in load(), so
    // this must not be called later.
    DatasetsLookup lookup(partName, datasetsIndex);
    return lookup.find(elem, 0);
}

XFAFieldLayoutInfo *XFAScanner::getFieldLayoutInfo(ZxElement *elem) {
    ZxElement *para = elem->findFirstChildElement("para");
    if (!para) {
        return nullptr;
    }
    // Missing or other alignment values mean left and top. This differs from a field without para,
    // which gets no layout record at all.
    XFAFieldLayoutHAlign hAlign = hAlignLeft;
    if (attrIs(para, "hAlign", "center")) {
        hAlign = hAlignCenter;
    } else if (attrIs(para, "hAlign", "right")) {
        hAlign = hAlignRight;
    }
    XFAFieldLayoutVAlign vAlign = vAlignTop;
    if (attrIs(para, "vAlign", "middle")) {
        vAlign = vAlignMiddle;
    } else if (attrIs(para, "vAlign", "bottom")) {
        vAlign = vAlignBottom;
    }
    return new XFAFieldLayoutInfo(hAlign, vAlign);
}

XFAFieldPictureInfo *XFAScanner::getFieldPictureInfo(ZxElement *elem) {
    ZxElement *ui = elem->findFirstChildElement("ui");
    if (!ui) {
        return nullptr;
    }
    XFAFieldPictureSubtype subtype;
    // Tested in this order, so the first edit type present decides. Any other widget, such as a
    // check button, has no picture record.
    if (ui->findFirstChildElement("dateTimeEdit")) {
        subtype = pictureDateTime;
    } else if (ui->findFirstChildElement("numericEdit")) {
        subtype = pictureNumeric;
    } else if (ui->findFirstChildElement("textEdit")) {
        subtype = pictureText;
    } else {
        return nullptr;
    }
    ZxElement *format = elem->findFirstChildElement("format");
    ZxElement *picture = format ? format->findFirstChildElement("picture") : nullptr;
    GString *text = firstChildText(picture);
    // picture may be null here, and firstChildText passes that on, so a field with an edit widget
    // but no format text gets no record.
    return text ? new XFAFieldPictureInfo(subtype, new GString(text)) : nullptr;
}

XFAFieldBarcodeInfo *XFAScanner::getFieldBarcodeInfo(ZxElement *elem) {
    ZxElement *ui = elem->findFirstChildElement("ui");
    ZxElement *barcode = ui ? ui->findFirstChildElement("barcode") : nullptr;
    // The type is required: a barcode element without it is treated like no barcode, while the
    // attributes below have defaults.
    GString *type = barcode ? attrValue(barcode, "type") : nullptr;
    if (!type) {
        return nullptr;
    }
    double wideNarrowRatio = 3;
    if (GString *s = attrValue(barcode, "wideNarrowRatio")) {
        const char *colon = strchr(s->getChars(), ':');
        // strtod stops at the colon, so 5:2 is read as 5 and then divided by 2, giving 2.5. A
        // plain 3 stays 3, and a zero after the colon skips the division.
        wideNarrowRatio = strtod(s->getChars(), nullptr);
        if (colon) {
            double narrow = strtod(colon + 1, nullptr);
            if (narrow != 0) {
                wideNarrowRatio /= narrow;
            }
        }
    }
    double moduleWidth = getMeasurement(barcode->findAttr("moduleWidth"), defaultModuleWidth);
    double moduleHeight = getMeasurement(barcode->findAttr("moduleHeight"), defaultModuleHeight);
    GString *s = attrValue(barcode, "dataLength");
    // A missing attribute gives 0, the same as text without a number.
    int dataLength = s ? clampedStrtol(s->getChars()) : 0;
    s = attrValue(barcode, "errorCorrectionLevel");
    int errorCorrectionLevel = s ? clampedStrtol(s->getChars()) : 0;
    s = attrValue(barcode, "textLocation");
    GString *textLocation = s ? new GString(s) : new GString("below");
    return new XFAFieldBarcodeInfo(new GString(type), wideNarrowRatio, moduleWidth, moduleHeight,
                                   dataLength, errorCorrectionLevel, textLocation);
}

double XFAScanner::getMeasurement(ZxAttr *attr, double defaultVal) {
    return attr ? getMeasurement(attr->getValue()) : defaultVal;
}

// Converts a length to points. Only a point is accepted as decimal separator, whatever the locale,
// and text without digits counts as zero.
double XFAScanner::getMeasurement(GString *s) {
    const char *p = s->getChars();
    int n = s->getLength();
    int i = 0;
    if (n == 0) {
        return 0;
    }
    bool neg = false;
    if (p[0] == '+' || p[0] == '-') {
        neg = p[0] == '-';
        // A sign with nothing after it gives 0.
        if (++i >= n) {
            return 0;
        }
    }
    double val = 0;
    for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
        val = val * 10 + (p[i] - '0');
    }
    if (i < n && p[i] == '.') {
        // mul is the weight of the next decimal: .25 adds 2 * 0.1 and then 5 * 0.01.
        double mul = 0.1;
        for (++i; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
            val += mul * (p[i] - '0');
            mul *= 0.1;
        }
    }
    if (neg) {
        val = -val;
    }
    // Both letters of the unit must lie within the string. The factors follow from 72 points to
    // the inch: 72 / 2.54 for cm and a tenth of that for mm, so 10mm is about 28.35.
    if (i + 2 <= n) {
        if (p[i] == 'c' && p[i + 1] == 'm') {
            return val * 28.346456692913385;
        }
        if (p[i] == 'm' && p[i + 1] == 'm') {
            return val * 2.834645669291339;
        }
        if (p[i] == 'p' && p[i + 1] == 't') {
            return val;
        }
    }
    // A number with no unit, or with one not matched above, counts as inches: 0.5in gives 36 and a
    // plain 2 gives 144.
    return val * 72;
}
