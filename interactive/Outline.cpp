/*
 * Reads the linked outline entries of a PDF into OutlineItem objects, one level at a time. The
 * Outline constructor loads the top level through readItemList; open() loads the children of one
 * item from the First and Last references stored in it, and close() frees that subtree. The loop
 * check climbs the parent pointers, so an item's ancestors must be alive whenever its children are
 * read.
 */
#include "interactive/Outline.h"

#include <cstdint>
#include <unordered_set>

#include "base/GList.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "interactive/Link.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/TextString.h"
#include "pdf/XRef.h"

//------------------------------------------------------------------------
// Outline
//------------------------------------------------------------------------

Outline::Outline(Object *outlineObj, XRef *xref) {
    items = nullptr;
    if (!outlineObj->isDict()) {
        return;
    }
    Object first, last;
    outlineObj->getDict()->lookupNF("First", &first);
    outlineObj->getDict()->lookupNF("Last", &last);
    if (first.isRef() && last.isRef()) {
        items = OutlineItem::readItemList(&first, &last, nullptr, xref);
    }
    first.free();
    last.free();
}

Outline::~Outline() {
    if (items) {
        for (int i = 0; i < items->getLength(); ++i) {
            delete (OutlineItem *)items->get(i);
        }
        delete items;
    }
}

//------------------------------------------------------------------------
// OutlineItem
//------------------------------------------------------------------------

OutlineItem::OutlineItem(Object *itemRefA, Dict *dict, OutlineItem *parentA, XRef *xrefA) {
    xref = xrefA;
    parent = parentA;
    title = nullptr;
    action = nullptr;
    kids = nullptr;
    targetPage = -1;

    Object obj;
    if (dict->lookup("Title", &obj, 0)->isString()) {
        title = new TextString(obj.getString());
    }
    obj.free();

    // Dest takes precedence: A is looked up only when Dest is null.
    if (!dict->lookup("Dest", &obj, 0)->isNull()) {
        action = LinkAction::parseDest(&obj);
    } else {
        obj.free();
        if (!dict->lookup("A", &obj, 0)->isNull()) {
            action = LinkAction::parseAction(&obj, nullptr);
        }
    }
    obj.free();

    // The item needs its own copy, since readItemList frees and refills the reference it passed
    // in.
    itemRefA->copy(&itemRef);
    dict->lookupNF("First", &firstRef);
    dict->lookupNF("Last", &lastRef);
    dict->lookupNF("Next", &nextRef);

    startsOpen = false;
    if (dict->lookup("Count", &obj, 0)->isInteger()) {
        startsOpen = obj.getInteger() > 0;
    }
    obj.free();
}

OutlineItem::~OutlineItem() {
    close();
    delete title;
    delete action;
    itemRef.free();
    firstRef.free();
    lastRef.free();
    nextRef.free();
}

static int sameRef(Object *a, Object *b) {
    return a->isRef() && b->isRef() && a->getRefNum() == b->getRefNum() &&
           a->getRefGen() == b->getRefGen();
}

// The generation is cast to uint32_t first, so a negative one cannot sign-extend over the object
// number in the high half.
static uint64_t refKey(Object *ref) {
    return ((uint64_t)(uint32_t)ref->getRefNum() << 32) | (uint32_t)ref->getRefGen();
}

// An item may repeat neither an item above its level nor one read into it
// already; a set of those references keeps the check cheap on long levels.
GList *OutlineItem::readItemList(Object *firstItemRef, Object *lastItemRef, OutlineItem *parentA,
                                 XRef *xrefA) {
    GList *list = new GList();
    if (!firstItemRef->isRef() || !lastItemRef->isRef()) {
        return list;
    }
    std::unordered_set<uint64_t> seen;
    // Seeding the set with all ancestors catches a child list that leads back to an item above it,
    // which could otherwise be opened ever deeper.
    for (OutlineItem *p = parentA; p; p = p->parent) {
        seen.insert(refKey(&p->itemRef));
    }
    Object cur;
    firstItemRef->copy(&cur);
    while (true) {
        Object dict;
        if (!cur.fetch(xrefA, &dict, 0)->isDict()) {
            dict.free();
            break;
        }
        OutlineItem *item = new OutlineItem(&cur, dict.getDict(), parentA, xrefA);
        dict.free();

        // The level ends here but keeps the items read so far. The rejected item is not in the
        // list yet, so it is deleted separately.
        if (!seen.insert(refKey(&cur)).second) {
            error(errSyntaxError, -1, "Loop detected in outline");
            delete item;
            break;
        }

        list->append(item);
        // Last ends the level even when that item has a Next; if Last is never met, the first item
        // without a Next reference ends it.
        if (sameRef(&cur, lastItemRef) || !item->nextRef.isRef()) {
            break;
        }
        cur.free();
        item->nextRef.copy(&cur);
    }
    cur.free();
    return list;
}

// An item without children gets an empty list rather than null, so it is not read again either.
void OutlineItem::open() {
    if (!kids) {
        kids = readItemList(&firstRef, &lastRef, this, xref);
    }
}

// Opened levels nest as deep as the file chains them, so they are freed
// without recursion: each item loses its kids to the work list before it is
// deleted.
void OutlineItem::close() {
    if (!kids) {
        return;
    }
    GList *pending = kids;
    kids = nullptr;
    while (pending->getLength() > 0) {
        OutlineItem *item = (OutlineItem *)pending->del(pending->getLength() - 1);
        if (item->kids) {
            pending->append(item->kids);
            // Only the list object goes; its items now belong to pending. With kids null, close()
            // in the item's destructor returns at once.
            delete item->kids;
            item->kids = nullptr;
        }
        delete item;
    }
    delete pending;
}

unsigned int *OutlineItem::getTitle() {
    return title ? title->getUnicode() : nullptr;
}

int OutlineItem::getTitleLength() {
    return title ? title->getLength() : 0;
}
