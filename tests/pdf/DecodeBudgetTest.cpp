/*
 * Checks how much decoded output a DecodeBudget lets through for the input it has been told about.
 * Input is reported with addInput, output is charged with addOutput, and the first charge over the
 * allowance marks the pass as spent. A spent pass stays spent until start() opens a new one, which
 * clears the counts and the report flag but keeps the unchecked setting.
 */
#include "pdf/DecodeBudget.h"

#include <gtest/gtest.h>

namespace {

// A budget that frees itself when the test ends.
struct Budget {
    DecodeBudget *b = new DecodeBudget();
    ~Budget() { b->decRef(); }
    DecodeBudget *operator->() { return b; }
};

struct AllowanceCase {
    const char *what;
    uint64_t input;
    bool checked;
    uint64_t allowance;  // the most output that passes
};

// The ratio case works out as 1000000 * 200 + 199 = 200000199, the largest output whose whole
// quotient by 200 is still 1000000.
TEST(DecodeBudget, AllowanceFollowsTheInput) {
    // clang-format off
    const AllowanceCase cases[] = {
        {"nothing read: the floor",        0,                     true,  decodeBudgetFloor},
        {"below the floor's input",        1000,                  true,  decodeBudgetFloor},
        {"the ratio takes over",           1000000,               true,  200000199},
        {"the cap bounds the ratio",       (uint64_t)1 << 32,     true,  decodeBudgetCap},
        {"unchecked: only the cap",        0,                     false, decodeBudgetCap},
    };
    // clang-format on
    for (const AllowanceCase &c : cases) {
        SCOPED_TRACE(c.what);
        Budget b;
        if (!c.checked) {
            b->uncheck();
        }
        b->addInput(c.input);
        EXPECT_EQ(b->remaining(), c.allowance);
        EXPECT_TRUE(b->addOutput(c.allowance));
        EXPECT_FALSE(b->isSpent());
        EXPECT_EQ(b->remaining(), 0u);
        // Landing exactly on the allowance is not yet spent; a single byte more is.
        EXPECT_FALSE(b->addOutput(1));
        EXPECT_TRUE(b->isSpent());
    }
}

TEST(DecodeBudget, MoreInputDoesNotReviveASpentPass) {
    Budget b;
    EXPECT_FALSE(b->addOutput(decodeBudgetFloor + 1));
    // This much input would raise the allowance far above the floor, so only the spent mark can
    // refuse the next byte.
    b->addInput(decodeBudgetFloor);
    EXPECT_FALSE(b->addOutput(1));
    EXPECT_EQ(b->remaining(), 0u);
}

TEST(DecodeBudget, OneReportPerPass) {
    Budget b;
    EXPECT_FALSE(b->takeReport());  // nothing spent yet
    b->addOutput(decodeBudgetFloor + 1);
    EXPECT_TRUE(b->takeReport());
    EXPECT_FALSE(b->takeReport());
    b->start();
    EXPECT_FALSE(b->isSpent());
    EXPECT_EQ(b->getInput(), 0u);
    EXPECT_EQ(b->getOutput(), 0u);
    b->addOutput(decodeBudgetFloor + 1);
    EXPECT_TRUE(b->takeReport());
}

TEST(DecodeBudget, UncheckingSurvivesANewPass) {
    Budget b;
    b->uncheck();
    b->start();
    EXPECT_FALSE(b->isChecked());
    EXPECT_TRUE(b->addOutput(decodeBudgetFloor * 10));
}

}  // namespace
