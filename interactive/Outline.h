// The document outline (bookmarks): the top level is read when the document
// opens, each item's children when the item is opened.
#ifndef VARN_OUTLINE_H
#define VARN_OUTLINE_H

#include "pdf/Object.h"

class GList;
class Dict;
class XRef;
class TextString;
class LinkAction;
class OutlineItem;

//------------------------------------------------------------------------
// Outline
//------------------------------------------------------------------------

class Outline {
  public:
    Outline(Object *outlineObj, XRef *xref);
    ~Outline();

    Outline(const Outline &) = delete;
    Outline &operator=(const Outline &) = delete;

    // The top-level items, or null.
    GList *getItems() { return items; }

  private:
    GList *items;  // of OutlineItem, owned
};

//------------------------------------------------------------------------
// OutlineItem
//------------------------------------------------------------------------

class OutlineItem {
  public:
    OutlineItem(Object *itemRefA, Dict *dict, OutlineItem *parentA, XRef *xrefA);
    ~OutlineItem();

    OutlineItem(const OutlineItem &) = delete;
    OutlineItem &operator=(const OutlineItem &) = delete;

    // The items of one level, from its First to its Last reference.
    static GList *readItemList(Object *firstItemRef, Object *lastItemRef, OutlineItem *parentA,
                               XRef *xrefA);

    void open();
    void close();

    // The title's code points, or null.
    unsigned int *getTitle();
    int getTitleLength();
    LinkAction *getAction() { return action; }
    int isOpen() { return startsOpen; }
    int hasKids() { return firstRef.isRef(); }
    GList *getKids() { return kids; }
    OutlineItem *getParent() { return parent; }

    // The page this item leads to, cached by the document: -1 until known.
    int targetPage;
    LinkAction *action;  // owned, may be null

  private:
    XRef *xref;
    TextString *title;  // owned, may be null
    Object itemRef;
    Object firstRef;
    Object lastRef;
    Object nextRef;
    int startsOpen;
    GList *kids;  // of OutlineItem, owned; null until opened
    OutlineItem *parent;
};

#endif
