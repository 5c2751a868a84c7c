// Writes seeds for the XFA fuzz target: the XFA packets of the shared
// corpus's forms (read with the library, behind mode byte 0), a small form
// with data, and picture clauses with values for the three formatters.
//
//   fuzz_xfa_seeds OUTPUT_FOLDER
#include <cstdio>
#include <string>

#include "fuzz/SeedFiles.h"
#include "support/XFAPackets.h"

namespace {

const char *smallForm =
    "<?xml version='1.0'?><xdp:xdp><template><subform name='form1'>"
    "<field name='a'><ui><numericEdit/></ui><format><picture>num{z,zz9.99}</picture></format>"
    "<para hAlign='right'/></field>"
    "<subform><bind match='none'/><field name='a'><bind match='global'/></field></subform>"
    "<exclGroup name='g'><field name='r'><ui><checkButton/></ui><items><text>1</text></items>"
    "</field></exclGroup>"
    "<field name='b'><ui><barcode type='pdf417' moduleWidth='0.5mm' wideNarrowRatio='3:1'/>"
    "</ui><value><text>&#65;&amp;<![CDATA[x]]></text></value></field>"
    "<area name='ar'><field name='c'/></area></subform></template>"
    "<xfa:datasets><xfa:data><form1><a>1234.5</a><a>2</a><g>1</g></form1></xfa:data>"
    "</xfa:datasets><form><subform name='form1'><field name='c'><value><text>v</text></value>"
    "</field></subform></form></xdp:xdp>";

// Mode byte, picture, NUL, value.
const char *const pictureSeeds[][3] = {
    {"\x01", "num{z,zz9.99}", "1234.5"},
    {"\x01", "S999", "-42"},
    {"\x01", "'$'9.88", "3.100"},
    {"\x02", "text{999-99-9999}", "123456789"},
    {"\x02", "XXX' 'A", "abcd"},
    {"\x03", "date{DD/MM/YYYY}", "2024-05-17T09:30:00"},
    {"\x03", "HH:MM:SS h YY", "20240517T093007"},
};

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_xfa_seeds OUTPUT_FOLDER\n");
        return 2;
    }
    std::string out = argv[1];
    int written = 0;
    for (const varntest::CorpusXFA &x : varntest::corpusXFAPackets()) {
        written += varnfuzz::writeSeed(out + "/corpus" + std::to_string(written),
                                       std::string(1, '\0') + x.packets);
    }
    written += varnfuzz::writeSeed(out + "/form", std::string(1, '\0') + smallForm);
    for (const auto &p : pictureSeeds) {
        std::string seed = std::string(p[0]) + p[1] + std::string(1, '\0') + p[2];
        written += varnfuzz::writeSeed(out + "/picture" + std::to_string(written), seed);
    }
    printf("fuzz_xfa_seeds: %d seeds into %s\n", written, out.c_str());
    return 0;
}
