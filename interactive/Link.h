// Destinations, actions and the link areas of a page.
//
// Actions are parsed into data and never carried out: a JavaScript or launch
// action only records its script or file name.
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
    // The values of getKind, by which a caller holding a LinkAction can tell which subclass to
    // cast to.
    linkKindGoTo,
    linkKindGoToR,
    linkKindLaunch,
    linkKindURI,
    linkKindNamed,
    linkKindMovie,
    linkKindJavaScript,
    linkKindSubmitForm,
    linkKindHide,
    // Stands for each S name that parseAction has no class for.
    linkKindUnknown
};

//------------------------------------------------------------------------
// LinkDest
//------------------------------------------------------------------------

enum LinkDestType {
    // Uses left, top and zoom, each of which may be left open.
    destTypeXYZ,
    // Uses no coordinates; other types also end here when a coordinate is bad.
    destTypeFit,
    // Uses top only, as does FitBH.
    destTypeFitH,
    // Uses left only, as does FitBV.
    destTypeFitV,
    // Uses all four edges.
    destTypeFitR,
    destTypeFitB,
    destTypeFitBH,
    destTypeFitBV
};

// A page and the view to show on it. The constructor cannot return an error, so isOk must be asked
// before anything else is read.
class LinkDest {
  public:
    // An explicit destination array.
    LinkDest(Array *a);

    // The explicit way to copy; dest stays with the caller.
    LinkDest(LinkDest *dest);

    LinkDest(const LinkDest &) = delete;
    LinkDest &operator=(const LinkDest &) = delete;

    int isOk() { return ok; }
    LinkDestType getKind() { return destType; }
    // Ask this first: it decides whether getPageRef or getPageNum may be called, since both read
    // the same storage.
    int isPageRef() { return pageByRef; }
    int getPageNum() { return pageNumber; }
    Ref getPageRef() { return pageObjRef; }
    double getLeft() { return left; }
    double getBottom() { return bottom; }
    double getRight() { return right; }
    double getTop() { return top; }
    double getZoom() { return zoom; }
    // False means that the destination leaves this value open; the number is then 0 and the
    // current view should be kept.
    int getChangeLeft() { return leftGiven; }
    int getChangeTop() { return topGiven; }
    int getChangeZoom() { return zoomGiven; }

    LinkDestType destType;
    int pageByRef;
    // pageByRef selects the member: true for pageObjRef, false for pageNumber.
    union {
        Ref pageObjRef;
        int pageNumber;  // 1-based
    };
    // Those that the type does not use stay 0.
    double left, bottom, right, top, zoom;
    // Set only by types that allow an open value, so FitR fills its edges without touching these.
    int leftGiven, topGiven, zoomGiven;
    int ok;

  private:
    // Sets ok itself when the three operands are acceptable.
    void parseXYZ(Array *a);
    int readPosition(Array *a, int i, double *value);
};

//------------------------------------------------------------------------
// LinkAction
//------------------------------------------------------------------------

class LinkAction {
  public:
    // Virtual because Link deletes its action through a base pointer.
    virtual ~LinkAction() {}

    // Tells whether construction found what the action needs. parseDest and parseAction delete an
    // action that fails this test, so those they return have passed it.
    virtual int isOk() = 0;
    virtual LinkKind getKind() = 0;

    // A go-to action from a destination object, or null.
    static LinkAction *parseDest(Object *obj);

    // The action of an action dictionary, or null; baseURI may be null.
    static LinkAction *parseAction(Object *obj, GString *baseURI);

    // The file name of a file specification as a new string, or null.
    static GString *getFileSpecName(Object *fileSpec);
};

//------------------------------------------------------------------------
// LinkGoTo
//------------------------------------------------------------------------

class LinkGoTo : public LinkAction {
  public:
    LinkGoTo(Object *destObj);
    ~LinkGoTo() override;

    // Copying is disabled because the members are owned: two copies would delete the same objects.
    // The other action classes follow the same rule.
    LinkGoTo(const LinkGoTo &) = delete;
    LinkGoTo &operator=(const LinkGoTo &) = delete;

    // One of the two is enough, and no more than one is ever set by the constructor.
    int isOk() override { return dest || namedDest; }
    LinkKind getKind() override { return linkKindGoTo; }
    // Null for a named destination; the action keeps ownership.
    LinkDest *getDest() { return dest; }
    GString *getNamedDest() { return namedDest; }

    LinkDest *dest;      // owned, may be null
    GString *namedDest;  // owned, may be null
};

//------------------------------------------------------------------------
// LinkGoToR
//------------------------------------------------------------------------

class LinkGoToR : public LinkAction {
  public:
    LinkGoToR(Object *fileSpecObj, Object *destObj);
    ~LinkGoToR() override;

    LinkGoToR(const LinkGoToR &) = delete;
    LinkGoToR &operator=(const LinkGoToR &) = delete;

    // Both halves are needed: a file without a destination fails, and so does a destination
    // without a file.
    int isOk() override { return fileName && (dest || namedDest); }
    LinkKind getKind() override { return linkKindGoToR; }
    GString *getFileName() { return fileName; }
    LinkDest *getDest() { return dest; }
    GString *getNamedDest() { return namedDest; }

  private:
    GString *fileName;   // owned, may be null
    LinkDest *dest;      // owned, may be null
    GString *namedDest;  // owned, may be null
};

//------------------------------------------------------------------------
// LinkLaunch
//------------------------------------------------------------------------

class LinkLaunch : public LinkAction {
  public:
    // actionObj must be a dictionary; its type is not checked.
    LinkLaunch(Object *actionObj);
    ~LinkLaunch() override;

    LinkLaunch(const LinkLaunch &) = delete;
    LinkLaunch &operator=(const LinkLaunch &) = delete;

    // Parameters are not required.
    int isOk() override { return fileName != nullptr; }
    LinkKind getKind() override { return linkKindLaunch; }
    GString *getFileName() { return fileName; }
    // Null when the file came from the action's own F entry, as only the Unix entry supplies
    // parameters.
    GString *getParameters() { return params; }

  private:
    GString *fileName;  // owned, may be null
    GString *params;    // owned, may be null
};

//------------------------------------------------------------------------
// LinkURI
//------------------------------------------------------------------------

class LinkURI : public LinkAction {
  public:
    // baseURI may be null or empty, in which case a relative URI is kept as it stands.
    LinkURI(Object *uriObj, GString *baseURI);
    ~LinkURI() override;

    LinkURI(const LinkURI &) = delete;
    LinkURI &operator=(const LinkURI &) = delete;

    int isOk() override { return uri != nullptr; }
    LinkKind getKind() override { return linkKindURI; }
    GString *getURI() { return uri; }

  private:
    GString *uri;  // owned, may be null
};

//------------------------------------------------------------------------
// LinkNamed
//------------------------------------------------------------------------

class LinkNamed : public LinkAction {
  public:
    LinkNamed(Object *nameObj);
    ~LinkNamed() override;

    LinkNamed(const LinkNamed &) = delete;
    LinkNamed &operator=(const LinkNamed &) = delete;

    // Checks only that a name was present, not whether it is a known one.
    int isOk() override { return name != nullptr; }
    LinkKind getKind() override { return linkKindNamed; }
    GString *getName() { return name; }

  private:
    GString *name;  // owned, may be null
};

//------------------------------------------------------------------------
// LinkMovie
//------------------------------------------------------------------------

class LinkMovie : public LinkAction {
  public:
    LinkMovie(Object *annotObj, Object *titleObj);
    ~LinkMovie() override;

    LinkMovie(const LinkMovie &) = delete;
    LinkMovie &operator=(const LinkMovie &) = delete;

    // Either way of naming the movie is enough.
    int isOk() override { return annotRef.num >= 0 || title != nullptr; }
    LinkKind getKind() override { return linkKindMovie; }
    int hasAnnotRef() { return annotRef.num >= 0; }
    // Points into the action, so it lives no longer than that. The reference has meaning only when
    // hasAnnotRef is true.
    Ref *getAnnotRef() { return &annotRef; }
    // Null when there is a reference, even if the action had a title as well.
    GString *getTitle() { return title; }

  private:
    Ref annotRef;    // object number -1 when absent
    GString *title;  // owned, may be null
};

//------------------------------------------------------------------------
// LinkJavaScript
//------------------------------------------------------------------------

class LinkJavaScript : public LinkAction {
  public:
    LinkJavaScript(Object *jsObj);
    ~LinkJavaScript() override;

    LinkJavaScript(const LinkJavaScript &) = delete;
    LinkJavaScript &operator=(const LinkJavaScript &) = delete;

    // An empty script still counts, since only the pointer is tested.
    int isOk() override { return js != nullptr; }
    LinkKind getKind() override { return linkKindJavaScript; }
    GString *getJS() { return js; }

  private:
    GString *js;  // owned, may be null
};

//------------------------------------------------------------------------
// LinkSubmitForm
//------------------------------------------------------------------------

class LinkSubmitForm : public LinkAction {
  public:
    // Copies what it needs from the three objects, which remain the caller's to free.
    LinkSubmitForm(Object *urlObj, Object *fieldsObj, Object *flagsObj);
    ~LinkSubmitForm() override;

    LinkSubmitForm(const LinkSubmitForm &) = delete;
    LinkSubmitForm &operator=(const LinkSubmitForm &) = delete;

    // Depends on the address alone; Fields and Flags may be missing.
    int isOk() override { return url != nullptr; }
    LinkKind getKind() override { return linkKindSubmitForm; }
    GString *getURL() { return url; }
    // The Fields array, or a null object.
    Object *getFields() { return &fields; }
    // 0 when the action gave none.
    int getFlags() { return flags; }

  private:
    GString *url;  // owned, may be null
    // An owned copy, freed by the destructor.
    Object fields;
    int flags;
};

//------------------------------------------------------------------------
// LinkHide
//------------------------------------------------------------------------

class LinkHide : public LinkAction {
  public:
    LinkHide(Object *targetObj, Object *hideObj);
    ~LinkHide() override;

    LinkHide(const LinkHide &) = delete;
    LinkHide &operator=(const LinkHide &) = delete;

    // The constructor leaves a null target for an unsupported type.
    int isOk() override { return !target.isNull(); }
    LinkKind getKind() override { return linkKindHide; }
    // A string, an array or a reference: the annotations or fields to hide.
    Object *getTarget() { return &target; }
    int getHide() { return hide; }

  private:
    Object target;
    int hide;
};

//------------------------------------------------------------------------
// LinkUnknown
//------------------------------------------------------------------------

class LinkUnknown : public LinkAction {
  public:
    LinkUnknown(const char *actionA);
    ~LinkUnknown() override;

    LinkUnknown(const LinkUnknown &) = delete;
    LinkUnknown &operator=(const LinkUnknown &) = delete;

    // The constructor always creates the string, so this holds for any name.
    int isOk() override { return action != nullptr; }
    LinkKind getKind() override { return linkKindUnknown; }
    GString *getAction() { return action; }

  private:
    GString *action;  // owned: the S name
};

//------------------------------------------------------------------------
// Link
//------------------------------------------------------------------------

class Link {
  public:
    // dict is only read during construction; baseURI may be null.
    Link(Dict *dict, GString *baseURI);
    ~Link();

    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    // True only with a readable rectangle and a usable action.
    int isOk() { return ok; }
    // Remains owned by the link, so the pointer ends with it.
    LinkAction *getAction() { return action; }
    void getRect(double *xMinA, double *yMinA, double *xMaxA, double *yMaxA) {
        *xMinA = xMin;
        *yMinA = yMin;
        *xMaxA = xMax;
        *yMaxA = yMax;
    }
    // The edges belong to the area. Relies on the constructor having sorted the corners.
    int inRect(double x, double y) { return xMin <= x && x <= xMax && yMin <= y && y <= yMax; }

  private:
    // Sorted so that xMin <= xMax and yMin <= yMax; all 0 if the rectangle could not be read.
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
    // Deletes the links and with them the actions that find and getLink gave access to.
    ~Links();

    Links(const Links &) = delete;
    Links &operator=(const Links &) = delete;

    int getNumLinks() { return numLinks; }
    // i must lie in 0..getNumLinks() - 1; it is not checked. The link stays owned by the list.
    Link *getLink(int i) { return links[i]; }

    // The action of the last link containing the point, or null.
    LinkAction *find(double x, double y);
    // True when at least one link contains the point.
    int onLink(double x, double y);

  private:
    // Takes the link over and enlarges the array when it is full.
    void append(Link *link);

    // An array of owned pointers, null until the first link is added.
    Link **links;
    // Slots allocated, never fewer than numLinks.
    int size;
    // Slots in use; those beyond hold no valid pointer.
    int numLinks;
};

#endif
