// Reading a whole stream into memory under a size cap, with one contract for
// every reader: the first maxSize bytes are kept and a longer stream is
// flagged as truncated; what a truncated read means is the caller's call
// (refuse the data, or use the prefix and report it).
#ifndef VARN_STREAMREADING_H
#define VARN_STREAMREADING_H

class GString;
class Stream;

// Resets str, reads at most maxSize bytes of it (held to what a GString
// holds) and closes it again, also when an allocation fails.  Returns a new
// gmalloc block (never null; the caller frees it) and its byte count in
// *size; *truncated is set when the stream holds more than maxSize bytes.
char *readStreamToMemory(Stream *str, int maxSize, int *size, int *truncated);

// The same read into a new string.
GString *readStreamToString(Stream *str, int maxSize, int *truncated);

#endif
