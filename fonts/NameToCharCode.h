// A hash table from glyph names to 32-bit codes (open addressing, linear
// probing, kept under half full).  It holds the configuration's glyph-name
// table and its reverse MacRoman table.  No lock: it is filled while the
// configuration is read and only looked up afterwards.
#ifndef VARN_NAMETOCHARCODE_H
#define VARN_NAMETOCHARCODE_H

class NameToCharCode {
  public:
    NameToCharCode();
    // Sized at once for expectedAdds calls of add, as many growth steps
    // would leave it.
    explicit NameToCharCode(int expectedAdds);
    ~NameToCharCode();

    NameToCharCode(const NameToCharCode &) = delete;
    NameToCharCode &operator=(const NameToCharCode &) = delete;

    // Stores a copy of name with the value c, or gives an existing name the
    // new value.
    void add(const char *name, unsigned int c);
    // The same for a name in static storage, which is not copied.
    void addStatic(const char *name, unsigned int c);

    // The value of name; 0 when it is absent (and for a name stored with 0).
    unsigned int lookup(const char *name);

  private:
    struct Slot {
        const char *name;
        unsigned int c;
        unsigned char owned;  // name was copied and is freed with the table
    };

    void add(const char *name, unsigned int c, int copy);
    int hash(const char *name);
    void grow();
    void allocate();

    Slot *tab;
    int size;
    int len;  // add calls so far, replacements included
};

#endif
