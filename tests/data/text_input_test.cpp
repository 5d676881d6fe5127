#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <sstream>

#include "data/text_input.h"
#include "tests/support/temp_files.h"

namespace {

struct TokenCase {
    const char* name;
    const char* line;
    int count;  // values asked for; -1 all
    LineStatus status;
    std::vector<double> values;
    int badColumn;
};

// The case's name, where a test's name or a failure shows the parameter.
void PrintTo(const TokenCase& c, std::ostream* out) { *out << c.name; }

class Tokenizer : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokenizer, ReadsValuesOrNamesTheFaultyCell)
{
    const TokenCase& c = GetParam();
    const ParsedLine parsed = ParseLineValues(c.line, c.count);
    EXPECT_EQ(parsed.status, c.status) << '"' << c.line << '"';
    EXPECT_EQ(parsed.values, c.values) << '"' << c.line << '"';
    EXPECT_EQ(parsed.badColumn, c.badColumn) << '"' << c.line << '"';
}

const LineStatus kOk = LineStatus::Complete;
const LineStatus kShort = LineStatus::EndOfData;
const LineStatus kNan = LineStatus::NotANumber;
const LineStatus kEmpty = LineStatus::EmptyField;

INSTANTIATE_TEST_SUITE_P(
    Lines, Tokenizer,
    ::testing::Values(
        // every separator, alone and with blanks around it
        TokenCase{"Blanks", "1 2 3", 3, kOk, {1, 2, 3}, 0},
        TokenCase{"Tabs", "1\t2\t3", 3, kOk, {1, 2, 3}, 0},
        TokenCase{"Commas", "1,2,3", 3, kOk, {1, 2, 3}, 0},
        TokenCase{"Semicolons", "1;2;3", 3, kOk, {1, 2, 3}, 0},
        TokenCase{"Colons", "1:2:3", 3, kOk, {1, 2, 3}, 0},
        TokenCase{"Slashes", "1/2/3", 3, kOk, {1, 2, 3}, 0},
        TokenCase{"CommaThenBlankOrTab", "1, 2,\t3", 3, kOk, {1, 2, 3}, 0},
        TokenCase{"RunsOfBlanksAndTabs", "  1   2 \t 3  ", 3, kOk, {1, 2, 3}, 0},
        TokenCase{"TrailingComma", "1,2,3,", -1, kOk, {1, 2, 3}, 0},
        TokenCase{"TrailingSeparators", "1 2 3 ;,", 3, kOk, {1, 2, 3}, 0},
        // number forms of the C locale
        TokenCase{"NumberFormsOfTheCLocale", "+1.5 -2 .5 5. 1e3 -0 2E-2", -1, kOk, {1.5, -2, 0.5, 5, 1000, 0, 0.02}, 0},
        // short rows
        TokenCase{"ShortRow", "1 2", 3, kShort, {1, 2}, 0},
        TokenCase{"EmptyLine", "", 2, kShort, {}, 0},
        TokenCase{"BlankLine", " \t ", 2, kShort, {}, 0},
        // empty fields: never a zero that swallows the next value
        TokenCase{"TwoCommas", "1,,2", 3, kEmpty, {1}, 2},
        TokenCase{"BlankThenComma", "1 ,2", 3, kEmpty, {1}, 2},
        TokenCase{"BlankBetweenCommas", "1, ,2", 3, kEmpty, {1}, 2},
        TokenCase{"LeadingComma", ",1,2", 3, kEmpty, {}, 1},
        TokenCase{"TwoTrailingSemicolons", "1;;", -1, kEmpty, {1}, 2},
        // cells that are not finite numbers
        TokenCase{"Names", "item1 item2", 2, kNan, {}, 1},
        TokenCase{"NA", "1 NA 3", 3, kNan, {1}, 2},
        TokenCase{"LonePoint", "1 . 3", 3, kNan, {1}, 2},
        TokenCase{"Nan", "nan 1", 2, kNan, {}, 1},
        TokenCase{"Inf", "1 inf", 2, kNan, {1}, 2},
        TokenCase{"MinusInfinity", "1 -Infinity", 2, kNan, {1}, 2},
        TokenCase{"Hex", "0x1A", 1, kNan, {}, 1},
        TokenCase{"BareExponent", "1e", 1, kNan, {}, 1},
        TokenCase{"TwoPoints", "1.2.3", 1, kNan, {}, 1},
        TokenCase{"TwoSigns", "+-1", 1, kNan, {}, 1},
        TokenCase{"Overflow", "1e999", 1, kNan, {}, 1},
        TokenCase{"CarriageReturn", "1\r2", 1, kNan, {}, 1},
        TokenCase{"TrailingLetter", "1 2x", 2, kNan, {1}, 2}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

TEST(TokenizerExtras, ValuesBeyondTheCountAreReported)
{
    EXPECT_TRUE(ParseLineValues("1 2 3", 2).moreValues);
    EXPECT_FALSE(ParseLineValues("1 2 ,; ", 2).moreValues);
    EXPECT_EQ(ParseLineValues("1 NA", 2).badCell, "NA");
}

TEST(TokenizerExtras, NumbersIgnoreTheUsersLocale)
{
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "es_ES.UTF-8"};
    const char* found = nullptr;
    for (const char* name : names)
        if (std::setlocale(LC_ALL, name)) {
            found = name;
            break;
        }
    if (!found && std::system("command -v localedef >/dev/null 2>&1") == 0) {
        // Build a German locale of our own where none is installed.
        const std::string folder = kalder_testing::TestTempPath("locales");
        const std::string command = "mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" + folder +
                                    "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            setenv("LOCPATH", folder.c_str(), 1);
            if (std::setlocale(LC_ALL, "de_DE.UTF-8")) found = "de_DE.UTF-8";
            unsetenv("LOCPATH");
        }
    }
    if (!found) GTEST_SKIP() << "no locale with a decimal comma installed (scripts/setup.sh makes de_DE.UTF-8)";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    const ParsedLine parsed = ParseLineValues("1.5,2,5", 3);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(parsed.values, (std::vector<double>{1.5, 2, 5}));
}

// A comma between digits is a decimal comma when the line's values are
// otherwise separated by blanks, tabs or semicolons; it is refused with the
// column of the value as the user counts them, instead of splitting every
// number in two.
TEST(TokenizerExtras, DecimalCommasAreRefusedWithTheirColumn)
{
    struct Case {
        const char* line;
        int column;  // 0: no decimal comma
        const char* cell;
    };
    const Case cases[] = {
        {"1,5 2,5", 1, "1,5"},  {"1 2\t3,25", 3, "3,25"}, {"1;2,5;3", 2, "2,5"}, {"  -0,5  1", 1, "-0,5"},
        {"1,2,3", 0, ""},       {"1, 2, 3", 0, ""},       {"1 ,2 3", 0, ""},     {"1,5", 0, ""},
        {"1 2 3", 0, ""},       {"1.5 2.5", 0, ""},       {"1.25,2;3", 0, ""},   {"1,2,3 4", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string cell;
        EXPECT_EQ(FindDecimalComma(c.line, &cell), c.column);
        const ParsedLine parsed = ParseLineValues(c.line, 3);
        if (c.column == 0) {
            EXPECT_NE(parsed.status, LineStatus::DecimalComma);
            continue;
        }
        EXPECT_EQ(cell, c.cell);
        EXPECT_EQ(parsed.status, LineStatus::DecimalComma);
        EXPECT_EQ(parsed.badColumn, c.column);
        EXPECT_TRUE(parsed.values.empty());
    }
}

TEST(TextLines, StripCarriageReturnAndByteOrderMark)
{
    std::istringstream in("\xEF\xBB\xBF" "1 2\r\n3 4\r\r\n\xEF\xBB\xBF" "5\nlast");
    TextLineSource source(in);
    std::vector<std::string> lines;
    std::string line;
    while (source.Next(line)) lines.push_back(line);
    // One "\r" goes; a mark is only skipped at the start of the file.
    EXPECT_EQ(lines, (std::vector<std::string>{"1 2", "3 4\r", "\xEF\xBB\xBF" "5", "last"}));
    EXPECT_TRUE(source.HadByteOrderMark());
    EXPECT_EQ(source.LinesRead(), 4);
}

TEST(TextEncoding, Windows1252AndUtf8)
{
    EXPECT_EQ(DecodeWindows1252("Caf\xe9 \x80 \x93q\x94 \x81"), "Caf\u00e9 \u20ac \u201cq\u201d \u0081");
    EXPECT_EQ(DecodeWindows1252("plain"), "plain");
    // Invalid bytes, an overlong form, a surrogate and a cut sequence.
    EXPECT_EQ(SanitizeUtf8("a\xff" "b\xc0\xaf" "c\xed\xa0\x80" "d\xe6\x97"), "a\ufffdb\ufffd\ufffdc\ufffd\ufffd\ufffdd\ufffd\ufffd");
    EXPECT_EQ(SanitizeUtf8("Espa\u00f1a \u65e5\U0001F600"), "Espa\u00f1a \u65e5\U0001F600");
    // Cutting never splits a character.
    EXPECT_EQ(TruncateUtf8("ab\u00f1", 3), "ab");
    EXPECT_EQ(TruncateUtf8("ab\u00f1", 4), "ab\u00f1");
}

}  // namespace
