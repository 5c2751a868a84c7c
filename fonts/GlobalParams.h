// The library-wide configuration object.
//
// Only the quiet setting of the diagnostic channel is here so far; the
// configuration language, the resource caches and the font lookup come with
// the configuration subsystem.
#ifndef VARN_GLOBALPARAMS_H
#define VARN_GLOBALPARAMS_H

class GlobalParams {
  public:
    // cfgFileName is not read yet.
    GlobalParams(const char *cfgFileName);
    ~GlobalParams();

    GlobalParams(const GlobalParams &) = delete;
    GlobalParams &operator=(const GlobalParams &) = delete;

    // When on, reports without an installed callback are dropped.
    int getErrQuiet();
    void setErrQuiet(int quiet);

  private:
    int errQuiet;
};

// The one configuration object of the process; null until it is created.
extern GlobalParams *globalParams;

#endif
