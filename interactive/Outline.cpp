#include "interactive/Outline.h"

#include <cstring>

#include "base/GList.h"
#include "base/GString.h"
#include "base/gmem.h"
#include "interactive/Link.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/TextString.h"
#include "pdf/XRef.h"

//------------------------------------------------------------------------
// OutlineVisited
//------------------------------------------------------------------------

OutlineVisited::OutlineVisited(XRef *xref) {
    // Numbers above the largest one in the table cannot be fetched, so they
    // never reach the map.
    size = xref ? xref->getMaxObjNum() + 1 : 0;
    if (size < 1) {
        size = 1;
    }
    marks = (unsigned char *)gmalloc(size);
    memset(marks, 0, (size_t)size);
}

OutlineVisited::~OutlineVisited() {
    gfree(marks);
}

int OutlineVisited::mark(int num) {
    if (num < 0 || num >= size) {
        return true;
    }
    if (marks[num]) {
        return false;
    }
    marks[num] = 1;
    return true;
}

void OutlineVisited::unmark(int num) {
    if (num >= 0 && num < size) {
        marks[num] = 0;
    }
}

//------------------------------------------------------------------------
// Outline
//------------------------------------------------------------------------

Outline::Outline(Object *outlineObj, XRef *xref) {
    items = nullptr;
    visited = new OutlineVisited(xref);
    if (!outlineObj->isDict()) {
        return;
    }
    Object first, last;
    outlineObj->getDict()->lookupNF("First", &first);
    outlineObj->getDict()->lookupNF("Last", &last);
    if (first.isRef() && last.isRef()) {
        items = OutlineItem::readItemList(&first, &last, nullptr, xref, visited);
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
    delete visited;
}

//------------------------------------------------------------------------
// OutlineItem
//------------------------------------------------------------------------

OutlineItem::OutlineItem(Object *itemRefA, Dict *dict, OutlineItem *parentA, XRef *xrefA,
                         OutlineVisited *visitedA) {
    xref = xrefA;
    visited = visitedA;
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

    if (!dict->lookup("Dest", &obj, 0)->isNull()) {
        action = LinkAction::parseDest(&obj);
    } else {
        obj.free();
        if (!dict->lookup("A", &obj, 0)->isNull()) {
            action = LinkAction::parseAction(&obj, nullptr);
        }
    }
    obj.free();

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

// The map holds nothing between two calls: the items above the level and
// those read into it are marked while the level is read, and cleared after.
GList *OutlineItem::readItemList(Object *firstItemRef, Object *lastItemRef, OutlineItem *parentA,
                                 XRef *xrefA, OutlineVisited *visitedA) {
    GList *list = new GList();
    if (!firstItemRef->isRef() || !lastItemRef->isRef()) {
        return list;
    }
    for (OutlineItem *p = parentA; p; p = p->parent) {
        visitedA->mark(p->itemRef.getRefNum());
    }
    Object cur;
    firstItemRef->copy(&cur);
    while (true) {
        Object dict;
        if (!cur.fetch(xrefA, &dict, 0)->isDict()) {
            dict.free();
            break;
        }
        OutlineItem *item = new OutlineItem(&cur, dict.getDict(), parentA, xrefA, visitedA);
        dict.free();

        if (!visitedA->mark(cur.getRefNum())) {
            error(errSyntaxError, -1, "Loop detected in outline");
            delete item;
            break;
        }

        list->append(item);
        if (sameRef(&cur, lastItemRef) || !item->nextRef.isRef()) {
            break;
        }
        cur.free();
        item->nextRef.copy(&cur);
    }
    cur.free();
    for (int i = 0; i < list->getLength(); ++i) {
        visitedA->unmark(((OutlineItem *)list->get(i))->itemRef.getRefNum());
    }
    for (OutlineItem *p = parentA; p; p = p->parent) {
        visitedA->unmark(p->itemRef.getRefNum());
    }
    return list;
}

void OutlineItem::open() {
    if (!kids) {
        kids = readItemList(&firstRef, &lastRef, this, xref, visited);
    }
}

void OutlineItem::close() {
    if (kids) {
        for (int i = 0; i < kids->getLength(); ++i) {
            delete (OutlineItem *)kids->get(i);
        }
        delete kids;
        kids = nullptr;
    }
}

unsigned int *OutlineItem::getTitle() {
    return title ? title->getUnicode() : nullptr;
}

int OutlineItem::getTitleLength() {
    return title ? title->getLength() : 0;
}
