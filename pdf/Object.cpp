/*
 * Does the work of an Object that depends on its payload: making containers, copying, resolving
 * references, releasing and printing. Ownership decides how each kind is treated: strings, names,
 * streams and longer commands belong to a single Object, while arrays and dictionaries carry a
 * reference count that copy() raises and free() lowers. None of the init calls releases earlier
 * content, so a filled Object goes through free() before it is filled again. Printing descends
 * into containers with the non-resolving getters, so references appear as numbers.
 */
#include "pdf/Object.h"

#include "base/GString.h"
#include "pdf/Array.h"
#include "pdf/Dict.h"
#include "pdf/Stream.h"
#include "pdf/XRef.h"

// clang-format off
const char *const objTypeNames[numObjTypes] = {
    "boolean",
    "integer",
    "real",
    "string",
    "name",
    "null",
    "array",
    "dictionary",
    "stream",
    "ref",
    "cmd",
    "error",
    "eof",
    "none"
};
// clang-format on

// Arrays and dictionaries can be made to contain themselves through the
// object API; printing stops descending here instead of recursing forever.
static const int maxPrintDepth = objectRecursionLimit;

// The value is made before the type is set: an allocation that fails leaves
// the object as it was, never a container without its contents.
Object *Object::initArray(XRef *xref) {
    Array *a = new Array(xref);
    type = objArray;
    arrayVal = a;
    return this;
}

Object *Object::initDict(XRef *xref) {
    Dict *d = new Dict(xref);
    type = objDictionary;
    dictVal = d;
    return this;
}

// The caller keeps its own reference; free() on this object gives back just the one taken here.
Object *Object::initDict(Dict *dictA) {
    type = objDictionary;
    dictVal = dictA;
    dictVal->incRef();
    return this;
}

// A stream has no count, so the same streamA must not be put into two Objects: each free() would
// delete it.
Object *Object::initStream(Stream *streamA) {
    type = objStream;
    streamVal = streamA;
    return this;
}

// obj is written only once the copy is complete: an allocation that fails
// leaves it as it was, never sharing this object's string or stream.
Object *Object::copy(Object *obj) {
    // The plain assignment already carries numbers, references and the type; the cases below
    // replace owned pointers or raise a count.
    Object copied = *this;
    switch (type) {
        case objString:
            copied.stringVal = new GString(stringVal);
            break;
        case objName:
            copied.nameVal = copyString(nameVal);
            break;
        case objArray:
            // Both Objects now show the same array, so a change made through one is seen through
            // the other.
            arrayVal->incRef();
            break;
        case objDictionary:
            dictVal->incRef();
            break;
        case objStream:
            copied.streamVal = streamVal->copy();
            break;
        case objCmd:
            // An inline command lies in the union itself and came across with the assignment.
            if (!cmdInline) {
                copied.cmdVal = copyString(cmdVal);
            }
            break;
        default:
            break;
    }
    *obj = copied;
    return obj;
}

Object *Object::fetch(XRef *xref, Object *obj, int recursion) {
    if (type != objRef || !xref) {
        return copy(obj);
    }
    // A call at depth 499 still passes 500 on to xref, while a call at 500 ends here with null.
    if (recursion >= objectRecursionLimit) {
        return obj->initNull();
    }
    return xref->fetch(refVal.num, refVal.gen, obj, recursion + 1);
}

void Object::free() {
    switch (type) {
        case objString:
            delete stringVal;
            break;
        case objName:
            gfree(nameVal);
            break;
        case objArray:
            if (arrayVal->decRef() == 0) {
                delete arrayVal;
            }
            break;
        case objDictionary:
            if (dictVal->decRef() == 0) {
                delete dictVal;
            }
            break;
        case objStream:
            delete streamVal;
            break;
        case objCmd:
            // cmdVal shares its bytes with cmdChars, so for an inline command gfree() would be
            // given letters as an address.
            if (!cmdInline) {
                gfree(cmdVal);
            }
            break;
        default:
            break;
    }
    // This makes a second free() fall through to the default case; the old payload bits stay but
    // are no longer looked at.
    type = objNone;
}

int Object::isDict(const char *dictType) {
    return type == objDictionary && dictVal->is(dictType);
}

const char *Object::getTypeName() {
    // The unsigned comparison turns a negative type into a huge value, so one test covers both
    // ends of the table.
    if ((unsigned int)type >= (unsigned int)numObjTypes) {
        return "unknown";
    }
    return objTypeNames[type];
}

void Object::print(FILE *f) {
    printDepth(f, 0);
}

void Object::printDepth(FILE *f, int depth) {
    Object obj;
    switch (type) {
        case objBoolean:
            fprintf(f, "%s", boolVal ? "true" : "false");
            break;
        case objInteger:
            fprintf(f, "%d", intVal);
            break;
        case objReal:
            fprintf(f, "%g", realVal);
            break;
        case objString:
            fputc('(', f);
            // Written by length because a PDF string may contain NUL bytes; parentheses and
            // backslashes inside it are not escaped.
            fwrite(stringVal->getChars(), 1, (size_t)stringVal->getLength(), f);
            fputc(')', f);
            break;
        case objName:
            fprintf(f, "/%s", nameVal);
            break;
        case objNull:
            fprintf(f, "null");
            break;
        case objArray:
            fprintf(f, "[");
            // At the limit the contents are left out but the brackets still close, giving "[]" or,
            // for a dictionary, "<< >>".
            if (depth < maxPrintDepth) {
                for (int i = 0; i < arrayVal->getLength(); ++i) {
                    if (i > 0) {
                        fprintf(f, " ");
                    }
                    arrayVal->getNF(i, &obj);
                    obj.printDepth(f, depth + 1);
                    obj.free();
                }
            }
            fprintf(f, "]");
            break;
        case objDictionary:
            fprintf(f, "<<");
            if (depth < maxPrintDepth) {
                for (int i = 0; i < dictVal->getLength(); ++i) {
                    // With the blanks placed here and before the closing mark, two entries come
                    // out as "<< /A 1 /B 2 >>".
                    fprintf(f, " /%s ", dictVal->getKey(i));
                    dictVal->getValNF(i, &obj);
                    obj.printDepth(f, depth + 1);
                    // obj is reused for the next entry, so this value must be released first.
                    obj.free();
                }
            }
            fprintf(f, " >>");
            break;
        case objStream:
            fprintf(f, "<stream>");
            break;
        case objRef:
            fprintf(f, "%d %d R", refVal.num, refVal.gen);
            break;
        case objCmd:
            fprintf(f, "%s", getCmd());
            break;
        case objError:
            fprintf(f, "<error>");
            break;
        case objEof:
            fprintf(f, "<EOF>");
            break;
        case objNone:
            fprintf(f, "<none>");
            break;
    }
}

void Object::memCheck(FILE * /*f*/) {}
