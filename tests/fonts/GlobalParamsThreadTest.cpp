// Getters, setters and resource lookups of the configuration used from
// several threads at once.  Meant to be run under ThreadSanitizer as well.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/GList.h"
#include "base/GString.h"
#include "fonts/CMap.h"
#include "fonts/CharCodeToUnicode.h"
#include "fonts/GlobalParams.h"
#include "fonts/UnicodeMap.h"
#include "pdf/Error.h"

#include "support/TempFiles.h"

namespace {

// Runs against a GlobalParams built from a config file of its own. The object is installed in the
// global pointer, because code such as error() reads the configuration from there, and the former
// one is put back afterwards.
class GlobalParamsThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = varntest::makeTempDir("varn-gpt");
        ASSERT_FALSE(dir.empty());
        // CID 0 maps to 0x41 and CID 1 to 0x42. The lookup test asks for CID 1, so it also checks
        // that the second line was read.
        write("cid", "0041\n0042\n");
        write("u2u", "0041 0061\n");
        for (int i = 0; i < 6; ++i) {
            // The decimal sum is written as text and read back as hex, so Map0 turns 0x41 into
            // byte 0x41 and Map5 turns it into 0x46. This works while the last digit stays below
            // ten, which holds for i up to 5.
            write("map" + std::to_string(i), "0041 " + std::to_string(41 + i) + "\n");
        }
        std::string cfg = "cidToUnicode Coll-T " + dir + "/cid\n" + "unicodeToUnicode Font " + dir +
                          "/u2u\n" + "dropFont Dropped\n" + "errQuiet yes\n";
        for (int i = 0; i < 6; ++i) {
            cfg += "unicodeMap Map" + std::to_string(i) + " " + dir + "/map" + std::to_string(i) +
                   "\n";
        }
        // The config file must be complete before the constructor below reads it.
        write("config", cfg);
        saved = globalParams;
        globalParams = new GlobalParams((dir + "/config").c_str());
    }
    void TearDown() override {
        delete globalParams;
        globalParams = saved;
        std::filesystem::remove_all(dir);
    }
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // data can be read straight away.
    void write(const std::string &name, const std::string &data) {
        std::ofstream(dir + "/" + name, std::ios::binary) << data;
    }

    std::string dir;
    GlobalParams *saved = nullptr;
};

// Runs body(thread index, iteration) on n threads.
template <class F>
void runThreads(int n, int iterations, F body) {
    // The threads share one body by reference. That is valid because they are joined before this
    // function returns, but it also means that whatever the body captures is shared and must be
    // atomic, read-only or locked.
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t) {
        threads.emplace_back([t, iterations, &body] {
            for (int i = 0; i < iterations; ++i) {
                body(t, i);
            }
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
}

TEST_F(GlobalParamsThreadTest, SettersAndGettersStayConsistent) {
    GlobalParams *gp = globalParams;
    // Workers count what went wrong, and the main thread checks the total after the join.
    std::atomic<int> torn(0);
    char a4[] = "A4", letter[] = "letter", dos[] = "dos", unixName[] = "unix";
    char yes[] = "yes", no[] = "no";
    runThreads(8, 2000, [&](int t, int i) {
        // Eight threads over four roles give two threads for each role, so writers also compete
        // with writers of the same setting.
        switch (t % 4) {
            case 0:
                gp->setPSPaperSize(i % 2 ? a4 : letter);
                gp->setTextEOL(i % 2 ? dos : unixName);
                gp->setAntialias(i % 2 ? yes : no);
                gp->setScreenGamma(i % 2 ? 2.0 : 1.0);
                break;
            case 1: {
                // A paper size is set as a whole: never half of one and half
                // of the other.
                int llx, lly, urx, ury;
                gp->getPSImageableArea(&llx, &lly, &urx, &ury);
                // Only A4 (595 by 842) and letter (612 by 792) are ever set, so a pair such as 595
                // by 792 means a read in the middle of an update. A reader may run before the
                // first writer, so the starting values have to pass these checks as well.
                if (!((urx == 595 && ury == 842) || (urx == 612 && ury == 792))) {
                    ++torn;
                }
                int eol = gp->getTextEOL();
                double gamma = gp->getScreenGamma();
                if ((eol != textEOLUnix && eol != textEOLDos) || (gamma != 1.0 && gamma != 2.0)) {
                    ++torn;
                }
                break;
            }
            case 2: {
                // String settings are replaced and copied under the lock.
                char zoom[16];
                snprintf(zoom, sizeof(zoom), "%d", i);
                gp->setInitialZoom(zoom);
                gp->setTextEncoding(i % 2 ? "UTF-8" : "Latin1");
                gp->setBaseDir(i % 2 ? "/a" : "/b");
                // The getter returns a copy that the caller must delete, so another thread can
                // replace the setting meanwhile.
                delete gp->getInitialZoom();
                break;
            }
            case 3: {
                GString *enc = gp->getTextEncodingName();
                // cmp() returns 0 for equal strings, so the condition holds when the name is
                // neither of the two that the writers set.
                if (enc->cmp("UTF-8") && enc->cmp("Latin1")) {
                    ++torn;
                }
                delete enc;
                UnicodeMap *map = gp->getTextEncoding();
                if (!map) {
                    ++torn;
                } else {
                    map->decRefCnt();
                }
                delete gp->getBaseDir();
                // This stores the value the config file already gave, so the flag is written
                // concurrently while reports stay quiet throughout.
                gp->setErrQuiet(1);
                // With no callback installed, the channel consults the
                // configuration's quiet flag while another thread sets it.
                ErrorCallback cbk = getErrorCallback();
                if (!cbk) {
                    error(errSyntaxWarning, -1, "quiet thread report");
                }
                break;
            }
        }
    });
    EXPECT_EQ(0, torn.load());
}

TEST_F(GlobalParamsThreadTest, SharedResourceLookups) {
    GlobalParams *gp = globalParams;
    std::atomic<int> failures(0);
    runThreads(8, 300, [&](int t, int i) {
        GString coll("Coll-T"), font("ABC+Font"), dropped("Dropped");
        CharCodeToUnicode *ctu = gp->getCIDToUnicode(&coll);
        Unicode u = 0;
        // Without a table the && and || chain stops early, so the null pointer is not used.
        // Starting u at 0 makes a lookup that stores nothing differ from the expected 0x42.
        if (!ctu || ctu->mapToUnicode(1, &u, 1) != 1 || u != 0x42) {
            ++failures;
        }
        if (ctu) {
            ctu->decRefCnt();
        }
        ctu = gp->getUnicodeToUnicode(&font);
        if (!ctu) {
            ++failures;
        } else {
            ctu->decRefCnt();
        }
        // Six file maps for a cache of four: misses and evictions race with
        // hits on the other threads.
        int m = (t + i) % 6;
        GString mapName(("Map" + std::to_string(m)).c_str());
        UnicodeMap *map = gp->getUnicodeMap(&mapName);
        char buf[8];
        // Map m must give the single byte 0x41 + m. For t = 3 and i = 4, m is 1 and the byte is
        // 0x42, so a map delivered under the wrong name would be noticed.
        if (!map || map->mapUnicode(0x41, buf, sizeof(buf)) != 1 || buf[0] != 0x41 + m) {
            ++failures;
        }
        if (map) {
            map->decRefCnt();
        }
        GString identity("Identity-H"), adobe("Adobe-Identity");
        CMap *cMap = gp->getCMap(&adobe, &identity);
        if (!cMap) {
            ++failures;
        } else {
            cMap->decRefCnt();
        }
        if (!gp->isDroppedFont("Dropped") || gp->isDroppedFont("Kept")) {
            ++failures;
        }
        // Ctrl-o is one of the built-in bindings and has one command. The list and its strings are
        // copies owned by the caller, and deleting the list does not delete the strings, so they
        // go first.
        GList *cmds = gp->getKeyBinding('o', keyModCtrl, 0);
        if (!cmds || cmds->getLength() != 1) {
            ++failures;
        }
        if (cmds) {
            delete (GString *)cmds->get(0);
            delete cmds;
        }
        GList *encodings = gp->getAvailableTextEncodings();
        for (int k = 0; k < encodings->getLength(); ++k) {
            delete (GString *)encodings->get(k);
        }
        delete encodings;
        if (gp->mapNameToUnicode("A") != 0x41) {
            ++failures;
        }
    });
    EXPECT_EQ(0, failures.load());
}

}  // namespace
