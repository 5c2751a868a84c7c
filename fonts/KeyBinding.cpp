/*
 * Turns the text of key bindings into numbers, decides whether an input event fits a binding, and
 * owns the command strings that go with it. The two public parsers reduce a key and a context to
 * the same code, modifier bits and context bits that a KeyBinding stores, so matches() needs only
 * integer comparisons. The parsers search constant tables and write their outputs only on success.
 * Bindings and menu entries own their strings and lists outright, which is why queries hand out
 * copies through copyCmds().
 */
#include "fonts/KeyBinding.h"

#include <cstring>

#include "base/GList.h"
#include "base/GString.h"

//------------------------------------------------------------------------
// KeyBinding
//------------------------------------------------------------------------

KeyBinding::KeyBinding(int codeA, int modsA, int contextA, const char *cmd0)
    : code(codeA), mods(modsA), context(contextA), cmds(new GList()) {
    // A heap copy is stored even for a literal, because the destructor deletes each element of the
    // list.
    cmds->append(new GString(cmd0));
}

KeyBinding::KeyBinding(int codeA, int modsA, int contextA, const char *cmd0, const char *cmd1)
    : code(codeA), mods(modsA), context(contextA), cmds(new GList()) {
    cmds->append(new GString(cmd0));
    cmds->append(new GString(cmd1));
}

// The list is adopted, not copied, so it must be non-null and its strings must be allocated with
// new and owned by nobody else; the destructor frees both.
KeyBinding::KeyBinding(int codeA, int modsA, int contextA, GList *cmdsA)
    : code(codeA), mods(modsA), context(contextA), cmds(cmdsA) {}

// The list holds untyped pointers, so the strings are cast back and deleted one by one before the
// list itself goes.
KeyBinding::~KeyBinding() {
    for (int i = 0; i < cmds->getLength(); ++i) {
        delete (GString *)cmds->get(i);
    }
    delete cmds;
}

// The three tests are code, modifiers and context, and they are not symmetric: code and modifiers
// must be equal, while the context of the event may have more bits than the binding asks for.
int KeyBinding::matches(int codeA, int modsA, int contextA) {
    if (code != codeA) {
        return 0;
    }
    // For 33 to 255 the mask drops the shift bit from both sides: a binding of '?' with ctrl (2)
    // also fits an event with shift and ctrl (3), since both reduce to 2. Space is 32 and the
    // special keys and mouse codes start at 0x1000, so there shift still tells two bindings apart.
    int modMask = (codeA >= 33 && codeA <= 255) ? ~keyModShift : ~0;
    if ((mods & modMask) != (modsA & modMask)) {
        return 0;
    }
    // What remains after the mask are bits the binding requires but the event lacks. A binding for
    // 0x10 fits an event context of 0x12, but one for 0x11 leaves 0x01 and fails. keyContextAny is
    // 0 and so fits everywhere.
    return (context & ~contextA) == 0;
}

// The result shares nothing with the binding, so it stays usable after the binding is deleted; the
// caller must delete both the strings and the list.
GList *KeyBinding::copyCmds() {
    GList *copy = new GList();
    for (int i = 0; i < cmds->getLength(); ++i) {
        copy->append(new GString((GString *)cmds->get(i)));
    }
    return copy;
}

//------------------------------------------------------------------------
// PopupMenuCmd
//------------------------------------------------------------------------

PopupMenuCmd::PopupMenuCmd(GString *labelA, GList *cmdsA) : label(labelA), cmds(cmdsA) {}

// Label and commands were taken over by the constructor, so they are released here; cmds must not
// be null.
PopupMenuCmd::~PopupMenuCmd() {
    delete label;
    for (int i = 0; i < cmds->getLength(); ++i) {
        delete (GString *)cmds->get(i);
    }
    delete cmds;
}

//------------------------------------------------------------------------
// key and context text
//------------------------------------------------------------------------

namespace {

// The meaning of code depends on the table: a modifier bit, a key code or a context bit.
struct NamedCode {
    const char *name;
    int code;
};

// clang-format off
const NamedCode modifierPrefixes[] = {
    {"shift-", keyModShift}, {"ctrl-", keyModCtrl}, {"alt-", keyModAlt},
};

// Names are compared whole and case-sensitively, so the order of the rows does not matter. "space"
// gives the same code as a literal blank.
const NamedCode keyNames[] = {
    {"space", 0x20},
    {"tab", keyCodeTab},         {"return", keyCodeReturn},     {"enter", keyCodeEnter},
    {"backspace", keyCodeBackspace}, {"esc", keyCodeEsc},       {"insert", keyCodeInsert},
    {"delete", keyCodeDelete},   {"home", keyCodeHome},         {"end", keyCodeEnd},
    {"pgup", keyCodePgUp},       {"pgdn", keyCodePgDn},         {"left", keyCodeLeft},
    {"right", keyCodeRight},     {"up", keyCodeUp},             {"down", keyCodeDown},
};

// A name followed by a number from 1 to max: code is first + number - 1.
const struct NumberedKey {
    const char *prefix;
    int first;
    // Must agree with the code ranges in the header: 35 function keys from 0x1100 end at 0x1122,
    // and 32 buttons from 0x2001 end at 0x2020.
    int max;
} numberedKeys[] = {
    {"f", keyCodeF1, 35},
    {"mousePress", keyCodeMousePress1, 32},
    {"mouseRelease", keyCodeMouseRelease1, 32},
    {"mouseClick", keyCodeMouseClick1, 32},
    {"mouseDoubleClick", keyCodeMouseDoubleClick1, 32},
    {"mouseTripleClick", keyCodeMouseTripleClick1, 32},
};

// "any" is deliberately absent, since it stands for no bits at all; that is what makes it invalid
// inside a comma list.
const NamedCode contextNames[] = {
    {"fullScreen", keyContextFullScreen},   {"window", keyContextWindow},
    {"continuous", keyContextContinuous},   {"singlePage", keyContextSinglePage},
    {"overLink", keyContextOverLink},       {"offLink", keyContextOffLink},
    {"outline", keyContextOutline},         {"mainWin", keyContextMainWin},
    {"scrLockOn", keyContextScrLockOn},     {"scrLockOff", keyContextScrLockOff},
};
// clang-format on

// One or two decimal digits naming a number from 1 to max, and nothing else.
int parseButtonNumber(const char *s, int max, int *n) {
    size_t len = strlen(s);
    // Two digits at most keep val below 100, so it cannot overflow. A leading zero passes: "05"
    // gives 5, while "00" is refused by the range test below.
    if (len < 1 || len > 2) {
        return 0;
    }
    int val = 0;
    for (size_t i = 0; i < len; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return 0;
        }
        val = val * 10 + (s[i] - '0');
    }
    if (val < 1 || val > max) {
        return 0;
    }
    *n = val;
    return 1;
}

// Tries fixed names, then numbered keys, then a single character, and leaves *code untouched when
// all three fail. "f5" becomes 0x1100 + 5 - 1 = 0x1104.
int parseKeyName(const char *name, int *code) {
    for (const NamedCode &k : keyNames) {
        if (!strcmp(name, k.name)) {
            *code = k.code;
            return 1;
        }
    }
    for (const NumberedKey &k : numberedKeys) {
        size_t prefixLen = strlen(k.prefix);
        int n;
        // A matching prefix with a bad number does not end the search. This lets a plain "f"
        // through: its number part is empty, so it falls to the single-character case and yields
        // 0x66.
        if (!strncmp(name, k.prefix, prefixLen) && parseButtonNumber(name + prefixLen, k.max, &n)) {
            *code = k.first + n - 1;
            return 1;
        }
    }
    // An empty name fails on its first byte, before name[1] is read. Bytes above 0x7e are refused
    // whether char is signed or not.
    if (name[0] >= 0x20 && name[0] <= 0x7e && name[1] == '\0') {
        *code = name[0];
        return 1;
    }
    return 0;
}

// The name is not NUL-terminated when a comma follows it, hence the explicit length. Requiring
// equal lengths stops a mere beginning such as "win" from matching "window", and makes an empty
// name fail.
int lookupContextName(const char *name, size_t len, int *bit) {
    for (const NamedCode &c : contextNames) {
        if (strlen(c.name) == len && !strncmp(name, c.name, len)) {
            *bit = c.code;
            return 1;
        }
    }
    return 0;
}

}  // namespace

int parseKeyBindingKey(const char *text, int *code, int *mods) {
    int modBits = keyModNone;
    const char *p = text;
    // Each hit restarts the scan from the first prefix, which permits any order, and repeats are
    // harmless because bits are ORed. "ctrl-shift-tab" consumes 5 and 6 characters, leaving "tab"
    // with modifiers 3. The loop ends at the first pass that consumes nothing.
    for (int found = 1; found;) {
        found = 0;
        for (const NamedCode &m : modifierPrefixes) {
            size_t len = strlen(m.name);
            if (!strncmp(p, m.name, len)) {
                modBits |= m.code;
                p += len;
                found = 1;
                break;
            }
        }
    }
    // Whatever is left must be a complete key name, so "ctrl--" binds the minus sign and "ctrl-"
    // alone is rejected.
    if (!parseKeyName(p, code)) {
        return 0;
    }
    *mods = modBits;
    return 1;
}

int parseKeyBindingContext(const char *text, int *context) {
    // Handled before the list because its value, 0, could not be told from a bit set that is still
    // empty.
    if (!strcmp(text, "any")) {
        *context = keyContextAny;
        return 1;
    }
    int bits = 0;
    const char *p = text;
    while (true) {
        const char *comma = strchr(p, ',');
        size_t len = comma ? (size_t)(comma - p) : strlen(p);
        int bit;
        // One unknown name rejects the whole text. A trailing or doubled comma produces a
        // zero-length name and is rejected here too.
        if (!lookupContextName(p, len, &bit)) {
            return 0;
        }
        // The bits accumulate as joint conditions: "fullScreen,scrLockOn" gives 0x1 | 0x100 =
        // 0x101, and matches() then demands both.
        bits |= bit;
        if (!comma) {
            break;
        }
        p = comma + 1;
    }
    *context = bits;
    return 1;
}

//------------------------------------------------------------------------
// default bindings
//------------------------------------------------------------------------

void addDefaultKeyBindings(GList *bindings) {
    // Mouse rows count from button 1, so keyCodeMousePress1 + 3 is button 4. Shift counts for
    // mouse codes, which is why endSelection needs a row with it and one without; printable
    // characters need no such pair.
    static const struct {
        int code;
        int mods;
        int context;
        const char *cmd;
    } defaults[] = {
        // clang-format off
        {keyCodeMousePress1,         keyModNone,  keyContextAny, "startSelection"},
        {keyCodeMousePress1,         keyModShift, keyContextAny, "startExtendedSelection"},
        {keyCodeMouseRelease1,       keyModNone,  keyContextAny, "endSelection"},
        {keyCodeMouseRelease1,       keyModShift, keyContextAny, "endSelection"},
        {keyCodeMouseDoubleClick1,   keyModNone,  keyContextAny, "selectWord"},
        {keyCodeMouseTripleClick1,   keyModNone,  keyContextAny, "selectLine"},
        {keyCodeMouseClick1,         keyModNone,  keyContextAny, "followLinkNoSel"},
        {keyCodeMouseClick1 + 1,     keyModNone,  keyContextOverLink, "followLinkInNewTab"},
        {keyCodeMousePress1 + 1,     keyModNone,  keyContextAny, "startPan"},
        {keyCodeMouseRelease1 + 1,   keyModNone,  keyContextAny, "endPan"},
        {keyCodeMousePress1 + 2,     keyModNone,  keyContextAny, "postPopupMenu"},
        {keyCodeMousePress1 + 3,     keyModNone,  keyContextAny, "scrollUpPrevPage(16)"},
        {keyCodeMousePress1 + 4,     keyModNone,  keyContextAny, "scrollDownNextPage(16)"},
        {keyCodeMousePress1 + 5,     keyModNone,  keyContextAny, "scrollLeft(16)"},
        {keyCodeMousePress1 + 6,     keyModNone,  keyContextAny, "scrollRight(16)"},
        {keyCodeMousePress1 + 3,     keyModCtrl,  keyContextAny, "zoomIn"},
        {keyCodeMousePress1 + 4,     keyModCtrl,  keyContextAny, "zoomOut"},
        {'o',                        keyModCtrl,  keyContextAny, "open"},
        {'r',                        keyModCtrl,  keyContextAny, "reload"},
        {'f',                        keyModCtrl,  keyContextAny, "find"},
        {'g',                        keyModCtrl,  keyContextAny, "findNext"},
        {'c',                        keyModCtrl,  keyContextAny, "copy"},
        {'p',                        keyModCtrl,  keyContextAny, "print"},
        {'0',                        keyModCtrl,  keyContextAny, "zoomPercent(125)"},
        {'+',                        keyModCtrl,  keyContextAny, "zoomIn"},
        {'=',                        keyModCtrl,  keyContextAny, "zoomIn"},
        {'-',                        keyModCtrl,  keyContextAny, "zoomOut"},
        {'s',                        keyModCtrl,  keyContextAny, "saveAs"},
        {'t',                        keyModCtrl,  keyContextAny, "newTab"},
        {'n',                        keyModCtrl,  keyContextAny, "newWindow"},
        {'w',                        keyModCtrl,  keyContextAny, "closeTabOrQuit"},
        {'l',                        keyModCtrl,  keyContextAny, "toggleFullScreenMode"},
        {'q',                        keyModCtrl,  keyContextAny, "quit"},
        {keyCodeTab,                 keyModCtrl,  keyContextAny, "nextTab"},
        {keyCodeTab,                 keyModShift | keyModCtrl, keyContextAny, "prevTab"},
        {'?',                        keyModCtrl,  keyContextAny, "help"},
        {keyCodeLeft,                keyModAlt,   keyContextAny, "goBackward"},
        {keyCodeRight,               keyModAlt,   keyContextAny, "goForward"},
        {keyCodeHome,                keyModCtrl,  keyContextAny, "gotoPage(1)"},
        {keyCodeHome,                keyModNone,  keyContextAny, "scrollToTopLeft"},
        {keyCodeEnd,                 keyModCtrl,  keyContextAny, "gotoLastPage"},
        {keyCodeEnd,                 keyModNone,  keyContextAny, "scrollToBottomRight"},
        {keyCodePgUp,                keyModNone,  keyContextAny, "pageUp"},
        {keyCodePgDn,                keyModNone,  keyContextAny, "pageDown"},
        {keyCodePgUp,                keyModCtrl,  keyContextAny, "prevPage"},
        {keyCodePgDn,                keyModCtrl,  keyContextAny, "nextPage"},
        {keyCodePgUp,                keyModCtrl,  keyContextScrLockOn, "prevPageNoScroll"},
        {keyCodePgDn,                keyModCtrl,  keyContextScrLockOn, "nextPageNoScroll"},
        {keyCodeEsc,                 keyModNone,  keyContextFullScreen, "windowMode"},
        {keyCodeLeft,                keyModNone,  keyContextAny, "scrollLeft(16)"},
        {keyCodeRight,               keyModNone,  keyContextAny, "scrollRight(16)"},
        {keyCodeUp,                  keyModNone,  keyContextAny, "scrollUp(16)"},
        {keyCodeDown,                keyModNone,  keyContextAny, "scrollDown(16)"},
        {keyCodeUp,                  keyModCtrl,  keyContextAny, "prevPage"},
        {keyCodeDown,                keyModCtrl,  keyContextAny, "nextPage"},
        {keyCodeUp,                  keyModCtrl,  keyContextScrLockOn, "prevPageNoScroll"},
        {keyCodeDown,                keyModCtrl,  keyContextScrLockOn, "nextPageNoScroll"},
        {' ',                        keyModNone,  keyContextAny, "pageDown"},
        {'g',                        keyModNone,  keyContextAny, "focusToPageNum"},
        {'z',                        keyModNone,  keyContextAny, "zoomFitPage"},
        {'w',                        keyModNone,  keyContextAny, "zoomFitWidth"},
        // clang-format on
    };
    for (const auto &d : defaults) {
        // Entries are added behind those already in the list, without looking for duplicates, and
        // whoever owns the list must delete them.
        bindings->append(new KeyBinding(d.code, d.mods, d.context, d.cmd));
    }
}
