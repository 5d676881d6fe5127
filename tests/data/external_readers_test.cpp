// The external variables' readers on streams: the number of variables the
// lines agree on, and the values and missing flags read.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "data/data_readers.h"

namespace {

class CollectedMessages : public ReaderMessages {
public:
    void Show(const std::string& text, ReaderIcon, const std::string&) override { texts.push_back(text); }
    bool AskYesNo(const std::string& text, const std::string&) override
    {
        texts.push_back(text);
        return false;
    }
    std::vector<std::string> texts;
};

TEST(ExternalReaders, ColumnsAreTheCountMostLinesHoldSmallestOnATie)
{
    const struct {
        const char* text;
        int lines, columns;
    } cases[] = {
        {"1 2 3\n1 2 3 4\n1 2 3\n", 3, 3},
        {"1 2\n1 2 3\n", 2, 2},                 // a tie: the smaller count
        {"\xEF\xBB\xBF" "1;2\n3;4\n5;6", 3, 2},  // a byte-order mark and no last line end
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        CollectedMessages messages;
        ExternalDataScan scan;
        ASSERT_EQ(ScanExternalDataLines(in, messages, scan), 1);
        EXPECT_EQ(scan.lines, c.lines);
        EXPECT_EQ(scan.columns, c.columns);
        EXPECT_TRUE(messages.texts.empty());
    }
}

TEST(ExternalReaders, ValuesAndMissingFlagsInRowOrder)
{
    std::istringstream in("1 -9\n2.5 3 7\n");
    CollectedMessages messages;
    ExternalDataContents contents;
    ASSERT_EQ(ReadExternalDataLines(in, 2, 2, true, -9.0, messages, contents), 1);
    EXPECT_EQ(contents.values, (std::vector<double>{1, -9, 2.5, 3}));
    EXPECT_EQ(contents.missing, (std::vector<int>{0, 1, 0, 0}));

    // Without missing-value handling the code is an ordinary value.
    std::istringstream again("1 -9\n2.5 3\n");
    ASSERT_EQ(ReadExternalDataLines(again, 2, 2, false, -9.0, messages, contents), 1);
    EXPECT_EQ(contents.missing, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_TRUE(messages.texts.empty());
}

}  // namespace
