/*
 * Builds the layer model of a PDF document and decides whether content tied to a group or a
 * membership dictionary is visible. The constructor reads the groups first, because the default
 * configuration and the order tree find them by reference through byRef; it then sets the initial
 * states and builds the tree. Later, evalOCObject answers from a group's state directly, or goes
 * through evalOCMD to a visibility expression or a simpler policy. These evaluations read the
 * current states, so a change made by setOCGState counts from the next evaluation on. Recursion
 * through nested arrays is bounded by an OCWalk.
 */
#include "interactive/OptionalContent.h"

#include <vector>

#include "base/GList.h"
#include "base/GString.h"
#include "pdf/Array.h"
#include "pdf/Catalog.h"
#include "pdf/Dict.h"
#include "pdf/Error.h"
#include "pdf/PDFDoc.h"
#include "pdf/TextString.h"
#include "pdf/XRef.h"

namespace {

// Nesting deeper than this is taken for a loop.
const int maxOCDepth = 50;

// Depth alone does not bound the work: sub-arrays shared by reference, each
// named twice by the level above, expand exponentially.  These cap the nodes
// one Order tree may visit and the terms one evaluation may visit.
const int maxOrderSteps = 100000;
// If each array names the next one twice, depths 0 to 13 already make 16383 visits, so this limit
// acts long before maxOCDepth does.
const int maxVisibilitySteps = 10000;

const char *const orderLoopMsg = "Loop detected in optional content order";
const char *const veLoopMsg = "Loop detected in optional content visibility expression";
const char *const veInvalidMsg = "Invalid optional content visibility expression";

// Packs the object number into the high half and the generation into the low half: 12 and 3 give
// 12 * 2^32 + 3 = 51539607555. The casts to uint32_t come first so that a negative generation
// cannot sign-extend into the number's half.
uint64_t refKey(Ref ref) {
    return ((uint64_t)(uint32_t)ref.num << 32) | (uint32_t)ref.gen;
}

}  // namespace

// One walk over an Order tree or a visibility expression: the references of
// the arrays on the current path, and the steps left.
struct OCWalk {
    OCWalk(int limitA, const char *exhaustedMsgA, const char *loopMsgA)
        : steps(0),
          limit(limitA),
          exhausted(false),
          exhaustedMsg(exhaustedMsgA),
          loopMsg(loopMsgA) {}

    // Counts one step at this depth; false (reported) when the budget is
    // spent or the nesting is too deep.
    int enter(int depth) {
        // Tested before counting, so the exhausted message is reported once per walk, however many
        // callers are still unwinding.
        if (exhausted) {
            return false;
        }
        // The step that equals the limit still passes; the next one fails. Group references cost a
        // step too, not just arrays.
        if (++steps > limit) {
            exhausted = true;
            error(errSyntaxError, -1, exhaustedMsg);
            return false;
        }
        // Depths 0 to 50 pass. Unlike a spent budget, this does not set exhausted: the branch is
        // cut here and its siblings are still walked.
        if (depth > maxOCDepth) {
            error(errSyntaxError, -1, loopMsg);
            return false;
        }
        return true;
    }

    // True (reported) when the array of ref is already on the path.
    int isLoop(Ref ref) {
        // Compares with the current path, not with everything visited, so an array named twice
        // side by side is no loop. The scan stays short because the depth limit bounds the path.
        for (const Ref &r : path) {
            if (r.num == ref.num && r.gen == ref.gen) {
                error(errSyntaxError, -1, loopMsg);
                return true;
            }
        }
        return false;
    }

    // Direct arrays are not recorded, since only a reference can lead back to an array. Whoever
    // pushes must pop before returning.
    std::vector<Ref> path;
    int steps;
    int limit;
    // Never cleared, so every tree or evaluation needs a walk of its own.
    int exhausted;
    const char *exhaustedMsg;
    const char *loopMsg;
};

//------------------------------------------------------------------------
// OptionalContentGroup
//------------------------------------------------------------------------

namespace {

// The state named by the entry stateKey of the sub-dictionary key of a
// Usage dictionary.
OCUsageState readUsageState(Dict *usage, const char *key, const char *stateKey) {
    // Stays unset when the sub-dictionary is missing or the entry is not a name; readDefaultConfig
    // then leaves the group's state alone.
    OCUsageState result = usageStateUnset;
    Object sub;
    if (usage->lookup(key, &sub, 0)->isDict()) {
        Object state;
        if (sub.getDict()->lookup(stateKey, &state, 0)->isName()) {
            result = state.isName("ON") ? usageStateOn : usageStateOff;
        }
        state.free();
    }
    sub.free();
    return result;
}

}  // namespace

// Needs an already resolved dictionary, and refA only as the identity to store. A group without a
// string Name is rejected, while a missing Usage merely leaves both usage states unset.
OptionalContentGroup *OptionalContentGroup::parse(Ref *refA, Object *obj) {
    if (!obj->isDict()) {
        return nullptr;
    }
    Dict *dict = obj->getDict();
    Object nameObj;
    if (!dict->lookup("Name", &nameObj, 0)->isString()) {
        nameObj.free();
        error(errSyntaxError, -1, "Missing or invalid Name in OCG");
        return nullptr;
    }
    TextString *nameA = new TextString(nameObj.getString());
    nameObj.free();

    OCUsageState view = usageStateUnset;
    OCUsageState print = usageStateUnset;
    Object usage;
    if (dict->lookup("Usage", &usage, 0)->isDict()) {
        view = readUsageState(usage.getDict(), "View", "ViewState");
        print = readUsageState(usage.getDict(), "Print", "PrintState");
    }
    usage.free();
    return new OptionalContentGroup(refA, nameA, view, print);
}

OptionalContentGroup::OptionalContentGroup(Ref *refA, TextString *nameA, OCUsageState viewStateA,
                                           OCUsageState printStateA)
    : ref(*refA),
      name(nameA),
      viewState(viewStateA),
      printState(printStateA),
      state(true),
      inViewUsageAppDict(false) {}

OptionalContentGroup::~OptionalContentGroup() {
    delete name;
}

unsigned int *OptionalContentGroup::getName() {
    return name->getUnicode();
}

int OptionalContentGroup::getNameLength() {
    return name->getLength();
}

//------------------------------------------------------------------------
// OptionalContent
//------------------------------------------------------------------------

OptionalContent::OptionalContent(PDFDoc *doc) {
    xref = doc->getXRef();
    ocgs = new GList();
    display = nullptr;

    Object *ocProps = doc->getCatalog()->getOCProperties();
    if (ocProps->isDict()) {
        Object ocgArray;
        if (ocProps->getDict()->lookup("OCGs", &ocgArray, 0)->isArray()) {
            readGroups(ocgArray.getArray());
            Object config;
            if (ocProps->getDict()->lookup("D", &config, 0)->isDict()) {
                readDefaultConfig(config.getDict());
            } else {
                error(errSyntaxError, -1, "Missing or invalid default viewing OCCD");
            }
            config.free();
        }
        ocgArray.free();
    }
    // Covers a document without usable groups, a missing default configuration and a missing
    // Order, so getDisplayRoot has a node to return in each case.
    if (!display) {
        display = new OCDisplayNode();
    }
}

OptionalContent::~OptionalContent() {
    // The display nodes still point at these groups when display is deleted below; that works
    // because ~OCDisplayNode does not touch ocg.
    for (int i = 0; i < ocgs->getLength(); ++i) {
        delete (OptionalContentGroup *)ocgs->get(i);
    }
    delete ocgs;
    delete display;
}

void OptionalContent::readGroups(Array *ocgArray) {
    for (int i = 0; i < ocgArray->getLength(); ++i) {
        Object ref;
        // Read unresolved because the reference is what Order, OFF and OC entries use to name a
        // group. A dictionary written directly into the array has no such identity and is skipped.
        if (!ocgArray->getNF(i, &ref)->isRef()) {
            ref.free();
            continue;
        }
        Object dict;
        Ref r = ref.getRef();
        OptionalContentGroup *group = OptionalContentGroup::parse(&r, ref.fetch(xref, &dict, 0));
        dict.free();
        ref.free();
        if (group) {
            ocgs->append(group);
            // emplace keeps an existing entry. If OCGs lists one reference twice, ocgs holds two
            // groups but lookups by reference reach the first, so OFF and setOCGState by reference
            // do not change the second.
            byRef.emplace(refKey(r), group);
        }
    }
}

// The steps depend on their order: AS only marks groups, OFF clears states that began as true, and
// the loop after them may turn a marked group on again. A group in OFF with ViewState ON therefore
// ends up visible if AS names it.
void OptionalContent::readDefaultConfig(Dict *config) {
    Object obj;
    readUsageApps(config->lookup("AS", &obj, 0));
    obj.free();
    readOffList(config->lookup("OFF", &obj, 0));
    obj.free();

    // The View usage of a group named by AS wins over OFF.
    for (int i = 0; i < ocgs->getLength(); ++i) {
        OptionalContentGroup *group = (OptionalContentGroup *)ocgs->get(i);
        if (group->getInViewUsageAppDict() && group->getViewState() != usageStateUnset) {
            group->setState(group->getViewState() == usageStateOn);
        }
    }

    if (config->lookup("Order", &obj, 0)->isArray()) {
        // obj was resolved by lookup, so the top array is walked as a direct one at depth 0 and
        // its own reference is not put on the path.
        display = OCDisplayNode::parse(&obj, this, xref, 0);
    }
    obj.free();
}

void OptionalContent::readUsageApps(Object *as) {
    if (!as->isArray()) {
        return;
    }
    for (int i = 0; i < as->getArray()->getLength(); ++i) {
        Object app, event, groups;
        // Each test runs only if the one before it held, so groups is filled just for a dictionary
        // whose Event is View.
        if (as->getArray()->get(i, &app, 0)->isDict() &&
            app.getDict()->lookup("Event", &event, 0)->isName("View") &&
            app.getDict()->lookup("OCGs", &groups, 0)->isArray()) {
            for (int j = 0; j < groups.getArray()->getLength(); ++j) {
                Object ref;
                OptionalContentGroup *group = findOCG(groups.getArray()->getNF(j, &ref));
                if (group) {
                    // Marking alone changes no state; the group also needs a ViewState of its own
                    // for readDefaultConfig to act on.
                    group->setInViewUsageAppDict();
                }
                ref.free();
            }
        }
        groups.free();
        event.free();
        app.free();
    }
}

void OptionalContent::readOffList(Object *off) {
    if (!off->isArray()) {
        return;
    }
    for (int i = 0; i < off->getArray()->getLength(); ++i) {
        Object ref;
        if (off->getArray()->getNF(i, &ref)->isRef()) {
            OptionalContentGroup *group = findOCG(&ref);
            if (group) {
                group->setState(false);
            } else {
                error(errSyntaxError, -1,
                      "Invalid OCG reference in OFF array in default viewing OCCD");
            }
        }
        ref.free();
    }
}

int OptionalContent::getNumOCGs() {
    return ocgs->getLength();
}

OptionalContentGroup *OptionalContent::getOCG(int i) {
    return (OptionalContentGroup *)ocgs->get(i);
}

OptionalContentGroup *OptionalContent::findOCG(Ref *ref) {
    auto it = byRef.find(refKey(*ref));
    return it == byRef.end() ? nullptr : it->second;
}

OptionalContentGroup *OptionalContent::findOCG(Object *unresolved) {
    if (!unresolved->isRef()) {
        return nullptr;
    }
    Ref r = unresolved->getRef();
    return findOCG(&r);
}

int OptionalContent::getOCGState(int i) {
    return i >= 0 && i < getNumOCGs() ? getOCG(i)->getState() : 0;
}

void OptionalContent::setOCGState(int i, int visible) {
    if (i >= 0 && i < getNumOCGs()) {
        // Reduced to 0 or 1 because evalOCVisibilityExpr compares states with stopAt by equality.
        // A stored 2 would not stop an Or, and a following 0 would then replace it.
        getOCG(i)->setState(visible != 0);
    }
}

int OptionalContent::setOCGState(Ref *ref, int visible) {
    OptionalContentGroup *group = findOCG(ref);
    if (!group) {
        return false;
    }
    group->setState(visible != 0);
    return true;
}

int OptionalContent::evalOCObject(Object *obj, int *visible) {
    if (obj->isNull()) {
        return false;
    }
    // Tried before resolving, since a group is recognised by its reference and not by its
    // dictionary's contents.
    OptionalContentGroup *group = findOCG(obj);
    if (group) {
        *visible = group->getState();
        return true;
    }
    Object ocmd;
    int judged = false;
    // A dictionary that OCProperties does not list as a group, or anything
    // else that is not a membership dictionary, is nothing to evaluate.
    if (obj->fetch(xref, &ocmd, 0)->isDict("OCMD")) {
        judged = evalOCMD(ocmd.getDict(), visible);
    }
    ocmd.free();
    return judged;
}

// A VE array takes precedence: OCGs and P are read only when VE is absent or not an array.
int OptionalContent::evalOCMD(Dict *ocmd, int *visible) {
    Object ve;
    int isExpr = ocmd->lookup("VE", &ve, 0)->isArray();
    ve.free();
    if (!isExpr) {
        return evalPolicy(ocmd, visible);
    }
    // Passed unresolved, so that an expression reached again through its own
    // reference is seen as a loop.
    ocmd->lookupNF("VE", &ve);
    OCWalk walk(maxVisibilitySteps, "Optional content visibility expression is too complex",
                veLoopMsg);
    // The value of an exhausted walk is discarded for visible, because it can be wrong either way:
    // a cut-off term counts as 1, so a Not around it would give 0 and hide the content.
    int v = evalOCVisibilityExpr(&ve, 0, &walk);
    ve.free();
    *visible = walk.exhausted ? true : v;
    return true;
}

namespace {

enum OCPolicy { policyAllOn, policyAnyOn, policyAnyOff, policyAllOff };

OCPolicy readPolicy(Dict *ocmd) {
    Object p;
    ocmd->lookup("P", &p, 0);
    // Also the result when P is missing, is not a name or has an unknown name.
    OCPolicy policy = policyAnyOn;
    if (p.isName("AllOn")) {
        policy = policyAllOn;
    } else if (p.isName("AnyOff")) {
        policy = policyAnyOff;
    } else if (p.isName("AllOff")) {
        policy = policyAllOff;
    }
    p.free();
    return policy;
}

// Folds one group's state s into the running result v. AnyOff over the states 1, 0 starts at 0,
// gives 0 || !1 = 0, then 0 || !0 = 1. The start value must suit the policy; evalPolicy supplies
// it.
int foldPolicy(OCPolicy policy, int v, int s) {
    switch (policy) {
        case policyAllOn:
            return v && s;
        case policyAnyOn:
            return v || s;
        case policyAnyOff:
            return v || !s;
        case policyAllOff:
            return v && !s;
    }
    return v;
}

}  // namespace

int OptionalContent::evalPolicy(Dict *ocmd, int *visible) {
    OCPolicy policy = readPolicy(ocmd);
    int negated = policy == policyAnyOff || policy == policyAllOff;

    Object groups;
    // Looked up unresolved first, as a lone group is known only by its reference. An array, even
    // one held by reference, finds no group here and is resolved below.
    OptionalContentGroup *single = findOCG(ocmd->lookupNF("OCGs", &groups));
    groups.free();
    if (single) {
        *visible = negated ? !single->getState() : single->getState();
        return true;
    }

    // The neutral start for foldPolicy: 1 for the two All policies, which a single group can bring
    // to 0, and 0 for the two Any policies, which a single group can raise to 1.
    int v = policy == policyAllOn || policy == policyAllOff;
    *visible = v;
    // Remains false when no entry names a known group. The start value has then been written to
    // visible, but the return value tells the caller not to rely on it.
    int found = false;
    if (ocmd->lookup("OCGs", &groups, 0)->isArray()) {
        Array *a = groups.getArray();
        for (int i = 0; i < a->getLength(); ++i) {
            Object ref;
            OptionalContentGroup *group = findOCG(a->getNF(i, &ref));
            ref.free();
            if (group) {
                v = foldPolicy(policy, v, group->getState());
                *visible = v;
                found = true;
            }
        }
    }
    groups.free();
    return found;
}

// Returns 0 or 1 for one term, which is a group reference or an array led by an operator name.
// Malformed, looping or too deep terms are reported and count as 1.
int OptionalContent::evalOCVisibilityExpr(Object *obj, int depth, OCWalk *walk) {
    if (!walk->enter(depth)) {
        return true;
    }
    int viaRef = obj->isRef();
    if (viaRef) {
        OptionalContentGroup *group = findOCG(obj);
        if (group) {
            return group->getState();
        }
        if (walk->isLoop(obj->getRef())) {
            return true;
        }
    }

    Object expr, op;
    if (!obj->fetch(xref, &expr, 0)->isArray() || expr.getArray()->getLength() < 1 ||
        !expr.getArray()->get(0, &op, 0)->isName()) {
        op.free();
        expr.free();
        error(errSyntaxError, -1, veInvalidMsg);
        return true;
    }
    Array *a = expr.getArray();
    int n = a->getLength();
    if (viaRef) {
        // Pushed only after the checks that return early, so that each push meets its pop below.
        // Popping also lets a sibling use the same array: in [And X X] the second X is not taken
        // for a loop.
        walk->path.push_back(obj->getRef());
    }

    int result = true;
    if (op.isName("Not")) {
        if (n == 2) {
            Object arg;
            result = !evalOCVisibilityExpr(a->getNF(1, &arg), depth + 1, walk);
            arg.free();
        } else {
            error(errSyntaxError, -1, veInvalidMsg);
        }
    } else if (op.isName("And") || op.isName("Or")) {
        // And stops at the first 0, Or at the first 1.
        int stopAt = op.isName("Or");
        // Also the value without operands: And gives 1, Or gives 0. For Or over the states 0, 1,
        // 0, stopAt is 1, so the loop ends at the second operand with 1.
        result = !stopAt;
        for (int i = 1; i < n && !walk->exhausted; ++i) {
            Object arg;
            result = evalOCVisibilityExpr(a->getNF(i, &arg), depth + 1, walk);
            arg.free();
            if (result == stopAt) {
                break;
            }
        }
    } else {
        error(errSyntaxError, -1, veInvalidMsg);
    }

    if (viaRef) {
        walk->path.pop_back();
    }
    op.free();
    // Freed last, because a points into expr and the operands are read through it.
    expr.free();
    return result;
}

//------------------------------------------------------------------------
// OCDisplayNode
//------------------------------------------------------------------------

OCDisplayNode *OCDisplayNode::parse(Object *obj, OptionalContent *oc, XRef *xref, int depth) {
    // One walk serves the whole recursion, so the step limit counts the tree as a whole and not
    // each sub-array.
    OCWalk walk(maxOrderSteps, "Optional content order has too many entries", orderLoopMsg);
    return parse(obj, oc, xref, depth, &walk);
}

OCDisplayNode *OCDisplayNode::parse(Object *obj, OptionalContent *oc, XRef *xref, int depth,
                                    OCWalk *walk) {
    if (!walk->enter(depth)) {
        return nullptr;
    }
    int viaRef = obj->isRef();
    if (viaRef) {
        Ref r = obj->getRef();
        // Groups are looked up before the loop test and never enter the path, so a group listed
        // several times gets a node at each place.
        OptionalContentGroup *group = oc->findOCG(&r);
        if (group) {
            return new OCDisplayNode(group);
        }
        if (walk->isLoop(r)) {
            return nullptr;
        }
    }

    Object arr;
    // A string that is not the first element ends here too and yields no node; the caller skips
    // the null.
    if (!obj->fetch(xref, &arr, 0)->isArray()) {
        arr.free();
        return nullptr;
    }
    Array *a = arr.getArray();
    OCDisplayNode *node = nullptr;
    int start = 0;
    if (a->getLength() > 0) {
        Object first;
        // A leading string labels the array itself, so ["X" A B] becomes a node X with the
        // children A and B. Starting at 1 keeps the label from being parsed as an element.
        if (a->get(0, &first, 0)->isString()) {
            node = new OCDisplayNode(first.getString());
            start = 1;
        }
        first.free();
    }
    if (!node) {
        node = new OCDisplayNode();
    }

    if (viaRef) {
        walk->path.push_back(obj->getRef());
    }
    // When the budget runs out, every level stops here and returns what it has, so the tree is cut
    // short but usable.
    for (int i = start; i < a->getLength() && !walk->exhausted; ++i) {
        Object elem;
        OCDisplayNode *child = parse(a->getNF(i, &elem), oc, xref, depth + 1, walk);
        elem.free();
        if (child) {
            node->addParsedChild(child);
        }
    }
    if (viaRef) {
        walk->path.pop_back();
    }
    arr.free();
    return node;
}

// An unlabelled array after an entry lists that entry's sub-layers.
void OCDisplayNode::addParsedChild(OCDisplayNode *child) {
    // For [A [B C] D], A is added, the unlabelled node's B and C move under A, and D becomes A's
    // sibling. A labelled array stays a node of its own, as does an unlabelled one with no entry
    // before it.
    if (child->name || child->ocg || getNumChildren() == 0) {
        addChild(child);
        return;
    }
    // takeChildren dereferences the list, which is null for an empty array.
    if (child->getNumChildren() > 0) {
        getChild(getNumChildren() - 1)->addChildren(child->takeChildren());
    }
    // Deletes just the emptied shell; its children were detached first, otherwise the destructor
    // would delete nodes that now belong to the previous entry.
    delete child;
}

OCDisplayNode::OCDisplayNode() : name(nullptr), ocg(nullptr), parent(nullptr), children(nullptr) {}

OCDisplayNode::OCDisplayNode(GString *label)
    : name(new TextString(label)), ocg(nullptr), parent(nullptr), children(nullptr) {}

// The node gets a TextString of its own because its destructor deletes name, and the group deletes
// its own name as well.
OCDisplayNode::OCDisplayNode(OptionalContentGroup *group)
    : name(new TextString()), ocg(group), parent(nullptr), children(nullptr) {
    name->insert(0, group->getName(), group->getNameLength());
}

OCDisplayNode::~OCDisplayNode() {
    delete name;
    if (children) {
        for (int i = 0; i < children->getLength(); ++i) {
            delete (OCDisplayNode *)children->get(i);
        }
        delete children;
    }
}

unsigned int *OCDisplayNode::getName() {
    // Shared by all nodes without text, so callers must neither free nor modify what getName
    // returns.
    static unsigned int empty[1] = {0};
    return name && name->getLength() > 0 ? name->getUnicode() : empty;
}

int OCDisplayNode::getNameLength() {
    return name ? name->getLength() : 0;
}

int OCDisplayNode::getNumChildren() {
    return children ? children->getLength() : 0;
}

OCDisplayNode *OCDisplayNode::getChild(int i) {
    return (OCDisplayNode *)children->get(i);
}

// Takes ownership: the destructor deletes the child. A node must be detached from its old parent
// first, or both would delete it.
void OCDisplayNode::addChild(OCDisplayNode *child) {
    if (!children) {
        children = new GList();
    }
    children->append(child);
    child->parent = this;
}

void OCDisplayNode::addChildren(GList *nodes) {
    for (int i = 0; i < nodes->getLength(); ++i) {
        addChild((OCDisplayNode *)nodes->get(i));
    }
    delete nodes;
}

GList *OCDisplayNode::takeChildren() {
    // Ownership passes to the caller along with the list. Clearing children keeps this node's
    // destructor away from the nodes, and the parent links are reset until addChild sets new ones.
    GList *list = children;
    children = nullptr;
    for (int i = 0; i < list->getLength(); ++i) {
        ((OCDisplayNode *)list->get(i))->parent = nullptr;
    }
    return list;
}
