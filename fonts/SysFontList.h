// The outline fonts installed on the system, as fontconfig reports them, and
// the fuzzy matching of a PDF font name against their full names.  A PDF
// names its fonts in PostScript style ("TimesNewRomanPS-BoldMT", "Arial,Bold")
// while fontconfig gives display names ("Times New Roman Bold"), so matching
// normalises both sides in three steps of decreasing strictness.
#ifndef VARN_SYSFONTLIST_H
#define VARN_SYSFONTLIST_H

class GString;
class GList;

//------------------------------------------------------------------------

enum SysFontType {
    sysFontPFA = 0,
    sysFontPFB = 1,
    sysFontTTF = 2,
    sysFontTTC = 3,  // kept for callers; the fontconfig scan never yields it
    sysFontOTF = 4
};

//------------------------------------------------------------------------

class SysFontInfo {
  public:
    // Takes over both strings.
    SysFontInfo(GString *nameA, GString *pathA, SysFontType typeA, int fontNumA);
    ~SysFontInfo();

    SysFontInfo(const SysFontInfo &) = delete;
    SysFontInfo &operator=(const SysFontInfo &) = delete;

    // How well this font's full name fits the requested name: 0 (no match)
    // to 8 (the same name up to spaces, punctuation and case).
    int match(GString *nameA);

    // The name without spaces, commas, hyphens and underscores, upper-cased.
    static GString *mungeName1(GString *in);
    // The words of the name upper-cased and joined, each without a trailing
    // "MT"/"BT", "PS" and "WGL4", and without an encoding suffix such as
    // "Identity-H".
    static GString *mungeName2(GString *in);
    // Strips trailing style words (BOLD, ITALIC, REGULAR, ROMAN) from an
    // upper-cased name in place and tells which were there.
    static void mungeName3(GString *name, int *bold, int *italic);

    GString *name;  // the full name
    GString *path;  // the font file
    SysFontType type;
    int fontNum;  // face index within the file
};

//------------------------------------------------------------------------

class SysFontList {
  public:
    SysFontList();
    ~SysFontList();

    SysFontList(const SysFontList &) = delete;
    SysFontList &operator=(const SysFontList &) = delete;

    // The best-scoring font (the first of equal scores), or null when none
    // scores above 0.  The list keeps owning the result.
    SysFontInfo *find(GString *name);

    // Appends the scalable outline fonts that fontconfig lists.  The list is
    // filled once: later calls do nothing.  A fontconfig that does not
    // initialise leaves the list as it is.
    void scanFontconfigFonts();

    // Takes over the font.
    void addFont(SysFontInfo *fi);

    int getLength();
    SysFontInfo *get(int i);

  private:
    GList *fonts;  // SysFontInfo, owned
    int scanned;
};

#endif
