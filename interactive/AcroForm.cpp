/*
 * Turns a PDF document's interactive form into a flat list of fields and answers queries about
 * each one's name, type, value, position, font, colour and resources. Loading runs in a fixed
 * order: page annotations are indexed by reference, the Fields tree is walked down to its terminal
 * fields, and widgets that no recorded field claims then become fields themselves. Field queries
 * work on the field's own dictionary; inheritable keys are searched up the Parent links and then
 * in the form dictionary. Results passed out through an Object are the caller's to free, while the
 * form owns its fields and the XFA scanner.
 */
#include "interactive/AcroForm.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/GList.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "fonts/GlobalParams.h"
#include "graphics/Gfx.h"
#include "interactive/Annot.h"
#include "interactive/AppearanceWriter.h"
#include "interactive/OptionalContent.h"
#include "interactive/XFAScanner.h"
#include "pdf/Array.h"
#include "pdf/Catalog.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/Lexer.h"
#include "pdf/PDFDoc.h"
#include "pdf/Page.h"
#include "pdf/TextString.h"
#include "pdf/UTF8.h"
#include "pdf/XRef.h"

// Parent chains and the Kids tree are followed this deep at most.
static const int maxFieldDepth = 50;

// The list holds untyped pointers, so T has to be the type the items were created as; otherwise
// the wrong destructor runs. The list goes as well, so the caller must not use it afterwards.
template <typename T>
static void deleteItems(GList *list) {
    for (int i = 0; i < list->getLength(); ++i) {
        delete (T *)list->get(i);
    }
    delete list;
}

// Packs a reference into one hash key, number in the high half and generation in the low half: 3 1
// becomes 0x0000000300000001. Going through uint32_t keeps a negative generation from spreading
// sign bits over the number.
static uint64_t refKey(int num, int gen) {
    return ((uint64_t)(uint32_t)num << 32) | (uint32_t)gen;
}

// The object numbers already scanned: a hash set, since object numbers in an
// xref stream may be huge while a document has few fields.
class AcroForm::Visited {
  public:
    // True when num was not seen before (it is then marked).
    bool mark(int num) { return nums.insert(num).second; }

  private:
    // Keyed by object number alone, so two references that differ only in generation count as the
    // same node here, unlike in refKey.
    std::unordered_set<int> nums;
};

//------------------------------------------------------------------------
// AcroForm
//------------------------------------------------------------------------

AcroForm::AcroForm(PDFDoc *docA, Object *acroFormObjA) {
    doc = docA;
    // The form keeps its own copy, so the caller remains responsible for acroFormObjA and may free
    // it right after construction, as loadForm does with its empty dictionary.
    acroFormObjA->copy(&acroFormObj);
    needAppearances = 0;
    annotPages = new GList();
    fields = new GList();
    xfaScanner = nullptr;
    isStaticXFA = 0;
}

AcroForm::~AcroForm() {
    acroFormObj.free();
    deleteItems<AcroFormAnnotPage>(annotPages);
    deleteItems<AcroFormField>(fields);
    delete xfaScanner;
}

// loadForm stores the new form in acroForm as soon as it exists, so an exception thrown while
// pages or fields are being read still finds the half-built form here and deletes it before
// passing on.
AcroForm *AcroForm::load(PDFDoc *docA, Catalog *catalog, Object *acroFormObjA) {
    AcroForm *acroForm = nullptr;
    try {
        return loadForm(docA, catalog, acroFormObjA, &acroForm);
    } catch (...) {
        delete acroForm;
        throw;
    }
}

// Returns null when there is nothing usable. A dictionary needs a Fields array; anything else is
// treated as an empty form whose fields can come only from page widgets.
AcroForm *AcroForm::loadForm(PDFDoc *docA, Catalog *catalog, Object *acroFormObjA,
                             AcroForm **made) {
    AcroForm *acroForm;
    if (acroFormObjA->isDict()) {
        acroForm = *made = new AcroForm(docA, acroFormObjA);
        Dict *dict = acroFormObjA->getDict();
        Object obj;
        if (globalParams && globalParams->getEnableXFA() &&
            !dict->lookup("XFA", &obj, 0)->isNull()) {
            // The scanner has to exist before any field is loaded, because AcroFormField::load
            // asks it for the matching XFA field.
            acroForm->xfaScanner = XFAScanner::load(&obj);
            if (!catalog->getNeedsRendering()) {
                acroForm->isStaticXFA = 1;
            }
        }
        obj.free();
        if (dict->lookup("NeedAppearances", &obj, 0)->isBoolean()) {
            acroForm->needAppearances = obj.getBoolean();
        }
        obj.free();

        // Must come before the field scans: scanUnreachedWidgets iterates over the records made
        // here, and page lookups depend on the index.
        acroForm->readAnnotPages(catalog);

        Object fieldsObj;
        // A missing entry gives up quietly, while an entry of another type is also reported.
        // Either way the form built so far is deleted here, since the caller gets only null.
        if (!dict->lookup("Fields", &fieldsObj, 0)->isArray()) {
            if (!fieldsObj.isNull()) {
                error(errSyntaxError, -1, "AcroForm Fields entry is wrong type");
            }
            fieldsObj.free();
            delete acroForm;
            return nullptr;
        }
        // One set serves the whole tree and the later widget pass, so a node referenced from
        // several places is scanned once and a cycle of references ends.
        Visited visited;
        for (int i = 0; i < fieldsObj.getArray()->getLength(); ++i) {
            fieldsObj.getArray()->getNF(i, &obj);
            acroForm->scanField(&obj, &visited, 0);
            obj.free();
        }
        fieldsObj.free();
        // Runs after the tree walk because it relies on widgetRefs, which addField fills; run
        // earlier, it would turn widgets of regular fields into separate fields.
        acroForm->scanUnreachedWidgets(&visited);
    } else {
        Object empty;
        empty.initDict(docA->getXRef());
        acroForm = *made = new AcroForm(docA, &empty);
        empty.free();
        acroForm->readAnnotPages(catalog);
        Visited visited;
        acroForm->scanUnreachedWidgets(&visited);
        // Without a form dictionary, a document that has no widgets either is reported as having
        // no form.
        if (acroForm->fields->getLength() == 0) {
            delete acroForm;
            return nullptr;
        }
    }
    return acroForm;
}

// Pages are counted from 1, which leaves 0 free to mean "no page" in lookupAnnotPage. Only
// indirect annotations are recorded, since a direct one has no reference to look it up by.
void AcroForm::readAnnotPages(Catalog *catalog) {
    for (int pg = 1; pg <= catalog->getNumPages(); ++pg) {
        Object annots;
        if (catalog->getPage(pg)->getAnnots(&annots)->isArray()) {
            Array *a = annots.getArray();
            for (int i = 0; i < a->getLength(); ++i) {
                Object elem;
                if (a->getNF(i, &elem)->isRef()) {
                    AcroFormAnnotPage *rec = new AcroFormAnnotPage;
                    rec->annotNum = elem.getRefNum();
                    rec->annotGen = elem.getRefGen();
                    rec->pageNum = pg;
                    annotPages->append(rec);
                    // emplace leaves an existing entry alone, so an annotation listed on pages 2
                    // and 5 is reported on page 2, although annotPages holds a record for both.
                    annotPageIndex.emplace(refKey(rec->annotNum, rec->annotGen), pg);
                }
                elem.free();
            }
        }
        annots.free();
    }
}

// The widgets the Fields tree does not reach are fields of their own.  The
// pages' indirect annotations are all in annotPages, in page and array order.
void AcroForm::scanUnreachedWidgets(Visited *visited) {
    for (int i = 0; i < annotPages->getLength(); ++i) {
        AcroFormAnnotPage *rec = (AcroFormAnnotPage *)annotPages->get(i);
        Object ref, annot, subtype;
        ref.initRef(rec->annotNum, rec->annotGen);
        // Claimed widgets are tested on every turn because scanField adds to the set as the loop
        // runs. Checking that first also avoids fetching annotations that already belong to a
        // field.
        if (!isWidgetRef(&ref) && ref.fetch(doc->getXRef(), &annot, 0)->isDict() &&
            annot.getDict()->lookup("Subtype", &subtype, 0)->isName("Widget")) {
            scanField(&ref, visited, 0);
        }
        subtype.free();
        annot.free();
    }
}

int AcroForm::isWidgetRef(Object *ref) {
    return ref->isRef() && widgetRefs.count(refKey(ref->getRefNum(), ref->getRefGen())) > 0;
}

// Direct objects are skipped: they have no reference, and the pass over unclaimed widgets deals
// only in references.
void AcroForm::addWidgetRef(Object *ref) {
    if (ref->isRef()) {
        widgetRefs.insert(refKey(ref->getRefNum(), ref->getRefGen()));
    }
}

// Records the field and its widgets: the field itself, or the kids of a
// field whose Kids are its widgets.
void AcroForm::addField(AcroFormField *field) {
    fields->append(field);
    Object ref, kids;
    addWidgetRef(field->getFieldRef(&ref));
    ref.free();
    if (field->getFieldDict()->lookup("Kids", &kids, 0)->isArray()) {
        for (int i = 0; i < kids.getArray()->getLength(); ++i) {
            // getNF keeps the kid unresolved, because the reference itself is what gets recorded.
            addWidgetRef(kids.getArray()->getNF(i, &ref));
            ref.free();
        }
    }
    kids.free();
}

// Walks down from node and records the terminal fields below it. Depths 0 to 50 are handled and
// deeper nodes are dropped, which also bounds chains of direct dictionaries that the visited set
// cannot track.
void AcroForm::scanField(Object *node, Visited *visited, int depth) {
    if (depth > maxFieldDepth) {
        return;
    }
    // The order matters, as mark has a side effect: negative numbers are rejected before they can
    // enter the set. Direct nodes pass through unmarked.
    if (node->isRef() && (node->getRefNum() < 0 || !visited->mark(node->getRefNum()))) {
        return;
    }
    Object dict;
    if (!node->fetch(doc->getXRef(), &dict, 0)->isDict()) {
        error(errSyntaxError, -1, "AcroForm field object is wrong type");
        dict.free();
        return;
    }

    // A node whose kids include a dictionary without Parent is a terminal
    // field: those kids are its widgets.
    Object kids;
    // A node without a Kids array is a field in its own right. With an array, one kid lacking
    // Parent is enough to make the node terminal; an empty array records nothing.
    bool terminal = true;
    if (dict.getDict()->lookup("Kids", &kids, 0)->isArray()) {
        terminal = false;
        Array *a = kids.getArray();
        for (int i = 0; i < a->getLength() && !terminal; ++i) {
            Object kid, parent;
            if (a->get(i, &kid, 0)->isDict() &&
                kid.getDict()->lookup("Parent", &parent, 0)->isNull()) {
                terminal = true;
            }
            parent.free();
            kid.free();
        }
        if (!terminal) {
            for (int i = 0; i < a->getLength(); ++i) {
                Object kid;
                // Kids are passed on as references, so that the next level can mark them and the
                // resulting field can remember its own reference.
                a->getNF(i, &kid);
                scanField(&kid, visited, depth + 1);
                kid.free();
            }
        }
    }
    kids.free();
    dict.free();

    if (terminal) {
        // load returns null for a node with no valid type, having reported it; the remaining
        // fields are still scanned.
        AcroFormField *field = AcroFormField::load(this, node);
        if (field) {
            addField(field);
        }
    }
}

const char *AcroForm::getType() {
    return isStaticXFA ? "static XFA" : "AcroForm";
}

int AcroForm::getNumFields() {
    return fields->getLength();
}

// The field stays owned by the form, and i must lie between 0 and getNumFields() - 1.
AcroFormField *AcroForm::getField(int i) {
    return (AcroFormField *)fields->get(i);
}

// The first field in list order wins where boxes overlap, and points on an edge count as inside.
// For a field with Kids, both page and box come from its first kid, so a point over a later widget
// does not find it here.
int AcroForm::findFieldIdx(int pg, double x, double y) {
    for (int i = 0; i < fields->getLength(); ++i) {
        AcroFormField *field = getField(i);
        double xMin, yMin, xMax, yMax;
        if (field->getPageNum() == pg) {
            field->getBBox(&xMin, &yMin, &xMax, &yMax);
            if (xMin <= x && x <= xMax && yMin <= y && y <= yMax) {
                return i;
            }
        }
    }
    return -1;
}

AcroFormField *AcroForm::findField(int pg, double x, double y) {
    int i = findFieldIdx(pg, x, y);
    return i < 0 ? nullptr : getField(i);
}

// Returns 0 for a direct object or an annotation that no page lists.
int AcroForm::lookupAnnotPage(Object *annotRef) {
    if (!annotRef->isRef()) {
        return 0;
    }
    auto it = annotPageIndex.find(refKey(annotRef->getRefNum(), annotRef->getRefGen()));
    return it == annotPageIndex.end() ? 0 : it->second;
}

//------------------------------------------------------------------------
// AcroFormField
//------------------------------------------------------------------------

// The full name without its components that begin with '#': the XFA
// names of unnamed subforms are not part of the names the scanner records.
static GString *xfaLookupName(TextString *fullName) {
    GString *utf8 = fullName->toUTF8();
    GString *out = new GString();
    int n = utf8->getLength();
    for (int i = 0; i <= n;) {
        int j = i;
        while (j < n && utf8->getChar(j) != '.') {
            ++j;
        }
        if (j > i && utf8->getChar(i) != '#') {
            if (out->getLength() > 0) {
                out->append('.');
            }
            out->append(utf8->getChars() + i, j - i);
        }
        i = j + 1;
    }
    delete utf8;
    return out;
}

// Builds a field from its dictionary, gathering the full name, type and flags along the Parent
// chain. Returns null, after reporting an error, if the object is not a dictionary or the type is
// missing or unknown.
AcroFormField *AcroFormField::load(AcroForm *acroFormA, Object *fieldRefA) {
    XRef *xref = acroFormA->getDoc()->getXRef();
    Object fieldObjA;
    if (!fieldRefA->fetch(xref, &fieldObjA, 0)->isDict()) {
        error(errSyntaxError, -1, "AcroForm field object is wrong type");
        fieldObjA.free();
        return nullptr;
    }
    Dict *dict = fieldObjA.getDict();

    TextString *name = new TextString();
    Object obj, ft;
    if (dict->lookup("T", &obj, 0)->isString()) {
        name->append(obj.getString());
    }
    obj.free();
    // Remembers whether the type is inherited, which later decides how a button without flags is
    // classified.
    int typeFromParentA = !dict->lookup("FT", &ft, 0)->isName();
    if (typeFromParentA) {
        ft.free();
    }
    // Separates a missing Ff from one that is 0: a field's own 0 must stop the search for
    // inherited flags.
    bool haveFlags = false;
    unsigned int flagsA = 0;
    if (dict->lookup("Ff", &obj, 0)->isInteger()) {
        flagsA = (unsigned int)obj.getInteger();
        haveFlags = true;
    }
    obj.free();

    Object parent;
    dict->lookup("Parent", &parent, 0);
    // Each ancestor's name goes in front, so T values "zip", "addr" and "form", read upwards, end
    // as "form.addr.zip". The nearest ancestor supplies a missing type or flags. The depth limit
    // ends the loop if the Parent links form a cycle.
    for (int depth = 0; parent.isDict() && depth < maxFieldDepth; ++depth) {
        Dict *pd = parent.getDict();
        if (pd->lookup("T", &obj, 0)->isString()) {
            // The dot is added only when something follows it, so a widget without T takes its
            // parent's name with no trailing dot.
            if (name->getLength() > 0) {
                name->insert(0, (unsigned int)'.');
            }
            name->insert(0, obj.getString());
        }
        obj.free();
        if (!ft.isName()) {
            ft.free();
            if (!pd->lookup("FT", &ft, 0)->isName()) {
                ft.free();
            }
        }
        if (!haveFlags && pd->lookup("Ff", &obj, 0)->isInteger()) {
            flagsA = (unsigned int)obj.getInteger();
            haveFlags = true;
        }
        obj.free();
        Object next;
        pd->lookup("Parent", &next, 0);
        parent.free();
        // The assignment hands the contents of next to parent, which is why next is not freed
        // separately.
        parent = next;
    }
    parent.free();

    if (!ft.isName()) {
        error(errSyntaxError, -1, "Missing type in AcroForm field");
        delete name;
        fieldObjA.free();
        return nullptr;
    }

    // Looked up before the type is chosen, because barcode information in the XFA field turns a
    // text field into a barcode field.
    XFAField *xfaFieldA = nullptr;
    if (acroFormA->getXFAScanner()) {
        GString *xfaName = xfaLookupName(name);
        xfaFieldA = acroFormA->getXFAScanner()->findField(xfaName);
        delete xfaName;
    }

    AcroFormFieldType typeA;
    if (ft.isName("Btn")) {
        // A button that inherits its type and finds no Ff on itself or its ancestors is taken as a
        // radio button. The flag is set as well, so that type and flags agree.
        if (typeFromParentA && !haveFlags) {
            typeA = fieldTypeRadioButton;
            flagsA = fieldFlagRadio;
        } else if (flagsA & fieldFlagPushbutton) {
            typeA = fieldTypePushButton;
        } else if (flagsA & fieldFlagRadio) {
            typeA = fieldTypeRadioButton;
        } else {
            typeA = fieldTypeCheckbox;
        }
    } else if (ft.isName("Tx")) {
        // The tests run from most to least specific: barcode information outranks the file select
        // flag, which outranks multiline. A field with both of those flags is therefore a file
        // select field.
        if (xfaFieldA && xfaFieldA->getBarcodeInfo()) {
            typeA = fieldTypeBarcode;
        } else if (flagsA & fieldFlagFileSelect) {
            typeA = fieldTypeFileSelect;
        } else if (flagsA & fieldFlagMultiline) {
            typeA = fieldTypeMultilineText;
        } else {
            typeA = fieldTypeText;
        }
    } else if (ft.isName("Ch")) {
        typeA = (flagsA & fieldFlagCombo) ? fieldTypeComboBox : fieldTypeListBox;
    } else if (ft.isName("Sig")) {
        typeA = fieldTypeSignature;
    } else {
        error(errSyntaxError, -1, "Invalid type in AcroForm field");
        ft.free();
        delete name;
        fieldObjA.free();
        return nullptr;
    }
    ft.free();

    AcroFormField *field = new AcroFormField(acroFormA, fieldRefA, &fieldObjA, typeA, name, flagsA,
                                             typeFromParentA, xfaFieldA);
    fieldObjA.free();
    return field;
}

// Takes ownership of fullNameA, which the destructor deletes. The two objects are copied and the
// caller still frees its own; acroForm and xfaField are borrowed pointers.
AcroFormField::AcroFormField(AcroForm *acroFormA, Object *fieldRefA, Object *fieldObjA,
                             AcroFormFieldType typeA, TextString *fullNameA, unsigned int flagsA,
                             int typeFromParentA, XFAField *xfaFieldA) {
    acroForm = acroFormA;
    fieldRefA->copy(&fieldRef);
    fieldObjA->copy(&fieldObj);
    type = typeA;
    fullName = fullNameA;
    flags = flagsA;
    typeFromParent = typeFromParentA;
    xfaField = xfaFieldA;
}

AcroFormField::~AcroFormField() {
    fieldRef.free();
    fieldObj.free();
    delete fullName;
}

// The table is indexed by the type's numeric value, so its order must follow the AcroFormFieldType
// enumeration. A value outside the table, negative ones included, gives null.
const char *AcroFormField::getType() {
    // clang-format off
    static const char *const names[] = {
        "PushButton", "RadioButton", "Checkbox", "FileSelect", "MultilineText",
        "Text", "Barcode", "ComboBox", "ListBox", "Signature"
    };
    // clang-format on
    return (unsigned)type < sizeof(names) / sizeof(names[0]) ? names[type] : nullptr;
}

// Returns a new array of code points that the caller owns; it has no terminator, so length is
// needed to read it. At least one element is allocated, even for an empty name.
unsigned int *AcroFormField::getName(int *length) {
    int n = fullName->getLength();
    unsigned int *u = (unsigned int *)gmallocn(n > 0 ? n : 1, sizeof(unsigned int));
    if (n > 0) {
        memcpy(u, fullName->getUnicode(), n * sizeof(unsigned int));
    }
    *length = n;
    return u;
}

// Byte values as code points 0..255.
static unsigned int *bytesToUnicode(GString *s, int *length) {
    int n = s->getLength();
    unsigned int *u = (unsigned int *)gmallocn(n > 0 ? n : 1, sizeof(unsigned int));
    for (int i = 0; i < n; ++i) {
        // Where char is signed, byte 0xE9 would become 0xFFFFFFE9 without the cast; with it the
        // result is 233.
        u[i] = (unsigned char)s->getChar(i);
    }
    *length = n;
    return u;
}

// Returns a new array owned by the caller, or null with length 0 when there is no usable value. An
// empty string differs from that: it gives an allocated array and length 0.
unsigned int *AcroFormField::getValue(int *length) {
    *length = 0;
    // An XFA match settles the answer: if it has no value the result is null, and V is not
    // consulted.
    if (xfaField) {
        return xfaField->getValue() ? utf8ToUnicode(xfaField->getValue(), length) : nullptr;
    }
    unsigned int *u = nullptr;
    Object v;
    fieldLookup("V", &v);
    if (v.isName()) {
        GString s(v.getName());
        u = bytesToUnicode(&s, length);
    } else if (v.isString()) {
        TextString ts(v.getString());
        int n = ts.getLength();
        u = (unsigned int *)gmallocn(n > 0 ? n : 1, sizeof(unsigned int));
        if (n > 0) {
            memcpy(u, ts.getUnicode(), n * sizeof(unsigned int));
        }
        *length = n;
    } else if (v.isDict()) {
        // A dictionary value, as signature fields have, yields its Contents bytes one for one,
        // with no text decoding.
        Object contents;
        if (v.getDict()->lookup("Contents", &contents, 0)->isString()) {
            u = bytesToUnicode(contents.getString(), length);
        }
        contents.free();
    }
    v.free();
    return u;
}

// With Kids the first kid decides, even if other widgets sit on other pages. An empty Kids array
// or a direct first kid gives 0.
int AcroFormField::getPageNum() {
    Object kids, first;
    int pg;
    if (fieldObj.getDict()->lookup("Kids", &kids, 0)->isArray()) {
        pg = kids.getArray()->getLength() > 0
                 ? acroForm->lookupAnnotPage(kids.getArray()->getNF(0, &first))
                 : 0;
        first.free();
    } else {
        pg = acroForm->lookupAnnotPage(&fieldRef);
    }
    kids.free();
    return pg;
}

// A field without Kids is its own annotation. Otherwise the first kid is fetched, and an empty
// array yields a null object, so callers must check the type.
Object *AcroFormField::getAnnotObj(Object *out) {
    Object kids;
    if (fieldObj.getDict()->lookup("Kids", &kids, 0)->isArray()) {
        if (kids.getArray()->getLength() > 0) {
            kids.getArray()->get(0, out, 0);
        } else {
            out->initNull();
        }
    } else {
        fieldObj.copy(out);
    }
    kids.free();
    return out;
}

void AcroFormField::getBBox(double *xMin, double *yMin, double *xMax, double *yMax) {
    Object annot;
    *xMin = *yMin = *xMax = *yMax = 0;
    if (getAnnotObj(&annot)->isDict()) {
        readAnnotRect(annot.getDict(), xMin, yMin, xMax, yMax);
    }
    annot.free();
}

// Inheritable like V and DA; -1 means that no integer limit was found.
int AcroFormField::getMaxLen() {
    Object obj;
    int maxLen = fieldLookup("MaxLen", &obj)->isInteger() ? obj.getInteger() : -1;
    obj.free();
    return maxLen;
}

Object *AcroFormField::getFieldRef(Object *out) {
    return fieldRef.copy(out);
}

// Unresolved, so the caller sees the reference rather than the parent dictionary.
Object *AcroFormField::getParentRef(Object *out) {
    return fieldObj.getDict()->lookupNF("Parent", out);
}

Object *AcroFormField::getValueObj(Object *out) {
    return fieldLookup("V", out);
}

Object *AcroFormField::fieldLookup(const char *key, Object *out) {
    return fieldLookup(fieldObj.getDict(), key, out);
}

// The nearest definition wins: the given dictionary, then up to 50 ancestors, then the form
// dictionary. If the key is found nowhere, out holds null. Each null result is freed before out is
// filled again.
Object *AcroFormField::fieldLookup(Dict *dict, const char *key, Object *out) {
    if (!dict->lookup(key, out, 0)->isNull()) {
        return out;
    }
    out->free();
    Object parent;
    dict->lookup("Parent", &parent, 0);
    for (int depth = 0; parent.isDict() && depth < maxFieldDepth; ++depth) {
        if (!parent.getDict()->lookup(key, out, 0)->isNull()) {
            parent.free();
            return out;
        }
        out->free();
        Object next;
        parent.getDict()->lookup("Parent", &next, 0);
        parent.free();
        parent = next;
    }
    parent.free();
    return acroForm->getAcroFormDict()->lookup(key, out, 0);
}

// Copies every category dictionary of res into the categories of out
// (made when missing); entries of the same name are replaced.
static void mergeResources(Dict *out, Dict *res, XRef *xref) {
    for (int i = 0; i < res->getLength(); ++i) {
        Object cat;
        // getVal resolves references, so an indirect category is merged as well. Entries that are
        // not dictionaries, such as a ProcSet array, are left out.
        if (!res->getVal(i, &cat)->isDict()) {
            cat.free();
            continue;
        }
        Object target;
        if (!out->lookup(res->getKey(i), &target, 0)->isDict()) {
            target.free();
            target.initDict(xref);
            Object stored;
            // out receives a copy that refers to the same dictionary as target, so entries added
            // through target below show up in out.
            target.copy(&stored);
            out->add(copyString(res->getKey(i)), &stored);
        }
        for (int j = 0; j < cat.getDict()->getLength(); ++j) {
            Object val;
            // Resource entries stay references, so the merged dictionary points to the fonts and
            // images rather than containing them.
            cat.getDict()->getValNF(j, &val);
            target.getDict()->add(copyString(cat.getDict()->getKey(j)), &val);
        }
        target.free();
        cat.free();
    }
}

// The form's DR goes in first and the field's second, so when both define a font called Helv the
// field's stays. The field's ancestors are not searched.
Object *AcroFormField::buildDefaultResourceDict(Object *out) {
    XRef *xref = acroForm->getDoc()->getXRef();
    out->initDict(xref);
    Object dr;
    if (acroForm->getAcroFormDict()->lookup("DR", &dr, 0)->isDict()) {
        mergeResources(out->getDict(), dr.getDict(), xref);
    }
    dr.free();
    if (fieldObj.getDict()->lookup("DR", &dr, 0)->isDict()) {
        mergeResources(out->getDict(), dr.getDict(), xref);
    }
    dr.free();
    return out;
}

// The normal appearance stream the widget's state selects, or null.
Object *AcroFormField::getAnnotResources(Dict *annot, Object *out) {
    // What lands in out is the Resources entry of the selected stream; it stays null when no
    // stream is found.
    Object ap, n, sel;
    out->initNull();
    if (annot->lookup("AP", &ap, 0)->isDict()) {
        if (ap.getDict()->lookup("N", &n, 0)->isDict()) {
            Dict *nd = n.getDict();
            Object as;
            // When N is a dictionary of states, AS picks one: AS "Yes" selects the stream under
            // Yes. Without AS, a single entry is used whatever its name, and among several the Off
            // entry is tried.
            if (annot->lookup("AS", &as, 0)->isName()) {
                nd->lookup(as.getName(), &sel, 0);
            } else if (nd->getLength() == 1) {
                nd->getVal(0, &sel);
            } else {
                nd->lookup("Off", &sel, 0);
            }
            as.free();
        } else {
            n.copy(&sel);
        }
        if (sel.isStream()) {
            sel.getStream()->getDict()->lookup("Resources", out, 0);
        }
        sel.free();
        n.free();
    }
    ap.free();
    return out;
}

// The result has two shapes. With NeedAppearances set it is the inherited DR, usually a
// dictionary; otherwise it is an array holding the resources of each widget that has a resource
// dictionary, so its indexes need not match those of Kids.
Object *AcroFormField::getResources(Object *out) {
    if (acroForm->getNeedAppearances()) {
        return fieldLookup("DR", out);
    }
    out->initArray(acroForm->getDoc()->getXRef());
    Object kids;
    if (fieldObj.getDict()->lookup("Kids", &kids, 0)->isArray()) {
        for (int i = 0; i < kids.getArray()->getLength(); ++i) {
            Object kid, res;
            if (kids.getArray()->get(i, &kid, 0)->isDict() &&
                getAnnotResources(kid.getDict(), &res)->isDict()) {
                // The array takes over res here, so only the other branch frees it.
                out->getArray()->add(&res);
            } else {
                res.free();
            }
            kid.free();
        }
    } else {
        Object res;
        if (getAnnotResources(fieldObj.getDict(), &res)->isDict()) {
            out->getArray()->add(&res);
        } else {
            res.free();
        }
    }
    kids.free();
    return out;
}

// The font reference stored under name in dict's DR Font dictionary.
static bool lookupDRFont(Dict *dict, const char *name, Ref *ref) {
    Object dr, fonts, font;
    bool found = false;
    if (dict->lookup("DR", &dr, 0)->isDict() && dr.getDict()->lookup("Font", &fonts, 0)->isDict() &&
        fonts.getDict()->lookupNF(name, &font)->isRef()) {
        *ref = font.getRef();
        found = true;
    }
    font.free();
    fonts.free();
    dr.free();
    return found;
}

// The field's own DR is tried before the form's, the same precedence buildDefaultResourceDict
// gives. The pair -1, -1 means that neither has the font.
Ref AcroFormField::findFontName(char *name) {
    Ref ref = {-1, -1};
    if (!lookupDRFont(fieldObj.getDict(), name, &ref)) {
        lookupDRFont(acroForm->getAcroFormDict(), name, &ref);
    }
    return ref;
}

// Splits on white space only: "/Helv 12 Tf 0 g" gives five tokens, with the slash kept on the
// name. The caller owns both list and strings and releases them with deleteItems<GString>.
GList *AcroFormField::tokenize(GString *s) {
    GList *tokens = new GList();
    int i = 0;
    int n = s->getLength();
    while (i < n) {
        // The mask turns the character into 0..255, so bytes above 127 do not reach isSpace as
        // negative values.
        while (i < n && Lexer::isSpace(s->getChar(i) & 0xff)) {
            ++i;
        }
        int start = i;
        while (i < n && !Lexer::isSpace(s->getChar(i) & 0xff)) {
            ++i;
        }
        if (i > start) {
            tokens->append(new GString(s, start, i - start));
        }
    }
    return tokens;
}

static GString *token(GList *tokens, int i) {
    return (GString *)tokens->get(i);
}

// Text that does not start with a number reads as 0, which is how strtod reports it.
static double tokenNumber(GList *tokens, int i) {
    return strtod(token(tokens, i)->getChars(), nullptr);
}

// Without a DA string the size is 0 and the reference -1, -1. A DA without a Tf gives size 1,
// which a Tm can still scale.
void AcroFormField::getFont(Ref *fontRef, double *fontSize) {
    fontRef->num = fontRef->gen = -1;
    *fontSize = 0;
    Object da;
    if (fieldLookup("DA", &da)->isString()) {
        GList *tokens = tokenize(da.getString());
        // A font selection needs at least three tokens: name, size and Tf.
        if (tokens->getLength() >= 3) {
            *fontSize = 1;
            // The operands are read backwards from the operator, at tf - 2 and tm - 6, so a match
            // needs that many tokens before it.
            int tf = AppearanceWriter::findLastOp(tokens, "Tf", 2);
            int tm = AppearanceWriter::findLastOp(tokens, "Tm", 6);
            if (tf >= 0) {
                const char *name = token(tokens, tf - 2)->getChars();
                // Keys in the Font dictionary carry no slash, so it is removed before the lookup.
                GString fontName(name[0] == '/' ? name + 1 : name);
                *fontRef = findFontName(fontName.getChars());
                *fontSize = tokenNumber(tokens, tf - 1);
            }
            if (tm >= 0) {
                // The text matrix scales the font size by the length of its first two numbers. "2
                // 0 0 2 10 20 Tm /Helv 6 Tf" gives 6 * sqrt(4 + 0) = 12, and a pure rotation
                // leaves the size unchanged.
                double a = tokenNumber(tokens, tm - 6);
                double b = tokenNumber(tokens, tm - 5);
                *fontSize *= sqrt(a * a + b * b);
            }
        } else {
            *fontSize = 1;
        }
        deleteItems<GString>(tokens);
    }
    da.free();
}

// The first g or rg in DA decides, in contrast to getFont, which asks for the last operator. Black
// is the result when neither occurs.
void AcroFormField::getColor(double *r, double *g, double *b) {
    *r = *g = *b = 0;
    Object da;
    if (fieldLookup("DA", &da)->isString()) {
        GList *tokens = tokenize(da.getString());
        for (int i = 1; i < tokens->getLength(); ++i) {
            if (!token(tokens, i)->cmp("g")) {
                *r = *g = *b = tokenNumber(tokens, i - 1);
                break;
            }
            // Three operands must precede rg, so i >= 3 keeps i - 3 inside the list. In "0 0 1 rg"
            // the operator is at index 3 and the colour is blue.
            if (i >= 3 && !token(tokens, i)->cmp("rg")) {
                *r = tokenNumber(tokens, i - 3);
                *g = tokenNumber(tokens, i - 2);
                *b = tokenNumber(tokens, i - 1);
                break;
            }
        }
        deleteItems<GString>(tokens);
    }
    da.free();
}

// Decodes twice, first to count the characters and then to fill an array of exactly that size. The
// bytes C3 A9 thus give one element, 0xE9. The caller owns the array.
unsigned int *AcroFormField::utf8ToUnicode(GString *s, int *length) {
    int n = 0;
    unsigned int c;
    for (int i = 0; getUTF8(s, &i, &c);) {
        ++n;
    }
    unsigned int *u = (unsigned int *)gmallocn(n > 0 ? n : 1, sizeof(unsigned int));
    int k = 0;
    for (int i = 0; k < n && getUTF8(s, &i, &c);) {
        u[k++] = c;
    }
    *length = n;
    return u;
}

// Code points above 0xff are dropped rather than replaced, so the result can be shorter than n: A,
// U+20AC, B becomes "AB". The caller deletes the string.
GString *AcroFormField::unicodeToLatin1(unsigned int *u, int n) {
    GString *s = new GString();
    for (int i = 0; i < n; ++i) {
        if (u[i] <= 0xff) {
            s->append((char)u[i]);
        }
    }
    return s;
}

// Each byte of s is compared as a code point from 0 to 255, so s is read as Latin-1 and not as
// UTF-8.
int AcroFormField::unicodeStringEqual(unsigned int *u, int n, GString *s) {
    if (s->getLength() != n) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        if ((unsigned char)s->getChar(i) != u[i]) {
            return false;
        }
    }
    return true;
}

int AcroFormField::unicodeStringEqual(unsigned int *u, int n, const char *s) {
    // The prefix test has to come first: it proves that s has at least n characters, which makes
    // reading s[n] valid.
    return unicodeStringIsPrefix(u, n, s) && s[n] == '\0';
}

// Tests whether u begins s, not the reverse: "Of" matches "Off", and n = 0 matches everything.
// Checking for the terminator first stops the loop at the end of a shorter s, even where u holds a
// 0.
int AcroFormField::unicodeStringIsPrefix(unsigned int *u, int n, const char *s) {
    for (int i = 0; i < n; ++i) {
        if (!s[i] || (unsigned char)s[i] != u[i]) {
            return false;
        }
    }
    return true;
}
