// Objects parsed from their PDF text, streams included, for tests that
// hand objects to the library directly.
#ifndef VARN_TEST_OBJECTMAKER_H
#define VARN_TEST_OBJECTMAKER_H

#include <deque>
#include <string>
#include <vector>

#include "pdf/Array.h"
#include "pdf/Lexer.h"
#include "pdf/Object.h"
#include "pdf/Parser.h"
#include "pdf/Stream.h"

namespace varntest {

// Parses objects from text; streams read their data in place, so the texts
// live as long as the maker.
class ObjectMaker {
  public:
    Object *parse(const std::string &text, Object *obj) {
        texts.push_back(text);
        std::string &bytes = texts.back();
        Object noDict;
        noDict.initNull();
        Stream *str =
            new MemStream(const_cast<char *>(bytes.data()), 0, (unsigned int)bytes.size(), &noDict);
        Parser parser(nullptr, new Lexer(nullptr, str), true);
        return parser.getObj(obj);
    }

    // A stream object with the given dictionary entries and data.
    Object *stream(const std::string &dictEntries, const std::string &data, Object *obj) {
        std::string text = "<< " + dictEntries + " /Length " + std::to_string(data.size()) +
                           " >>\nstream\n" + data + "\nendstream\n";
        return parse(text, obj);
    }

    // Parses arrayText, then appends the extra objects (taken over).
    Object *arrayWith(const std::string &arrayText, std::vector<Object> extra, Object *obj) {
        parse(arrayText, obj);
        for (Object &o : extra) {
            obj->getArray()->add(&o);
        }
        return obj;
    }

  private:
    std::deque<std::string> texts;
};

}  // namespace varntest

#endif
