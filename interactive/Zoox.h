// A small, tolerant XML reader: a byte buffer becomes a tree of nodes.  It
// never reports errors (malformed markup still gives a tree) and keeps the
// bytes as they are, turning only references into UTF-8.  It reads no
// external entity and expands no entity declared in a DOCTYPE.  The same
// classes write a tree back out as XML text.
#ifndef VARN_ZOOX_H
#define VARN_ZOOX_H

class GString;
class GList;
class GHash;

class ZxDoc;
class ZxXMLDecl;
class ZxDocTypeDecl;
class ZxElement;
class ZxAttr;

// Receives the output of write(); false stops the writing.
typedef bool (*ZxWriteFunc)(void *stream, const char *text, int len);

//------------------------------------------------------------------------

class ZxNode {
  public:
    ZxNode();
    // Deletes the children, the whole subtree, without recursing.
    virtual ~ZxNode();

    ZxNode(const ZxNode &) = delete;
    ZxNode &operator=(const ZxNode &) = delete;

    virtual bool isDoc() { return false; }
    virtual bool isXMLDecl() { return false; }
    virtual bool isDocTypeDecl() { return false; }
    virtual bool isComment() { return false; }
    virtual bool isPI() { return false; }
    virtual bool isElement() { return false; }
    virtual bool isElement(const char * /*type*/) { return false; }
    virtual bool isCharData() { return false; }

    ZxNode *getFirstChild() { return firstChild; }
    ZxNode *getNextChild() { return next; }
    ZxNode *getLastChild() { return lastChild; }
    ZxNode *getParent() { return parent; }

    // This node when it is an element of that type, else the first such
    // descendant in document order; null when there is none.
    ZxNode *findFirstElement(const char *type);
    // The first direct child element of that type, or null.
    ZxElement *findFirstChildElement(const char *type);
    // This node and its descendants of that type, depth first, in a new list
    // (or appended to a given one); the list does not own them.
    GList *findAllElements(const char *type);
    void findAllElements(const char *type, GList *results);
    // The direct children of that type, in a new list.
    GList *findAllChildElements(const char *type);

    // Appends node (taken over) after the last child.
    virtual void addChild(ZxNode *node);

    // Editing: a node that already has a parent or a next sibling is left
    // alone.  A null after inserts first; an after that is not a child does
    // nothing.
    void appendChild(ZxNode *node);
    void insertChildAfter(ZxNode *node, ZxNode *after);
    // Unlinks a child and gives it back (the caller owns it), or null.
    ZxNode *deleteChild(ZxNode *node);

    // Serialises the subtree; false as soon as writeFunc returns false.
    virtual bool write(ZxWriteFunc writeFunc, void *stream) = 0;

  private:
    bool canAdopt(ZxNode *node);

  protected:
    // Lets the document forget a child it recorded.
    virtual void childRemoved(ZxNode * /*node*/) {}

    ZxNode *next;
    ZxNode *parent;
    ZxNode *firstChild;
    ZxNode *lastChild;
};

//------------------------------------------------------------------------

class ZxDoc : public ZxNode {
  public:
    // Parses a buffer (not needed afterwards); null when no root element is
    // found.  The caller deletes the document.
    static ZxDoc *loadMem(const char *data, unsigned int dataLen);
    static ZxDoc *loadFile(const char *fileName);

    ZxDoc();
    ~ZxDoc() override;

    bool isDoc() override { return true; }

    ZxXMLDecl *getXMLDecl() { return xmlDecl; }
    ZxDocTypeDecl *getDocTypeDecl() { return docTypeDecl; }
    ZxElement *getRoot() { return root; }

    // Records the first declaration, document type and element.
    void addChild(ZxNode *node) override;

    // Each top-level node followed by a line feed.
    bool write(ZxWriteFunc writeFunc, void *stream) override;
    // True whenever the file could be created.
    bool writeFile(const char *fileName);

    // Elements nested deeper than this are kept as character data of the
    // deepest element, so that neither the parser nor the tree walks of its
    // users can run out of stack.
    static constexpr int maxDepth = 1000;

  private:
    bool parse(const char *data, unsigned int dataLen);
    void parseXMLDecl(ZxNode *par);
    void parseDocTypeDecl(ZxNode *par);
    void parseElement(ZxNode *par, int depth);
    ZxAttr *parseAttr();
    void parseContent(ZxElement *par, int depth);
    void parseCharData(ZxElement *par);
    void parseText(GString *out, char end);
    void parseCDSect(ZxNode *par);
    void parseMisc(ZxNode *par);
    void parseComment(ZxNode *par);
    void parsePI(ZxNode *par);
    GString *parseName();
    GString *parseQuotedString();
    void parseReference(GString *out, char endQuote);
    void skipSpace();
    bool match(const char *s);
    void childRemoved(ZxNode *node) override;

    ZxXMLDecl *xmlDecl;
    ZxDocTypeDecl *docTypeDecl;
    ZxElement *root;

    const char *parsePos;
    const char *parseEnd;
};

//------------------------------------------------------------------------

class ZxXMLDecl : public ZxNode {
  public:
    // Takes over the strings; encodingA may be null.
    ZxXMLDecl(GString *versionA, GString *encodingA, bool standaloneA);
    ~ZxXMLDecl() override;

    bool isXMLDecl() override { return true; }
    GString *getVersion() { return version; }
    GString *getEncoding() { return encoding; }
    bool getStandalone() { return standalone; }

    bool write(ZxWriteFunc writeFunc, void *stream) override;

  private:
    GString *version;
    GString *encoding;
    bool standalone;
};

//------------------------------------------------------------------------

class ZxDocTypeDecl : public ZxNode {
  public:
    explicit ZxDocTypeDecl(GString *nameA);
    ~ZxDocTypeDecl() override;

    bool isDocTypeDecl() override { return true; }
    GString *getName() { return name; }

    bool write(ZxWriteFunc writeFunc, void *stream) override;

  private:
    GString *name;
};

//------------------------------------------------------------------------

class ZxComment : public ZxNode {
  public:
    explicit ZxComment(GString *textA);
    ~ZxComment() override;

    bool isComment() override { return true; }
    GString *getText() { return text; }

    bool write(ZxWriteFunc writeFunc, void *stream) override;

  private:
    GString *text;
};

//------------------------------------------------------------------------

class ZxPI : public ZxNode {
  public:
    ZxPI(GString *targetA, GString *textA);
    ~ZxPI() override;

    bool isPI() override { return true; }
    GString *getTarget() { return target; }
    GString *getText() { return text; }

    bool write(ZxWriteFunc writeFunc, void *stream) override;

  private:
    GString *target;
    GString *text;
};

//------------------------------------------------------------------------

class ZxElement : public ZxNode {
  public:
    explicit ZxElement(GString *typeA);
    ~ZxElement() override;

    bool isElement() override { return true; }
    bool isElement(const char *typeA) override;

    GString *getType() { return type; }
    // The attribute of that name (the one added last when the name is
    // repeated), or null.
    ZxAttr *findAttr(const char *attrName);
    // The attributes in document order.
    ZxAttr *getFirstAttr() { return firstAttr; }
    // Takes over attr.
    void addAttr(ZxAttr *attr);

    bool write(ZxWriteFunc writeFunc, void *stream) override;

  private:
    friend class ZxNode;
    bool writeStartTag(ZxWriteFunc writeFunc, void *stream);
    bool writeEndTag(ZxWriteFunc writeFunc, void *stream);

    GString *type;
    // Attribute name -> ZxAttr (keys not owned); made with the first attribute.
    GHash *attrs;
    ZxAttr *firstAttr;
    ZxAttr *lastAttr;
};

//------------------------------------------------------------------------

class ZxAttr {
  public:
    // Takes over the strings.
    ZxAttr(GString *nameA, GString *valueA);
    ~ZxAttr();

    ZxAttr(const ZxAttr &) = delete;
    ZxAttr &operator=(const ZxAttr &) = delete;

    GString *getName() { return name; }
    // With references already replaced.
    GString *getValue() { return value; }
    ZxAttr *getNextAttr() { return next; }
    ZxNode *getParent() { return parent; }

  private:
    friend class ZxElement;

    GString *name;
    GString *value;
    ZxElement *parent;
    ZxAttr *next;
};

//------------------------------------------------------------------------

class ZxCharData : public ZxNode {
  public:
    // parsedA: false for a CDATA section.
    ZxCharData(GString *dataA, bool parsedA);
    ~ZxCharData() override;

    bool isCharData() override { return true; }
    GString *getData() { return data; }
    bool isParsed() { return parsed; }

    bool write(ZxWriteFunc writeFunc, void *stream) override;

  private:
    GString *data;
    bool parsed;
};

#endif
