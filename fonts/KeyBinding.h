// Input bindings of a viewer, carried by the configuration: which commands a
// key or mouse event runs in which context, and the entries of a popup menu.
// The library stores and answers queries about them; it never runs them.
#ifndef VARN_KEYBINDING_H
#define VARN_KEYBINDING_H

class GList;
class GString;

//------------------------------------------------------------------------
// key codes: printable ASCII 0x20..0x7e stands for itself

#define keyCodeTab 0x1000
#define keyCodeReturn 0x1001
#define keyCodeEnter 0x1002
#define keyCodeBackspace 0x1003
#define keyCodeEsc 0x1004
#define keyCodeInsert 0x1005
#define keyCodeDelete 0x1006
#define keyCodeHome 0x1007
#define keyCodeEnd 0x1008
#define keyCodePgUp 0x1009
#define keyCodePgDn 0x100a
#define keyCodeLeft 0x100b
#define keyCodeRight 0x100c
#define keyCodeUp 0x100d
#define keyCodeDown 0x100e
#define keyCodeF1 0x1100  // fN is keyCodeF1 + N - 1
#define keyCodeF35 0x1122
#define keyCodeMousePress1 0x2001  // button N is ...1 + N - 1, N up to 32
#define keyCodeMousePress32 0x2020
#define keyCodeMouseRelease1 0x2101
#define keyCodeMouseRelease32 0x2120
#define keyCodeMouseClick1 0x2201
#define keyCodeMouseClick32 0x2220
#define keyCodeMouseDoubleClick1 0x2301
#define keyCodeMouseDoubleClick32 0x2320
#define keyCodeMouseTripleClick1 0x2401
#define keyCodeMouseTripleClick32 0x2420

//------------------------------------------------------------------------
// modifier bits

#define keyModNone 0
#define keyModShift (1 << 0)
#define keyModCtrl (1 << 1)
#define keyModAlt (1 << 2)

//------------------------------------------------------------------------
// context bits: a binding applies where all of its bits are set

#define keyContextAny 0
#define keyContextFullScreen (1 << 0)
#define keyContextWindow (1 << 1)
#define keyContextContinuous (1 << 2)
#define keyContextSinglePage (1 << 3)
#define keyContextOverLink (1 << 4)
#define keyContextOffLink (1 << 5)
#define keyContextOutline (1 << 6)
#define keyContextMainWin (1 << 7)
#define keyContextScrLockOn (1 << 8)
#define keyContextScrLockOff (1 << 9)

//------------------------------------------------------------------------

class KeyBinding {
  public:
    // The commands are copied.
    KeyBinding(int codeA, int modsA, int contextA, const char *cmd0);
    KeyBinding(int codeA, int modsA, int contextA, const char *cmd0, const char *cmd1);
    // Takes the list of GString commands over.
    KeyBinding(int codeA, int modsA, int contextA, GList *cmdsA);
    ~KeyBinding();

    KeyBinding(const KeyBinding &) = delete;
    KeyBinding &operator=(const KeyBinding &) = delete;

    // 1 when an event with this code and these modifiers, in a context with
    // these bits set, runs this binding.  For the printable characters 33 to
    // 255 the shift bit does not count: the character already tells it.
    int matches(int codeA, int modsA, int contextA);

    // A new list of new copies of the commands.
    GList *copyCmds();

    int code;
    int mods;
    int context;
    GList *cmds;  // GString, run in order
};

//------------------------------------------------------------------------

class PopupMenuCmd {
  public:
    // Takes the label and the list of GString commands over.
    PopupMenuCmd(GString *labelA, GList *cmdsA);
    ~PopupMenuCmd();

    PopupMenuCmd(const PopupMenuCmd &) = delete;
    PopupMenuCmd &operator=(const PopupMenuCmd &) = delete;

    GString *label;
    GList *cmds;  // GString
};

//------------------------------------------------------------------------
// the text forms of "bind" and "unbind" lines

// "shift-", "ctrl-" and "alt-" prefixes in any order, then a key name or a
// single printable character.  1 with *code and *mods set; 0 for anything
// else.
int parseKeyBindingKey(const char *text, int *code, int *mods);

// "any", or context names joined by commas.  1 with *context set; 0 for
// anything else (an empty or unknown name, "any" inside a list).
int parseKeyBindingContext(const char *text, int *context);

// Appends the viewer's standard bindings to bindings.
void addDefaultKeyBindings(GList *bindings);

#endif
