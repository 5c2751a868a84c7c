// Symbol visibility for the few functions that leave the shared library.
#ifndef VARN_GEXPORT_H
#define VARN_GEXPORT_H

#define VARN_EXPORT __attribute__((visibility("default")))

#endif
