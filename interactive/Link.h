// Destinations, actions and the link areas of a page.
//
// Destinations are parsed in full because the catalog's named destinations
// and the outline targets rely on them; of the actions only go-to actions
// are built so far, every other kind yields no action.
#ifndef VARN_LINK_H
#define VARN_LINK_H

#include "pdf/Object.h"

class Array;
class Dict;
class GString;

//------------------------------------------------------------------------
// LinkKind
//------------------------------------------------------------------------

enum LinkKind {
    linkKindGoTo,
    linkKindGoToR,
    linkKindLaunch,
    linkKindURI,
    linkKindNamed,
    linkKindMovie,
    linkKindJavaScript,
    linkKindSubmitForm,
    linkKindHide,
    linkKindUnknown
};

//------------------------------------------------------------------------
// LinkDest
//------------------------------------------------------------------------

enum LinkDestType {
    destTypeXYZ,
    destTypeFit,
    destTypeFitH,
    destTypeFitV,
    destTypeFitR,
    destTypeFitB,
    destTypeFitBH,
    destTypeFitBV
};

class LinkDest {
  public:
    // An explicit destination array.
    LinkDest(Array *a);

    LinkDest(LinkDest *dest);

    LinkDest(const LinkDest &) = delete;
    LinkDest &operator=(const LinkDest &) = delete;

    int isOk() { return ok; }
    LinkDestType getKind() { return destType; }
    int isPageRef() { return pageByRef; }
    int getPageNum() { return pageNumber; }
    Ref getPageRef() { return pageObjRef; }
    double getLeft() { return left; }
    double getBottom() { return bottom; }
    double getRight() { return right; }
    double getTop() { return top; }
    double getZoom() { return zoom; }
    int getChangeLeft() { return leftGiven; }
    int getChangeTop() { return topGiven; }
    int getChangeZoom() { return zoomGiven; }

    LinkDestType destType;
    int pageByRef;
    union {
        Ref pageObjRef;
        int pageNumber;  // 1-based
    };
    double left, bottom, right, top, zoom;
    int leftGiven, topGiven, zoomGiven;
    int ok;

  private:
    void parseXYZ(Array *a);
    int readPosition(Array *a, int i, double *value);
};

//------------------------------------------------------------------------
// LinkAction
//------------------------------------------------------------------------

class LinkAction {
  public:
    virtual ~LinkAction() {}

    virtual int isOk() = 0;
    virtual LinkKind getKind() = 0;

    // A go-to action from a destination object, or null.
    static LinkAction *parseDest(Object *obj);

    // The action of an action dictionary, or null; baseURI may be null.
    static LinkAction *parseAction(Object *obj, GString *baseURI);
};

//------------------------------------------------------------------------
// LinkGoTo
//------------------------------------------------------------------------

class LinkGoTo : public LinkAction {
  public:
    LinkGoTo(Object *destObj);
    ~LinkGoTo() override;

    LinkGoTo(const LinkGoTo &) = delete;
    LinkGoTo &operator=(const LinkGoTo &) = delete;

    int isOk() override { return dest || namedDest; }
    LinkKind getKind() override { return linkKindGoTo; }
    LinkDest *getDest() { return dest; }
    GString *getNamedDest() { return namedDest; }

    LinkDest *dest;      // owned, may be null
    GString *namedDest;  // owned, may be null
};

//------------------------------------------------------------------------
// Link
//------------------------------------------------------------------------

class Link {
  public:
    Link(Dict *dict, GString *baseURI);
    ~Link();

    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    int isOk() { return ok; }
    LinkAction *getAction() { return action; }
    void getRect(double *xMinA, double *yMinA, double *xMaxA, double *yMaxA) {
        *xMinA = xMin;
        *yMinA = yMin;
        *xMaxA = xMax;
        *yMaxA = yMax;
    }
    int inRect(double x, double y) { return xMin <= x && x <= xMax && yMin <= y && y <= yMax; }

  private:
    double xMin, yMin, xMax, yMax;
    LinkAction *action;  // owned, may be null
    int ok;
};

//------------------------------------------------------------------------
// Links
//------------------------------------------------------------------------

class Links {
  public:
    // The links of a page from its resolved Annots entry.
    Links(Object *annots, GString *baseURI);
    ~Links();

    Links(const Links &) = delete;
    Links &operator=(const Links &) = delete;

    int getNumLinks() { return numLinks; }
    Link *getLink(int i) { return links[i]; }

    // The action of the last link containing the point, or null.
    LinkAction *find(double x, double y);
    int onLink(double x, double y);

  private:
    void append(Link *link);

    Link **links;
    int size;
    int numLinks;
};

#endif
