// The tagged value that carries every PDF object and every lexer token.
// An Object is a plain 16-byte value: it is initialised, copied, fetched and
// freed explicitly, never by constructors or destructors, so it can live in
// arrays and unions and be moved by assignment.
#ifndef VARN_OBJECT_H
#define VARN_OBJECT_H

#include <cstdio>
#include <cstring>

#include "base/GString.h"
#include "base/gmem.h"
#include "pdf/Error.h"

class Array;
class Dict;
class Stream;
class XRef;

// Resolving a reference may parse an object that resolves another reference
// in turn (a stream's /Length, a /Filter array, ...).  Each nested fetch goes
// one level deeper, and parsing of arrays and dictionaries inside a fetched
// object continues counting from there; at this depth references resolve to
// null, so a chain of references that leads back to itself cannot exhaust
// the stack.  XRef::fetch refuses depths at or above it as well.
const int objectRecursionLimit = 500;

//------------------------------------------------------------------------
// Ref
//------------------------------------------------------------------------

struct Ref {
    int num;  // object number
    int gen;  // generation number
};

//------------------------------------------------------------------------
// ObjectType
//------------------------------------------------------------------------

enum ObjectType {
    objBoolean,
    objInteger,
    objReal,
    objString,
    objName,
    objNull,
    objArray,
    objDictionary,
    objStream,
    objRef,
    // Tokens that only the lexer and parser produce.
    objCmd,    // an operator or keyword
    objError,  // a byte or construct that could not be read
    objEof,    // the end of the input
    // A fresh or freed Object.
    objNone
};

#define numObjTypes 14

// Display names of the kinds, indexed by ObjectType.
extern const char *const objTypeNames[numObjTypes];

//------------------------------------------------------------------------
// Object
//------------------------------------------------------------------------

class Object {
  public:
    Object() : type(objNone) { refVal.num = refVal.gen = 0; }

    // Initialisation: the previous content must already have been freed.
    Object *initBoolean(int value) {
        type = objBoolean;
        boolVal = value ? 1 : 0;
        return this;
    }
    Object *initInteger(int value) {
        type = objInteger;
        intVal = value;
        return this;
    }
    Object *initReal(double value) {
        type = objReal;
        realVal = value;
        return this;
    }
    // Takes the string over.
    Object *initString(GString *stringA) {
        type = objString;
        stringVal = stringA;
        return this;
    }
    Object *initName(const char *nameA) {
        char *copy = copyString(nameA);
        type = objName;
        nameVal = copy;
        return this;
    }
    Object *initNull() {
        type = objNull;
        return this;
    }
    Object *initArray(XRef *xref);
    Object *initDict(XRef *xref);
    // Shares dictA: one more reference to it.
    Object *initDict(Dict *dictA);
    // Takes the stream over.
    Object *initStream(Stream *streamA);
    Object *initRef(int numA, int genA) {
        type = objRef;
        refVal.num = numA;
        refVal.gen = genA;
        return this;
    }
    // A command of up to seven bytes, which is every operator, is kept in
    // the object itself: the interpreter consumes each one at once.
    Object *initCmd(const char *cmdA) {
        size_t n = strlen(cmdA);
        if (n < sizeof(cmdChars)) {
            type = objCmd;
            cmdInline = true;
            memcpy(cmdChars, cmdA, n + 1);
        } else {
            // Made before the type is set: a failed allocation leaves the
            // object as it was.
            char *copy = copyString(cmdA);
            type = objCmd;
            cmdInline = false;
            cmdVal = copy;
        }
        return this;
    }
    Object *initError() {
        type = objError;
        return this;
    }
    Object *initEof() {
        type = objEof;
        return this;
    }

    // Makes obj a copy of this object and returns obj.  Strings and names are
    // duplicated, arrays and dictionaries shared, streams copied.
    Object *copy(Object *obj);

    // obj receives the object that this reference names, resolved through
    // xref with one more level of recursion, or a copy of this object when it
    // is not a reference (or xref is null).  Returns obj.
    Object *fetch(XRef *xref, Object *obj, int recursion);

    // Releases the payload and leaves the kind objNone; harmless when
    // repeated.
    void free();

    // Kind tests.
    ObjectType getType() { return type; }
    int isBoolean() { return type == objBoolean; }
    int isInteger() { return type == objInteger; }
    int isReal() { return type == objReal; }
    int isNumber() { return type == objInteger || type == objReal; }
    int isString() { return type == objString; }
    int isName() { return type == objName; }
    int isNull() { return type == objNull; }
    int isArray() { return type == objArray; }
    int isDict() { return type == objDictionary; }
    int isStream() { return type == objStream; }
    int isRef() { return type == objRef; }
    int isCmd() { return type == objCmd; }
    int isError() { return type == objError; }
    int isEof() { return type == objEof; }
    int isNone() { return type == objNone; }

    // Kind and value tests together.
    int isName(const char *nameA) { return type == objName && !strcmp(nameVal, nameA); }
    int isCmd(const char *cmdA) { return type == objCmd && !strcmp(getCmd(), cmdA); }
    // A dictionary whose /Type is directly the name dictType.
    int isDict(const char *dictType);

    // Payload accessors; the caller has tested the kind.  Returned pointers
    // stay owned by the object.
    int getBoolean() { return boolVal; }
    int getInteger() { return intVal; }
    double getReal() { return realVal; }
    double getNumber() { return type == objInteger ? (double)intVal : realVal; }
    GString *getString() { return stringVal; }
    char *getName() { return nameVal; }
    Array *getArray() { return arrayVal; }
    Dict *getDict() { return dictVal; }
    Stream *getStream() { return streamVal; }
    Ref getRef() { return refVal; }
    int getRefNum() { return refVal.num; }
    int getRefGen() { return refVal.gen; }
    // Valid while the object stays where it is.
    char *getCmd() { return cmdInline ? cmdChars : cmdVal; }
    // Takes the name's bytes over (gfree them) and leaves the object none.
    char *takeName() {
        char *name = nameVal;
        type = objNone;
        return name;
    }

    const char *getTypeName();

    // A PDF-like rendering for traces; arrays and dictionaries are printed
    // without resolving references.
    void print(FILE *f = stdout);

    // Object accounting hook; prints nothing.
    static void memCheck(FILE *f);

  private:
    void printDepth(FILE *f, int depth);

    ObjectType type;
    unsigned char cmdInline;  // a command held in cmdChars
    union {
        int boolVal;
        int intVal;
        double realVal;
        GString *stringVal;  // owned
        char *nameVal;       // owned
        Array *arrayVal;     // shared
        Dict *dictVal;       // shared
        Stream *streamVal;   // owned
        Ref refVal;
        char *cmdVal;  // owned
        char cmdChars[8];
    };
};

#endif
