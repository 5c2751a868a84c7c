// XFA picture clauses: number, text and date-time patterns as tables of
// (picture, value, result), the values that cannot be formatted coming back
// unchanged; and the integer helpers the date parser uses.
#include <gtest/gtest.h>

#include <string>

#include "base/GString.h"
#include "interactive/AcroForm.h"

namespace {

// The three picture formatters share this signature, which lets one table runner and one bounds
// test serve them all.
typedef GString *(*Formatter)(GString *value, GString *picture);

struct Row {
    const char *picture;
    const char *value;
    const char *result;
};

// The formatter returns a GString that is deleted here, separately from v and p on the stack. An
// unchanged value must therefore come back as a new object, never as the argument itself.
std::string format(Formatter f, const char *picture, const std::string &value) {
    GString v(value.data(), (int)value.size());
    GString p(picture);
    GString *out = (*f)(&v, &p);
    std::string s(out->getChars(), out->getLength());
    delete out;
    return s;
}

// EXPECT lets the loop continue after a mismatch, so one run reports each bad row with its picture
// and value.
void checkRows(Formatter f, const Row *rows, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(format(f, rows[i].picture, rows[i].value), rows[i].result)
            << "picture " << rows[i].picture << ", value " << rows[i].value;
    }
}

// A 9 always prints a digit, z drops a leading zero and Z turns it into a blank: 5 gives "5" under
// zz9 but "  5" under ZZ9. S reserves a place for the sign, s prints only a minus. A comma
// vanishes when no digit precedes it, so 12 gives "12" under z,zz9 but "0,012" under 9,999. After
// the point, 9 pads and z trims; 9.zz even loses the point for 7.000, while "9." keeps it.
TEST(AcroFormPictureTest, Numbers) {
    // clang-format off
    const Row rows[] = {
        {"num{z,zz9.99}",   "1234.5",    "1,234.50"},
        {"num{z,zz9.99}",   "5",         "5.00"},
        {"S999",            "-42",       "-042"},
        {"S999",            "42",        " 042"},
        {"S999",            "+42",       " 042"},
        {"s999",            "42",        "042"},
        {"s999",            "-42",       "-042"},
        {"9.88",            "3.100",     "3.10"},
        {"9.zz",            "3.100",     "3.1"},
        {"9.zz",            "7",         "7"},
        {"9.zz",            "7.000",     "7"},
        {"9.",              "7",         "7."},
        {"9.99",            "7.125",     "7.12"},
        {"ZZ9",             "5",         "  5"},
        {"zz9",             "5",         "5"},
        {"z,zz9",           "12",        "12"},
        {"9,999",           "12",        "0,012"},
        {"num(en_US){zz9}", "5",         " 5"},
        {"num{$z,zz9.99}",  "1234.5",    "1,234.50"},
        {"num{'$'z,zz9}",   "1234",      "$1,234"},
        {"'it''s' 9",       "4",         "it's 4"},
        {"'\\u0041\\u20AC\\x' 9", "4",   "Ax 4"},
        {"999-99",          "12345",     "123-45"},
        {"",                "5",         "5"},
        {"num{99}",         "",          ""},
        // Mended rows: too many integer digits or a value that is not a
        // number are given back as they are (they used to lose digits or
        // come out as a mix of picture and text).
        {"999",             "12345",     "12345"},
        {"num{z9}",         "-123",      "-123"},
        {"999",             "12a",       "12a"},
        {"999",             "abc",       "abc"},
        {"999",             "1.2.3",     "1.2.3"},
        {"999",             "-",         "-"},
        {"999",             ".",         "."},
    };
    // clang-format on
    checkRows(&AcroFormField::pictureFormatNumber, rows, sizeof(rows) / sizeof(rows[0]));
}

TEST(AcroFormPictureTest, Text) {
    // clang-format off
    const Row rows[] = {
        {"text{999-99-9999}", "123456789",  "123-45-6789"},
        {"text{999-99-9999}", "1234",       "1234"},
        {"text{999}",         "12345",      "123"},
        {"XXX' 'A",           "abcd",       "abc d"},
        {"text(en){OO/OO}",   "abcd",       "ab/cd"},
        {"0.0,0:0",           "wxyz",       "w.x,y:z"},
        // Lower-case hexadecimal digits count as 0 in text pictures.
        {"9'\\u00e9'9",       "12",         "1\t2"},
        {"9 B 9",             "12",         "1  2"},
        {"999",               "",           ""},
    };
    // clang-format on
    checkRows(&AcroFormField::pictureFormatText, rows, sizeof(rows) / sizeof(rows[0]));
}

TEST(AcroFormPictureTest, DateTime) {
    // clang-format off
    const Row rows[] = {
        {"date{DD/MM/YYYY}",  "2024-05-17T09:30:00", "17/05/2024"},
        {"date{DD/MM/YYYY}",  "20240517",            "17/05/2024"},
        {"D.M.YY",            "2024-05-07",          "7.5.24"},
        {"YY",                "2035-01-01",          "??"},
        {"YY",                "1929-01-01",          "??"},
        {"YY",                "1930-01-01",          "30"},
        {"Y YYY YYYYY",       "0987",                "0987 0987 09870987"},
        {"h",                 "2024-05-17T09:30:00", "9"},
        {"h:MM",              "2024-05-17T00:05",    "12:05"},
        {"hh",                "2024-05-17T13:00",    "01"},
        {"HH:MM:SS",          "2024-05-17T09:30:07", "09:30:07"},
        {"HH:MM:SS",          "20240517T093007",     "09:30:07"},
        {"'at' HH",           "2024-05-17T23",       "at 23"},
        {"'\\u00e9\\u0041'D", "2024-05-17",          "\xe9" "A17"},
        {"MM-DD",             "2024",                "00-00"},
        {"MM-DD",             "2024-",               "00-00"},
        {"MM-DD",             "2024-05",             "05-00"},
        {"MM-DD",             "2024-05-",            "05-00"},
        {"HH MM",             "2024-05-T10",         "10 05"},
        {"HH",                "2024-T10",            "10"},
        {"HH",                "2024T10",             "10"},
        {"SS",                "2024-05-17T10:30:",   "00"},
        {"SS",                "2024-05-17T10:",      "00"},
        // The month, not the minute, outside a time pattern.
        {"HHMM",              "2024-05-17T09:30",    "0905"},
        {"MM/DD HH",          "2024-05-17T09:30",    "05/17 09"},
        // Mended: after an hour and a colon, M is the minute.
        {"HH:MM",             "2024-05-17T09:30:00", "09:30"},
        {"h:M",               "2024-05-17T21:05",    "9:5"},
        // Values that do not parse come back unchanged.
        {"DD",                "2024-5",              "2024-5"},
        {"DD",                "20245",               "20245"},
        {"DD",                "202",                 "202"},
        {"DD",                "2024-05-17X",         "2024-05-17X"},
        {"DD",                "2024-05-17T1",        "2024-05-17T1"},
        {"DD",                "2024-05-17T10:3",     "2024-05-17T10:3"},
        {"DD",                "2024-05-17T10:30:00Z", "2024-05-17T10:30:00Z"},
        {"DD",                "2024-05-x",           "2024-05-x"},
        {"DD",                "May 2024",            "May 2024"},
        {"DD",                "",                    ""},
    };
    // clang-format on
    checkRows(&AcroFormField::pictureFormatDateTime, rows, sizeof(rows) / sizeof(rows[0]));
}

TEST(AcroFormPictureTest, IntegerHelpers) {
    GString s("12a45");
    EXPECT_TRUE(AcroFormField::isValidInt(&s, 0, 2));
    EXPECT_FALSE(AcroFormField::isValidInt(&s, 0, 3));
    EXPECT_TRUE(AcroFormField::isValidInt(&s, 3, 2));
    // The arguments are a start and a length. A range that runs past the five characters is
    // invalid, but an empty one is valid even when it starts beyond the end.
    EXPECT_FALSE(AcroFormField::isValidInt(&s, 4, 2));
    EXPECT_FALSE(AcroFormField::isValidInt(&s, 5, 1));
    EXPECT_TRUE(AcroFormField::isValidInt(&s, 9, 0));
    // Conversion stops at the first character that is not a digit, or at the end of the string.
    // Zero therefore also means that no digits were found, and only isValidInt can tell the two
    // apart.
    EXPECT_EQ(AcroFormField::convertInt(&s, 0, 5), 12);
    EXPECT_EQ(AcroFormField::convertInt(&s, 3, 5), 45);
    EXPECT_EQ(AcroFormField::convertInt(&s, 2, 2), 0);
    EXPECT_EQ(AcroFormField::convertInt(&s, 5, 2), 0);
    EXPECT_EQ(AcroFormField::convertInt(&s, 0, 0), 0);
}

// All three formatters get every picture, including those written in another one's syntax, since
// none may rely on a well-formed picture.
TEST(AcroFormPictureTest, HostilePicturesStayBounded) {
    // Unterminated literals, escapes at the end, long letter runs: the output
    // never exceeds what the picture and value can give.
    const std::string pictures[] = {"'",
                                    "'\\",
                                    "'\\u",
                                    "'\\u12",
                                    "{",
                                    "num{",
                                    "'''",
                                    std::string(100000, 'Y'),
                                    std::string(100000, '9')};
    for (const std::string &pic : pictures) {
        for (Formatter f : {&AcroFormField::pictureFormatNumber, &AcroFormField::pictureFormatText,
                            &AcroFormField::pictureFormatDateTime}) {
            std::string out = format(f, pic.c_str(), "2024-05-17");
            // The factor 4 allows for one letter printing a four-digit year, and the 10 for the
            // ten-character value returned unchanged: a lone quote may give at most 14 characters.
            EXPECT_LE(out.size(), pic.size() * 4 + 10) << pic.substr(0, 10);
        }
    }
}

}  // namespace
