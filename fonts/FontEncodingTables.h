// The built-in encodings of simple fonts: 256 glyph names each, indexed by
// character code, null where a code has no glyph.  The tables are static and
// read-only; fonts point into them without copying.
#ifndef VARN_FONTENCODINGTABLES_H
#define VARN_FONTENCODINGTABLES_H

extern const char *const standardEncoding[256];
extern const char *const winAnsiEncoding[256];
extern const char *const macRomanEncoding[256];
extern const char *const macExpertEncoding[256];
// The Type 1 ExpertEncoding; no font of this library selects it by name.
extern const char *const expertEncoding[256];
// The built-in encodings of the standard Symbol and ZapfDingbats fonts.
extern const char *const symbolEncoding[256];
extern const char *const zapfDingbatsEncoding[256];

#endif
