// Allocations refused under the configuration's mutexes leave them usable:
// the same configuration answers correctly afterwards.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/GString.h"
#include "fonts/CharCodeToUnicode.h"
#include "fonts/GlobalParams.h"
#include "support/AllocationFailure.h"
#include "support/FontTestEnv.h"

using varntest::refuseEachLockedAllocation;

namespace {

class ConfigAllocationFailureTest : public varntest::TempConfigTest {
  protected:
    ConfigAllocationFailureTest() : TempConfigTest("varn-allocfail-config") {}
};

// A later check could pass by luck if the broken lookup left nothing behind, so each round starts
// from a new configuration, performs the calls once with an allocation refused, then runs check on
// that same object.
TEST_F(ConfigAllocationFailureTest, LockedLookupsRecover) {
    std::ofstream(dir + "/cids") << "0041\n0042\n";
    GString coll("Test-Coll");
    auto check = [&] {
        CharCodeToUnicode *ctu = globalParams->getCIDToUnicode(&coll);
        ASSERT_NE(ctu, nullptr);
        Unicode u = 0;
        // The map file holds one code per line counted from CID 0, so CID 1 is the second line,
        // 0042.
        EXPECT_EQ(ctu->mapToUnicode(1, &u, 1), 1);
        EXPECT_EQ(u, 0x42u);
        ctu->decRefCnt();
        GString *enc = globalParams->getTextEncodingName();
        ASSERT_NE(enc, nullptr);
        EXPECT_STREQ(enc->getChars(), "Latin1");
        delete enc;
    };
    int refusals = refuseEachLockedAllocation(
        [&] {
            CharCodeToUnicode *ctu = globalParams->getCIDToUnicode(&coll);
            // With an allocation refused the lookup may give null, and then there is no reference
            // to drop.
            if (ctu) {
                ctu->decRefCnt();
            }
            delete globalParams->getTextEncodingName();
            globalParams->setBaseDir("/nowhere");
        },
        check,
        [&] {
            // A fresh configuration each time: the map is parsed under the
            // mutex on the first lookup only.
            delete globalParams;
            varntest::UncheckedAllocations unchecked;
            globalParams = varntest::newGlobalParams(dir);
            configure("cidToUnicode Test-Coll " + dir + "/cids");
        });
    // Guards against an empty pass: with no refusals, check would have shown nothing about
    // recovery.
    EXPECT_GT(refusals, 2);
}

}  // namespace
