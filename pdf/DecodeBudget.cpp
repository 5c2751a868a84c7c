/*
 * Works out how many bytes a pass may produce: about 200 times its input, raised to the floor and
 * held to the cap, or the cap alone once unchecked.
 */
#include "pdf/DecodeBudget.h"

uint64_t DecodeBudget::allowance() const {
    if (!checked) {
        return decodeBudgetCap;
    }
    // Output up to ratio * (input + 1) - 1 keeps input >= output / ratio.
    uint64_t byRatio = input < decodeBudgetCap / decodeBudgetRatio
                           ? decodeBudgetRatio * (input + 1) - 1
                           : decodeBudgetCap;
    uint64_t limit = byRatio > decodeBudgetFloor ? byRatio : decodeBudgetFloor;
    return limit < decodeBudgetCap ? limit : decodeBudgetCap;
}

bool DecodeBudget::stillWithin() {
    // Latches: input arriving later cannot reopen a spent pass, only start() does.
    if (!spent && output > allowance()) {
        spent = true;
    }
    return !spent;
}

uint64_t DecodeBudget::remaining() const {
    uint64_t limit = allowance();
    return spent || output >= limit ? 0 : limit - output;
}
