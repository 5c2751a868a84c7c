// The parts of a graphics state that never change once made (colour spaces,
// patterns, functions) are shared by the saved copies of the state rather
// than copied, so that a save costs the same whatever the state holds.  A
// new object holds one reference; releaseShared drops one and deletes the
// object with the last.  Single-threaded, like the states holding them.
#ifndef VARN_STATESHARED_H
#define VARN_STATESHARED_H

class StateShared {
  public:
    void addSharedRef() { ++sharedRefs; }
    bool dropSharedRef() { return --sharedRefs == 0; }
    int getSharedRefs() const { return sharedRefs; }

  private:
    int sharedRefs = 1;
};

template <class T>
T *shareShared(T *p) {
    if (p) {
        p->addSharedRef();
    }
    return p;
}

template <class T>
void releaseShared(T *p) {
    if (p && p->dropSharedRef()) {
        delete p;
    }
}

#endif
