// The optional-content (layer) state of a document: its groups with their
// names, usage states and current visibility, the layer-order tree of the
// default configuration, and the evaluation of the OC entries that marked
// content, XObjects, annotations and form fields carry.
#ifndef VARN_OPTIONALCONTENT_H
#define VARN_OPTIONALCONTENT_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "pdf/Object.h"

class GList;
class GString;
class PDFDoc;
class TextString;
class XRef;
class OCDisplayNode;
struct OCWalk;

//------------------------------------------------------------------------
// OCUsageState
//------------------------------------------------------------------------

enum OCUsageState {
    usageStateOn,     // the state name "ON"
    usageStateOff,    // any other state name
    usageStateUnset,  // no state given
};

//------------------------------------------------------------------------
// OptionalContentGroup
//------------------------------------------------------------------------

class OptionalContentGroup {
  public:
    // A group from a resolved OCG dictionary, or null.
    static OptionalContentGroup *parse(Ref *refA, Object *obj);

    // Takes nameA over.
    OptionalContentGroup(Ref *refA, TextString *nameA, OCUsageState viewStateA,
                         OCUsageState printStateA);
    ~OptionalContentGroup();

    OptionalContentGroup(const OptionalContentGroup &) = delete;
    OptionalContentGroup &operator=(const OptionalContentGroup &) = delete;

    int matches(Ref *refA) { return refA->num == ref.num && refA->gen == ref.gen; }

    // The name's code points, owned by the group.
    unsigned int *getName();
    int getNameLength();
    Ref getRef() { return ref; }
    OCUsageState getViewState() { return viewState; }
    OCUsageState getPrintState() { return printState; }
    int getState() { return state; }
    void setState(int stateA) { state = stateA; }
    int getInViewUsageAppDict() { return inViewUsageAppDict; }
    void setInViewUsageAppDict() { inViewUsageAppDict = true; }

  private:
    Ref ref;
    TextString *name;  // owned
    OCUsageState viewState;
    OCUsageState printState;
    int state;  // visible when set
    int inViewUsageAppDict;
};

//------------------------------------------------------------------------
// OptionalContent
//------------------------------------------------------------------------

class OptionalContent {
  public:
    OptionalContent(PDFDoc *doc);
    ~OptionalContent();

    OptionalContent(const OptionalContent &) = delete;
    OptionalContent &operator=(const OptionalContent &) = delete;

    int getNumOCGs();
    // No range test: 0 <= i < getNumOCGs().
    OptionalContentGroup *getOCG(int i);
    // The first group in list order with this reference, or null.
    OptionalContentGroup *findOCG(Ref *ref);
    // The root of the layer-order tree; never null.
    OCDisplayNode *getDisplayRoot() { return display; }

    // Evaluates an unresolved OC entry: true with *visible set when it could
    // judge it, false otherwise (*visible may still have been written); the
    // caller then draws the content.
    int evalOCObject(Object *obj, int *visible);

    // The visibility switches of the layer interface.  Out-of-range indexes
    // and unknown references are ignored (visibility reads as 0).
    int getOCGState(int i);
    void setOCGState(int i, int visible);
    int setOCGState(Ref *ref, int visible);

  private:
    void readGroups(Array *ocgArray);
    void readDefaultConfig(Dict *config);
    void readUsageApps(Object *as);
    void readOffList(Object *off);
    OptionalContentGroup *findOCG(Object *unresolved);
    int evalOCMD(Dict *ocmd, int *visible);
    int evalPolicy(Dict *ocmd, int *visible);
    int evalOCVisibilityExpr(Object *obj, int depth, OCWalk *walk);

    XRef *xref;
    GList *ocgs;             // of OptionalContentGroup, owned, in OCGs order
    OCDisplayNode *display;  // owned
    std::unordered_map<uint64_t, OptionalContentGroup *> byRef;  // first group per reference
};

//------------------------------------------------------------------------
// OCDisplayNode
//------------------------------------------------------------------------

class OCDisplayNode {
  public:
    // The node for one element of an Order array, or null.
    static OCDisplayNode *parse(Object *obj, OptionalContent *oc, XRef *xref, int depth = 0);

    // The root, or an unlabelled array.
    OCDisplayNode();
    // A label node; the label is decoded as a PDF text string.
    OCDisplayNode(GString *label);
    // A group node, named after the group.
    OCDisplayNode(OptionalContentGroup *group);
    ~OCDisplayNode();

    OCDisplayNode(const OCDisplayNode &) = delete;
    OCDisplayNode &operator=(const OCDisplayNode &) = delete;

    // Code points owned by the node; an empty sequence without a name.
    unsigned int *getName();
    int getNameLength();
    OptionalContentGroup *getOCG() { return ocg; }
    int getNumChildren();
    // No range test: 0 <= i < getNumChildren().
    OCDisplayNode *getChild(int i);
    OCDisplayNode *getParent() { return parent; }

    void addChild(OCDisplayNode *child);
    // Appends every node of the list and deletes the list object.
    void addChildren(GList *nodes);
    // The child list, leaving the node without one; only on a node with children.
    GList *takeChildren();

  private:
    static OCDisplayNode *parse(Object *obj, OptionalContent *oc, XRef *xref, int depth,
                                OCWalk *walk);
    void addParsedChild(OCDisplayNode *child);

    TextString *name;           // owned, null for the root and unlabelled nodes
    OptionalContentGroup *ocg;  // not owned
    OCDisplayNode *parent;
    GList *children;  // of OCDisplayNode, owned; null until the first child
};

#endif
