/*
 * Checks how key bindings are written, stored, matched and configured. The text parsers turn names
 * into a key code, modifier bits and context bits, a KeyBinding keeps these with its commands, and
 * the configuration searches its list of bindings in order and takes the first match. The
 * configuration tests apply bind, unbind and popupMenuCmd lines and then look at the list or at a
 * lookup. Lists returned by a lookup are copies to be freed, while the stored bindings and menu
 * commands stay with the configuration.
 */
#include "fonts/KeyBinding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/GList.h"
#include "base/GString.h"
#include "fonts/GlobalParams.h"
#include "support/ErrorCollector.h"
#include "support/FontTestEnv.h"

namespace {

// Turns a list of GString pointers into values that can be compared. With owned set, it also frees
// the strings and the list, so it must be given a copy and not a list that a binding still holds.
// A null list gives an empty result, which is how a failed lookup compares equal to Strings().
std::vector<std::string> strings(GList *list, bool owned) {
    std::vector<std::string> r;
    if (!list) {
        return r;
    }
    for (int i = 0; i < list->getLength(); ++i) {
        GString *s = (GString *)list->get(i);
        r.push_back(s->getChars());
        // The text has been copied into the vector by now, so the string can go.
        if (owned) {
            delete s;
        }
    }
    if (owned) {
        delete list;
    }
    return r;
}

typedef std::vector<std::string> Strings;

//------------------------------------------------------------------------
// the text of keys and contexts

TEST(KeyBindingText, Keys) {
    // Function keys count from zero and mouse buttons from one: f12 is 0x1100 + 11 = 0x110b,
    // mousePress32 is 0x2000 + 32 = 0x2020. Numbers outside f1 to f35 and buttons 1 to 32 are
    // refused, as are names in the wrong case. A plain "f" is still the letter.
    struct Case {
        const char *text;
        int ok;
        int code;
        // Shift is 1, ctrl is 2 and alt is 4, combined by OR in whatever order they are written. A
        // repeated modifier changes nothing: "shift-alt-shift-x" gives 1 | 4 | 1 = 5. In "ctrl--"
        // the second dash is the key itself.
        int mods;
    };
    // clang-format off
    const Case cases[] = {
        {"a", 1, 97, 0},                 {"Z", 1, 90, 0},
        {"~", 1, 126, 0},                {" ", 1, 32, 0},
        {"space", 1, 0x20, 0},           {"tab", 1, 0x1000, 0},
        {"return", 1, 0x1001, 0},        {"enter", 1, 0x1002, 0},
        {"backspace", 1, 0x1003, 0},     {"esc", 1, 0x1004, 0},
        {"insert", 1, 0x1005, 0},        {"delete", 1, 0x1006, 0},
        {"home", 1, 0x1007, 0},          {"end", 1, 0x1008, 0},
        {"pgup", 1, 0x1009, 0},          {"pgdn", 1, 0x100a, 0},
        {"left", 1, 0x100b, 0},          {"right", 1, 0x100c, 0},
        {"up", 1, 0x100d, 0},            {"down", 1, 0x100e, 0},
        {"f1", 1, 0x1100, 0},            {"f12", 1, 0x110b, 0},
        {"f35", 1, 0x1122, 0},           {"f", 1, 'f', 0},
        {"mousePress1", 1, 0x2001, 0},   {"mousePress32", 1, 0x2020, 0},
        {"mouseRelease2", 1, 0x2102, 0}, {"mouseClick3", 1, 0x2203, 0},
        {"mouseDoubleClick1", 1, 0x2301, 0}, {"mouseTripleClick10", 1, 0x240a, 0},
        {"shift-a", 1, 97, 1},           {"ctrl-o", 1, 111, 2},
        {"alt-left", 1, 0x100b, 4},      {"shift-alt-shift-x", 1, 'x', 5},
        {"alt-ctrl-shift-f5", 1, 0x1104, 7},
        {"ctrl--", 1, '-', 2},           {"ctrl-+", 1, '+', 2},
        {"-", 1, '-', 0},
        {"f0", 0, 0, 0},                 {"f36", 0, 0, 0},
        {"f123", 0, 0, 0},               {"fx", 0, 0, 0},
        {"mousePress0", 0, 0, 0},        {"mousePress33", 0, 0, 0},
        {"mousePress", 0, 0, 0},         {"mouseClick1x", 0, 0, 0},
        {"Tab", 0, 0, 0},                {"SPACE", 0, 0, 0},
        {"ctrl-", 0, 0, 0},              {"shift-", 0, 0, 0},
        {"Ctrl-a", 0, 0, 0},             {"meta-a", 0, 0, 0},
        {"", 0, 0, 0},                   {"ab", 0, 0, 0},
        {"\x7f", 0, 0, 0},               {"\x1f", 0, 0, 0},
        {"\xc3\xa9", 0, 0, 0},           {"\xe9", 0, 0, 0},
    };
    // clang-format on
    for (const Case &c : cases) {
        // Starting from -1, which is no expected result, exposes a parser that reports success
        // without storing its values. After a refusal the outputs are not looked at.
        int code = -1, mods = -1;
        EXPECT_EQ(c.ok, parseKeyBindingKey(c.text, &code, &mods)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.code, code) << c.text;
            EXPECT_EQ(c.mods, mods) << c.text;
        }
    }
}

TEST(KeyBindingText, Contexts) {
    // Context names are joined by commas and their bits combined, so "window,overLink" gives 0x2 |
    // 0x10 = 0x12, and repeating a name adds nothing. "any" stands for no bits at all and must be
    // alone. Empty items, blanks and the wrong case are refused.
    struct Case {
        const char *text;
        int ok;
        int context;
    };
    // clang-format off
    const Case cases[] = {
        {"any", 1, 0},
        {"fullScreen", 1, 0x1},    {"window", 1, 0x2},      {"continuous", 1, 0x4},
        {"singlePage", 1, 0x8},    {"overLink", 1, 0x10},   {"offLink", 1, 0x20},
        {"outline", 1, 0x40},      {"mainWin", 1, 0x80},    {"scrLockOn", 1, 0x100},
        {"scrLockOff", 1, 0x200},
        {"window,overLink", 1, 0x12},
        {"overLink,window,overLink", 1, 0x12},
        {"fullScreen,window,continuous,singlePage,overLink,offLink,outline,mainWin,scrLockOn,"
         "scrLockOff", 1, 0x3ff},
        {"window,", 0, 0},         {",window", 0, 0},       {"window,,offLink", 0, 0},
        {"any,window", 0, 0},      {"window,any", 0, 0},    {"Any", 0, 0},
        {"Window", 0, 0},          {"", 0, 0},              {",", 0, 0},
        {"window ,offLink", 0, 0}, {"windows", 0, 0},
    };
    // clang-format on
    for (const Case &c : cases) {
        int context = -1;
        EXPECT_EQ(c.ok, parseKeyBindingContext(c.text, &context)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.context, context) << c.text;
        }
    }
}

// The constructors given plain text make their own strings, while the one given a list keeps that
// very list, so the caller must not free it afterwards.
TEST(KeyBindingRecord, ConstructorsCopyOrTakeTheCommands) {
    const char cmd[] = "open";
    KeyBinding one(111, keyModCtrl, keyContextAny, cmd);
    KeyBinding two(32, 0, keyContextWindow, "a", "b");
    GList *cmds = new GList();
    cmds->append(new GString("x"));
    KeyBinding owned(1, 0, 0, cmds);
    EXPECT_EQ(Strings{"open"}, strings(one.cmds, false));
    // Comparing the addresses, not the text, shows that the command was copied.
    EXPECT_NE((const char *)cmd, ((GString *)one.cmds->get(0))->getChars());
    EXPECT_EQ((Strings{"a", "b"}), strings(two.cmds, false));
    EXPECT_EQ(cmds, owned.cmds);
    // copyCmds() makes a new list with new strings. It is freed inside strings(), and the binding
    // still holds its own.
    EXPECT_EQ((Strings{"a", "b"}), strings(two.copyCmds(), true));

    PopupMenuCmd popup(new GString("Label"), new GList());
    EXPECT_STREQ("Label", popup.label->getChars());
}

TEST(KeyBindingRecord, Matching) {
    KeyBinding letter('a', 0, keyContextAny, "x");
    // Space is 32, just below the range where shift is ignored, so shift-space does not match a
    // binding for plain space, although shift with 'a' matches 'a'.
    KeyBinding spaceKey(' ', 0, keyContextAny, "x");
    // Special keys lie above 255, so their shift bit counts as well: ctrl-shift-tab is not
    // ctrl-tab. This lets the two carry different commands, as they do in the default bindings.
    KeyBinding tab(keyCodeTab, keyModCtrl, keyContextAny, "x");
    KeyBinding linked(0x2202, 0, keyContextOverLink | keyContextWindow, "x");
    // The shift bit does not count for the characters 33 to 255.
    EXPECT_TRUE(letter.matches('a', 0, 0));
    EXPECT_TRUE(letter.matches('a', keyModShift, 0));
    EXPECT_FALSE(letter.matches('a', keyModCtrl, 0));
    EXPECT_FALSE(letter.matches('b', 0, 0));
    EXPECT_TRUE(spaceKey.matches(' ', 0, keyContextWindow));
    EXPECT_FALSE(spaceKey.matches(' ', keyModShift, 0));
    EXPECT_TRUE(tab.matches(keyCodeTab, keyModCtrl, 0));
    EXPECT_FALSE(tab.matches(keyCodeTab, keyModCtrl | keyModShift, 0));
    // Every context bit of the binding must be set in the event's.
    EXPECT_TRUE(linked.matches(0x2202, 0, 0x3ff));
    EXPECT_TRUE(linked.matches(0x2202, 0, keyContextOverLink | keyContextWindow));
    // One of the two required bits is missing, so there is no match. Extra bits in the event do no
    // harm, as the 0x3ff case shows.
    EXPECT_FALSE(linked.matches(0x2202, 0, keyContextOverLink));
    EXPECT_FALSE(linked.matches(0x2202, 0, 0));
}

//------------------------------------------------------------------------
// the bindings of the configuration

class KeyBindingConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = varntest::makeTempDir("varn-keys");
        ASSERT_FALSE(dir.empty());
        gp = varntest::newGlobalParams(dir, "empty");
    }
    void TearDown() override {
        delete gp;
        std::filesystem::remove_all(dir);
    }
    // The file name and line number given here come back in error messages as "(keys.cfg:3)",
    // which the table of bad lines expects.
    void apply(const std::string &line, int lineNum = 3) {
        varntest::configureLine(gp, line, lineNum, "keys.cfg");
    }
    // The list belongs to the configuration and is read in place, so it is not freed here.
    int count() { return gp->getAllKeyBindings()->getLength(); }
    // The lookup hands over copies, hence the true: strings() frees them after reading. A null
    // result becomes an empty vector.
    Strings lookup(int code, int mods, int context) {
        return strings(gp->getKeyBinding(code, mods, context), true);
    }

    std::string dir;
    GlobalParams *gp = nullptr;
};

TEST_F(KeyBindingConfigTest, TheDefaultBindings) {
    // The rows pin the order as well as the content, since a lookup takes the first binding that
    // fits. Codes are decimal here: 8193 is 0x2001, the press of button 1, and 4105 is 0x1009,
    // page up.
    struct Row {
        int code, mods, context;
        const char *cmd;
    };
    // clang-format off
    const Row rows[] = {
        {8193, 0, 0, "startSelection"},      {8193, 1, 0, "startExtendedSelection"},
        {8449, 0, 0, "endSelection"},        {8449, 1, 0, "endSelection"},
        {8961, 0, 0, "selectWord"},          {9217, 0, 0, "selectLine"},
        {8705, 0, 0, "followLinkNoSel"},     {8706, 0, 0x10, "followLinkInNewTab"},
        {8194, 0, 0, "startPan"},            {8450, 0, 0, "endPan"},
        {8195, 0, 0, "postPopupMenu"},       {8196, 0, 0, "scrollUpPrevPage(16)"},
        {8197, 0, 0, "scrollDownNextPage(16)"}, {8198, 0, 0, "scrollLeft(16)"},
        {8199, 0, 0, "scrollRight(16)"},     {8196, 2, 0, "zoomIn"},
        {8197, 2, 0, "zoomOut"},             {111, 2, 0, "open"},
        {114, 2, 0, "reload"},               {102, 2, 0, "find"},
        {103, 2, 0, "findNext"},             {99, 2, 0, "copy"},
        {112, 2, 0, "print"},                {48, 2, 0, "zoomPercent(125)"},
        {43, 2, 0, "zoomIn"},                {61, 2, 0, "zoomIn"},
        {45, 2, 0, "zoomOut"},               {115, 2, 0, "saveAs"},
        {116, 2, 0, "newTab"},               {110, 2, 0, "newWindow"},
        {119, 2, 0, "closeTabOrQuit"},       {108, 2, 0, "toggleFullScreenMode"},
        {113, 2, 0, "quit"},                 {4096, 2, 0, "nextTab"},
        {4096, 3, 0, "prevTab"},             {63, 2, 0, "help"},
        {4107, 4, 0, "goBackward"},          {4108, 4, 0, "goForward"},
        {4103, 2, 0, "gotoPage(1)"},         {4103, 0, 0, "scrollToTopLeft"},
        {4104, 2, 0, "gotoLastPage"},        {4104, 0, 0, "scrollToBottomRight"},
        {4105, 0, 0, "pageUp"},              {4106, 0, 0, "pageDown"},
        {4105, 2, 0, "prevPage"},            {4106, 2, 0, "nextPage"},
        {4105, 2, 0x100, "prevPageNoScroll"}, {4106, 2, 0x100, "nextPageNoScroll"},
        {4100, 0, 0x1, "windowMode"},        {4107, 0, 0, "scrollLeft(16)"},
        {4108, 0, 0, "scrollRight(16)"},     {4109, 0, 0, "scrollUp(16)"},
        {4110, 0, 0, "scrollDown(16)"},      {4109, 2, 0, "prevPage"},
        {4110, 2, 0, "nextPage"},            {4109, 2, 0x100, "prevPageNoScroll"},
        {4110, 2, 0x100, "nextPageNoScroll"}, {32, 0, 0, "pageDown"},
        {103, 0, 0, "focusToPageNum"},       {122, 0, 0, "zoomFitPage"},
        {119, 0, 0, "zoomFitWidth"},
    };
    // clang-format on
    GList *all = gp->getAllKeyBindings();
    // This has to stop the test on a mismatch, because the loop below indexes both the rows and
    // the list up to 60.
    ASSERT_EQ(61, all->getLength());
    for (int i = 0; i < 61; ++i) {
        KeyBinding *b = (KeyBinding *)all->get(i);
        EXPECT_EQ(rows[i].code, b->code) << i;
        EXPECT_EQ(rows[i].mods, b->mods) << i;
        EXPECT_EQ(rows[i].context, b->context) << i;
        EXPECT_EQ(Strings{rows[i].cmd}, strings(b->cmds, false)) << i;
    }
    EXPECT_EQ(0, gp->getNumPopupMenuCmds());
    // With no menu commands even index 0 is out of range, and the answer is null.
    EXPECT_EQ(nullptr, gp->getPopupMenuCmd(0));
}

TEST_F(KeyBindingConfigTest, LookupsFollowTheListOrder) {
    // The binding for any context comes first and matches every context.
    EXPECT_EQ(Strings{"prevPage"}, lookup(4105, keyModCtrl, keyContextScrLockOn));
    // This binding asks for the overLink bit, so the same button finds nothing when just the
    // window bit is set.
    EXPECT_EQ(Strings{"followLinkInNewTab"}, lookup(8706, 0, keyContextOverLink));
    EXPECT_EQ(Strings(), lookup(8706, 0, keyContextWindow));
    EXPECT_EQ(Strings{"windowMode"}, lookup(keyCodeEsc, 0, keyContextFullScreen));
    EXPECT_EQ(Strings(), lookup(keyCodeEsc, 0, keyContextWindow));
    EXPECT_EQ(Strings(), lookup(' ', keyModShift, 0));
    // Shift does not count for a letter, so shift with 'g' still finds the binding of plain 'g'.
    EXPECT_EQ(Strings{"focusToPageNum"}, lookup('g', keyModShift, 0));
    // Checked directly, because lookup() would show a null pointer and an empty list alike.
    EXPECT_EQ(nullptr, gp->getKeyBinding('x', 0, 0));
    // The caller gets copies: releasing them leaves the stored ones intact.
    EXPECT_EQ(Strings{"open"}, lookup('o', keyModCtrl, 0));
    EXPECT_EQ(Strings{"open"}, lookup('o', keyModCtrl, 0));
}

TEST_F(KeyBindingConfigTest, BindReplacesAndMovesToTheEnd) {
    varntest::ErrorCollector errors;
    // The key, modifiers and context equal those of a default binding, so that one is removed and
    // the new one appended. The count stays 61 and the new binding sits at index 60.
    apply("bind ctrl-o any openInNewWin");
    EXPECT_EQ(61, count());
    EXPECT_EQ(Strings{"openInNewWin"}, lookup(111, 2, 0));
    KeyBinding *last = (KeyBinding *)gp->getAllKeyBindings()->get(60);
    EXPECT_EQ(111, last->code);

    // Single quotes keep "first cmd" together as one command, and the words after the context
    // become separate commands of the same binding.
    apply("bind a any 'first cmd' second");
    EXPECT_EQ(62, count());
    // Found although shift is down and the window bit is set: shift is ignored for 'a', and a
    // binding for "any" context asks for no bits.
    EXPECT_EQ((Strings{"first cmd", "second"}), lookup('a', keyModShift, keyContextWindow));

    // The same key in another context is another binding.
    apply("bind ctrl-o window,fullScreen windowed");
    EXPECT_EQ(63, count());
    // Both ctrl-o bindings fit the context 0x3. The one for "any" was added earlier and therefore
    // wins, even though the later one is more specific.
    EXPECT_EQ(Strings{"openInNewWin"}, lookup(111, 2, 0x3));
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

TEST_F(KeyBindingConfigTest, Unbind) {
    varntest::ErrorCollector errors;
    // Unbinding compares the context exactly, so the scroll-lock binding of the same key is left
    // alone. Until now the removed binding stood before it in the list and hid it.
    apply("unbind ctrl-pgup any");
    EXPECT_EQ(60, count());
    // The binding for the scroll-lock context remains.
    EXPECT_EQ(Strings{"prevPageNoScroll"}, lookup(4105, 2, 0x100));
    EXPECT_EQ(Strings(), lookup(4105, 2, 0));
    // Removing a binding that is not there is accepted quietly: the count stays at 60 and nothing
    // is reported.
    apply("unbind ctrl-pgup any");
    apply("unbind x window");
    EXPECT_EQ(60, count());
    EXPECT_EQ(0, errors.count()) << errors.dump();
}

TEST_F(KeyBindingConfigTest, BadLinesAreReportedAndIgnored) {
    struct Case {
        const char *line;
        const char *msg;
    };
    // The word count is checked first, then the key, then the context, and the first problem ends
    // the line. That is why "bind f36 bogus cmd" complains about the key and not about the
    // context. Bind needs at least one command, and unbind takes none.
    const Case cases[] = {
        {"bind", "Bad 'bind' config file command (keys.cfg:3)"},
        {"bind ctrl-x any", "Bad 'bind' config file command (keys.cfg:3)"},
        {"bind f36 any cmd", "Bad key/modifier in 'bind' config file command (keys.cfg:3)"},
        {"bind mousePress33 any cmd",
         "Bad key/modifier in 'bind' config file command (keys.cfg:3)"},
        {"bind f0 window cmd", "Bad key/modifier in 'bind' config file command (keys.cfg:3)"},
        {"bind f36 bogus cmd", "Bad key/modifier in 'bind' config file command (keys.cfg:3)"},
        {"bind x window, cmd", "Bad context in 'bind' config file command (keys.cfg:3)"},
        {"bind x any,window cmd", "Bad context in 'bind' config file command (keys.cfg:3)"},
        {"unbind ctrl-o", "Bad 'unbind' config file command (keys.cfg:3)"},
        {"unbind ctrl-o any extra", "Bad 'unbind' config file command (keys.cfg:3)"},
        {"unbind ctrl-q2 any", "Bad key/modifier in 'unbind' config file command (keys.cfg:3)"},
        {"unbind ctrl-o Any", "Bad context in 'unbind' config file command (keys.cfg:3)"},
        {"popupMenuCmd label", "Bad 'popupMenuCmd' config file command (keys.cfg:3)"},
    };
    for (const Case &c : cases) {
        // A new collector for each line makes the count of exactly one meaningful, so a line that
        // reported two problems would fail.
        varntest::ErrorCollector errors;
        apply(c.line);
        ASSERT_EQ(1, errors.count()) << c.line << "\n" << errors.dump();
        EXPECT_EQ(c.msg, errors.last().message) << c.line;
        EXPECT_EQ(errConfigError, errors.last().category);
        // Config errors have no position in a document, which is expressed as -1.
        EXPECT_EQ(-1, errors.last().pos);
    }
    // The rejected lines left nothing behind: the list has its 61 defaults, ctrl-o still opens,
    // and no menu command was added.
    EXPECT_EQ(61, count());
    EXPECT_EQ(Strings{"open"}, lookup(111, 2, 0));
    EXPECT_EQ(0, gp->getNumPopupMenuCmds());
}

TEST_F(KeyBindingConfigTest, PopupMenuCommands) {
    // The quotes keep the two words of the label in one token. The first argument is the label and
    // the rest are its commands, so a line with a label alone is refused.
    apply("popupMenuCmd \"Copy link\" copyLinkTarget closeMenu");
    apply("popupMenuCmd Zoom zoomIn");
    ASSERT_EQ(2, gp->getNumPopupMenuCmds());
    // The pointer refers to the stored entry and stays with the configuration, so the commands are
    // read without being freed.
    PopupMenuCmd *first = gp->getPopupMenuCmd(0);
    ASSERT_NE(nullptr, first);
    EXPECT_STREQ("Copy link", first->label->getChars());
    EXPECT_EQ((Strings{"copyLinkTarget", "closeMenu"}), strings(first->cmds, false));
    EXPECT_STREQ("Zoom", gp->getPopupMenuCmd(1)->label->getChars());
    // Valid indexes run from 0 to the count minus one. The first index past the end and a negative
    // one both give null.
    EXPECT_EQ(nullptr, gp->getPopupMenuCmd(2));
    EXPECT_EQ(nullptr, gp->getPopupMenuCmd(-1));
}

}  // namespace
