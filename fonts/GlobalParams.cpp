#include "fonts/GlobalParams.h"

GlobalParams *globalParams = nullptr;

GlobalParams::GlobalParams(const char * /*cfgFileName*/) : errQuiet(0) {}

GlobalParams::~GlobalParams() {}

int GlobalParams::getErrQuiet() {
    return errQuiet;
}

void GlobalParams::setErrQuiet(int quiet) {
    errQuiet = quiet;
}
