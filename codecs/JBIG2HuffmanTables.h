// Huffman table lines of JBIG2 and the fifteen standard tables (B.1 to B.15
// of the JBIG2 standard), stored with their prefixes already assigned.
//
// A table is an array of lines in order of increasing prefix length, ending
// with the line {0, 0, jbig2HuffmanEOT, 0}.
#ifndef VARN_JBIG2HUFFMANTABLES_H
#define VARN_JBIG2HUFFMANTABLES_H

struct JBIG2HuffmanTable {
    int val;                 // first value of the range; the top of it for a lower-range line
    unsigned int prefixLen;  // 0: the line takes no part in the code
    unsigned int rangeLen;   // offset bits after the prefix, or one of the marks below
    unsigned int prefix;     // right-aligned
};

const unsigned int jbig2HuffmanLOW = 0xfffffffd;  // lower-range line: val minus a 32-bit offset
const unsigned int jbig2HuffmanOOB = 0xfffffffe;  // the out-of-band value
const unsigned int jbig2HuffmanEOT = 0xffffffff;  // end of table

extern const JBIG2HuffmanTable huffTableA[];
extern const JBIG2HuffmanTable huffTableB[];
extern const JBIG2HuffmanTable huffTableC[];
extern const JBIG2HuffmanTable huffTableD[];
extern const JBIG2HuffmanTable huffTableE[];
extern const JBIG2HuffmanTable huffTableF[];
extern const JBIG2HuffmanTable huffTableG[];
extern const JBIG2HuffmanTable huffTableH[];
extern const JBIG2HuffmanTable huffTableI[];
extern const JBIG2HuffmanTable huffTableJ[];
extern const JBIG2HuffmanTable huffTableK[];
extern const JBIG2HuffmanTable huffTableL[];
extern const JBIG2HuffmanTable huffTableM[];
extern const JBIG2HuffmanTable huffTableN[];
extern const JBIG2HuffmanTable huffTableO[];

#endif
