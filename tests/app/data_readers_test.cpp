#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "data/data_readers.h"
#include "tests/app/scripted_messages.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/hang_alarm.h"
#include "tests/support/temp_files.h"

using kalder_testing::ArenaTest;
using kalder_testing::FixturePath;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;
using kalder_testing::ScriptedMessages;

namespace {

using DataReader = ArenaTest;
using OtherReaders = ArenaTest;

DataFileRequest OneGroup(int n, int p, bool handleMissing = false)
{
    DataFileRequest r;
    r.numRows = n;
    r.numVariables = p;
    r.handleMissing = handleMissing;
    return r;
}

int ReadText(const std::string& text, const DataFileRequest& request, ScriptedMessages& messages,
             DataFileContents& contents)
{
    std::istringstream in(text);
    return ReadDataLines(in, request, messages, contents);
}

// n lines of p values each that vary from line to line; the lines listed in
// `missingRows` (0-based) hold the code 999 in their first cell.
std::string VaryingRows(int n, int p, const std::vector<int>& missingRows = {})
{
    std::string text;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < p; ++j) {
            const bool missing = j == 0 && std::find(missingRows.begin(), missingRows.end(), i) != missingRows.end();
            if (j > 0) text += ' ';
            text += missing ? std::string("999") : std::to_string((i * (j + 2)) % 7 + 1);
        }
        text += "\n";
    }
    return text;
}

TEST_F(DataReader, ShortRowIsDroppedAfterAQuestionAndANote)
{
    ScriptedMessages messages;
    DataFileContents contents;
    ASSERT_EQ(ReadDataFile(FixturePath("data_one_group.txt"), OneGroup(10, 4), messages, contents), 1);
    EXPECT_EQ(contents.caseNumbers, (std::vector<int>{1, 2, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(contents.droppedRows, 1);
    ASSERT_EQ(contents.data->m_rows, 9);
    EXPECT_TRUE(MatricesNear(contents.data->Submatrix(1, 1, 3, 4), MakeMatrix({{1, 2, 3, 4}, {2, 3, 4, 5}, {4, 5, 6, 1}}), 0));
    ASSERT_EQ(messages.boxes.size(), 2u);
    EXPECT_EQ(messages.boxes[0].text, "Warning: 1 of the 10 rows in the data file have fewer than 4 values (row 3)\n\n"
                                      "As missing values are not allowed, these rows are dropped.\n\nDo you want to "
                                      "continue reading the data file?\n\n");
    EXPECT_TRUE(messages.boxes[0].question);
    EXPECT_EQ(messages.boxes[0].caption, "KALDER");
    EXPECT_EQ(messages.boxes[1].text, "Please note that 1 rows were dropped because missing values were found\n\n"
                                      "The sample size is 9!");
}

TEST_F(DataReader, ManyShortRowsAskOneQuestionForTheFile)
{
    // Lines 2..13 are short: one question names the first five.
    std::string text = "1 2\n";
    for (int i = 0; i < 12; ++i) text += "1\n";
    text += "2 1\n3 3\n";
    ScriptedMessages messages;
    DataFileContents contents;
    ASSERT_EQ(ReadText(text, OneGroup(15, 2), messages, contents), 1);
    ASSERT_EQ(messages.boxes.size(), 2u);  // the question and the note
    EXPECT_TRUE(messages.boxes[0].question);
    EXPECT_EQ(messages.boxes[0].text.substr(0, 94), "Warning: 12 of the 15 rows in the data file have fewer than 2 "
                                                    "values (rows 2, 3, 4, 5, 6, ...)");
    EXPECT_EQ(contents.data->m_rows, 3);

    // No stops the read without a further box.
    ScriptedMessages refusing;
    refusing.answers = {false};
    EXPECT_EQ(ReadText(text, OneGroup(15, 2), refusing, contents), -1);
    ASSERT_EQ(refusing.boxes.size(), 1u);
    EXPECT_TRUE(refusing.boxes[0].question);

}

struct BadFile {
    const char* name;
    std::string text;
    DataFileRequest request;
    std::string message;
};

// The case's name, where a test's name or a failure shows the parameter.
void PrintTo(const BadFile& c, std::ostream* out) { *out << c.name; }

class BadDataFiles : public ArenaTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadDataFiles, AreRefusedWithTheirMessage)
{
    const BadFile& c = GetParam();
    ScriptedMessages messages;
    DataFileContents contents;
    EXPECT_EQ(ReadText(c.text, c.request, messages, contents), -1);
    ASSERT_FALSE(messages.boxes.empty());
    EXPECT_EQ(messages.LastText(), c.message);
    EXPECT_EQ(messages.boxes.back().icon, ReaderIcon::Hand);
    EXPECT_EQ(contents.data, nullptr);
}

DataFileRequest TwoGroups(int n, int p, int g = 2)
{
    DataFileRequest r = OneGroup(n, p, true);
    r.multiGroup = true;
    r.numGroups = g;
    return r;
}

const std::string kCheck = "\n\nPlease check your data file!";
const std::string kLoad = "\n\nPlease, check your data before loading it in KALDER";

INSTANTIATE_TEST_SUITE_P(
    Messages, BadDataFiles,
    ::testing::Values(
        BadFile{"TooFewLines", VaryingRows(8, 2), OneGroup(10, 2),
                "Error reading data file: the file has 8 rows instead of 10" + kCheck},
        BadFile{"HeaderLine", "item1 item2\n" + VaryingRows(3, 2), OneGroup(4, 2),
                "Error reading data file: row number 1, column 1 holds \"item1\", which is not a number" + kCheck},
        BadFile{"NA", "1 2\n3 NA\n", OneGroup(2, 2),
                "Error reading data file: row number 2, column 2 holds \"NA\", which is not a number" + kCheck},
        BadFile{"Hex", "1 0x1F\n", OneGroup(1, 2),
                "Error reading data file: row number 1, column 2 holds \"0x1F\", which is not a number" + kCheck},
        BadFile{"EmptyField", "1 2 3\n4,,5,6\n", OneGroup(2, 3),
                "Error reading data file: row number 2 has an empty value in column 2" + kCheck},
        BadFile{"BlankThenComma", "1 ,2\n", OneGroup(1, 2),
                "Error reading data file: row number 1 has an empty value in column 2" + kCheck},
        BadFile{"DecimalComma", "1,5\t2,5\n", OneGroup(1, 2),
                "Error reading data file: row number 1, column 1 holds \"1,5\", a number written with a decimal "
                "comma\n\nWrite decimal numbers with a point (2.5, not 2,5)" + kCheck},
        BadFile{"DecimalCommaBetweenSemicolons", "1 2 3\n4;5,5;6\n", OneGroup(2, 3),
                "Error reading data file: row number 2, column 2 holds \"5,5\", a number written with a decimal "
                "comma\n\nWrite decimal numbers with a point (2.5, not 2,5)" + kCheck},
        BadFile{"ConstantVariable", "1 3\n2 3\n4 3\n", OneGroup(3, 2),
                "Variable number 2 has zero variance" + kLoad},
        // The mean of squares minus the squared mean of three 0.1s is not 0.
        BadFile{"ConstantTenths", "1 0.1\n2 0.1\n3 0.1\n", OneGroup(3, 2),
                "Variable number 2 has zero variance" + kLoad},
        BadFile{"ConstantBesideMissing", "1 3\n2 999\n4 3\n5 3\n", OneGroup(4, 2, true),
                "Variable number 2 has zero variance" + kLoad},
        BadFile{"EveryRowShort", "1\n2\n", OneGroup(2, 2),
                "Error reading data file: none of its 2 rows has 2 values\n\nPlease check the number of variables!"},
        BadFile{"MissingCells", VaryingRows(6, 2) + "999 999\n999 999\n999 999\n999 999\n", OneGroup(10, 2, true),
                "The maximun percentage of missing values allowed is 30%\nThe percentage in the dataset is 40.0%" +
                    kLoad},
        BadFile{"RowsWithMissing", VaryingRows(100, 4, {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45, 48,
                                                        51, 54, 57, 60, 63, 66, 69, 72, 75, 78, 81, 84, 87, 90}),
                OneGroup(100, 4, true),
                "The maximun percentage of rows with missing values that is allowed is 30%\n\nThe percentage in "
                "the dataset is 31.0%" + kLoad},
        BadFile{"GroupsTwoAndThree", "2 1 2\n3 2 1\n2 3 3\n", TwoGroups(3, 2),
                "Groups are not properly identified. Groups must be identified with values between 1 and 2" + kLoad},
        BadFile{"FractionalGroup", "1 1 2\n1.5 2 1\n2 3 3\n2 1 1\n", TwoGroups(4, 2),
                "Groups are not properly identified. Groups must be identified with values between 1 and 2" + kLoad},
        BadFile{"EmptyMiddleGroup", "1 1 2\n3 2 1\n1 3 3\n3 1 1\n", TwoGroups(4, 2, 3),
                "Error reading data file: the file has 2 groups instead of 3" + kCheck},
        BadFile{"ZeroVarianceInGroup", "1 1 2\n1 2 2\n2 3 3\n2 1 1\n", TwoGroups(4, 2),
                "Variable number 2 has zero variance in group 1" + kLoad},
        BadFile{"GroupRowsWithMissing", "1 1 2\n1 999 1\n1 2 3\n2 3 3\n2 1 1\n2 2 2\n", TwoGroups(6, 2),
                "The maximun percentage of rows with missing values that is allowed is 30%\n\nThe percentage in "
                "group  1 is 33.3%" + kLoad}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataReader, ThirtyPercentOfRowsWithMissingIsAccepted)
{
    std::vector<int> missing;
    for (int i = 0; i < 30; ++i) missing.push_back(3 * i);
    ScriptedMessages messages;
    DataFileContents contents;
    ASSERT_EQ(ReadText(VaryingRows(100, 4, missing), OneGroup(100, 4, true), messages, contents), 1);
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_EQ(contents.missingIndicator->ColumnSums()->m_elements[0][0], 30);
    EXPECT_EQ(contents.data->m_elements[0][0], 999);  // the code stays in the data
}

TEST_F(DataReader, ByteOrderMarkAndWindowsLineEnds)
{
    ScriptedMessages messages;
    DataFileContents contents;
    ASSERT_EQ(ReadDataFile(FixturePath("data_bom_crlf.txt"), OneGroup(4, 3), messages, contents), 1);
    EXPECT_TRUE(MatricesNear(contents.data, MakeMatrix({{1.25, 2, 3}, {2.5, 4, 1}, {3.75, 1, 2}, {5, 3, 3}}), 0));
    // Without a mark the first value is read as it stands.
    ASSERT_EQ(ReadText("1.25 2\n2 1\n", OneGroup(2, 2), messages, contents), 1);
    EXPECT_EQ(contents.data->m_elements[0][0], 1.25);
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(DataReader, MultiGroupFileKeepsGroupsAndMissingCells)
{
    ScriptedMessages messages;
    DataFileContents contents;
    ASSERT_EQ(ReadDataFile(FixturePath("data_two_groups.txt"), TwoGroups(8, 3), messages, contents), 1);
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_EQ(contents.groupNumbers, (std::vector<int>{1, 2, 1, 2, 1, 2, 1, 2}));
    EXPECT_TRUE(MatricesNear(contents.data->Submatrix(7, 1, 8, 3), MakeMatrix({{999, 2, 2}, {2, 999, 3}}), 0));
    EXPECT_TRUE(MatricesNear(contents.missingIndicator->Submatrix(7, 1, 8, 3), MakeMatrix({{1, 0, 0}, {0, 1, 0}}), 0));
}

// A name that holds no regular file is refused at once, with the name and
// what it holds: a named pipe once stopped the program in its open, and a
// folder or a null device was read as a file of 0 rows. A blocked open
// would never return: the alarm ends the test program instead.
TEST_F(DataReader, AFileThatCannotBeReadIsToldWithItsNameAndCause)
{
    const kalder_testing::HangAlarm hang;
    kalder_testing::TempPath folder("inputs");
    std::filesystem::create_directories(folder.Path());
    const std::string pipe = folder.Path() + "/pipe.dat";
    const std::string node = folder.Path() + "/null.dat";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const bool nodeMade = ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const struct {
        std::string path;
        const char* cause;
    } cases[] = {{FixturePath("no_such_file.txt"), "No such file or directory"},
                 {folder.Path(), "Is a directory"},
                 {pipe, "Is a named pipe (FIFO), not a regular file"},
                 {node, "Is a device, not a regular file"}};
    for (const auto& c : cases) {
        if (c.path == node && !nodeMade) {
            std::printf("a device node cannot be made here: that case is left out\n");
            continue;
        }
        SCOPED_TRACE(c.path);
        ScriptedMessages messages;
        DataFileContents contents;
        EXPECT_EQ(ReadDataFile(c.path, OneGroup(400, 2), messages, contents), -1);
        ASSERT_EQ(messages.boxes.size(), 1u);
        EXPECT_EQ(messages.boxes[0].text,
                  "Error reading data file:\n\n The file could not be opened!\n\n" + c.path + "\n\n" + c.cause);
        EXPECT_EQ(messages.boxes[0].icon, ReaderIcon::None);
        EXPECT_EQ(messages.boxes[0].caption, "KALDER");
    }
}

// ---- covariance matrix, labels, target ----

const std::string kCovarianceMessage = "Error reading data file: the variance/covariance matrix must be a symmetric "
                                       "matrix without missing values\n\nPlease check your data file!";
const std::string kAdvice = "\n\nPlease check your data file!";

TEST_F(OtherReaders, CovarianceMatrix)
{
    ScriptedMessages messages;
    Matriz* m = nullptr;
    ASSERT_EQ(ReadCovarianceFile(FixturePath("covariance.txt"), 3, messages, &m), 1);
    EXPECT_TRUE(MatricesNear(m, MakeMatrix({{1, 0.5, 0.3}, {0.5, 1, 0.4}, {0.3, 0.4, 1}}), 0));

    const struct {
        std::string text;
        int p;
        std::string message;
    } bad[] = {
        {"1 0.5\n0.5 1\n", 3, kCovarianceMessage},  // a missing line
        {"1 0.5\n0.5\n", 2, kCovarianceMessage},     // a short line
        {"1 0.5\n0.5 NA\n", 2,
         "Error reading data file: row number 2, column 2 holds \"NA\", which is not a number\n\nPlease check your "
         "data file!"},
        // A mistyped p claims no memory beyond what the file holds.
        {"1 0.5\n0.5 1\n", 2000000000, kCovarianceMessage},
        // Matrices that cannot be variances and covariances, each named by
        // its first offending cell: the variances first, then the pairs
        // above the diagonal row by row.
        {"1 .900\n.525 1\n", 2,
         "Error reading data file: the variance/covariance matrix is not symmetric: row number 1, column 2 holds "
         "0.9, but row number 2, column 1 holds 0.525, a difference larger than the rounding of their printed "
         "decimals" + kAdvice},
        // 0.50 and 0.52 differ by 0.02, more than the 0.005 + 0.005 that two
        // values printed with two decimals may.
        {"1 0.50 0.3\n0.52 1 0.4\n0.3 0.4 1\n", 3,
         "Error reading data file: the variance/covariance matrix is not symmetric: row number 1, column 2 holds "
         "0.5, but row number 2, column 1 holds 0.52, a difference larger than the rounding of their printed "
         "decimals" + kAdvice},
        {"1 0.5 0.3\n0.5 0 0.4\n0.3 0.4 1\n", 3,
         "Error reading data file: row number 2, column 2 of the variance/covariance matrix holds a variance of 0, "
         "but a variance must be larger than 0" + kAdvice},
        {"1 0.5\n0.5 -2\n", 2,
         "Error reading data file: row number 2, column 2 of the variance/covariance matrix holds a variance of -2, "
         "but a variance must be larger than 0" + kAdvice},
        // A correlation of 1.5 (1.5 / sqrt(1 * 1)), and one of 3 / sqrt(4 * 1) = 1.5.
        {"1 1.5\n1.5 1\n", 2,
         "Error reading data file: row number 1, column 2 of the variance/covariance matrix holds a covariance of "
         "1.5, which with the variances 1 and 1 makes a correlation of 1.500, but a correlation must lie between -1 "
         "and 1" + kAdvice},
        {"4.0 0.5 -3.0\n0.5 2.0 0\n-3.0 0 1.0\n", 3,
         "Error reading data file: row number 1, column 3 of the variance/covariance matrix holds a covariance of "
         "-3, which with the variances 4 and 1 makes a correlation of -1.500, but a correlation must lie between -1 "
         "and 1" + kAdvice},
        // Three units of the last decimal apart in a covariance matrix.
        {"2.50 2.125 0.4\n2.128 3.10 0.2\n0.4 0.2 1.7\n", 3,
         "Error reading data file: the variance/covariance matrix is not symmetric: row number 1, column 2 holds "
         "2.125, but row number 2, column 1 holds 2.128, a difference larger than the rounding of their printed "
         "decimals" + kAdvice},
        // Beyond 1 by less than the three decimals a correlation is usually
        // printed with.
        {"1 1.000001\n1.000001 1\n", 2,
         "Error reading data file: row number 1, column 2 of the variance/covariance matrix holds a covariance of "
         "1.000001, which with the variances 1 and 1 makes a correlation of 1.000001, but a correlation must lie "
         "between -1 and 1" + kAdvice},
    };
    for (const auto& c : bad) {
        ScriptedMessages refused;
        EXPECT_EQ(ReadCovarianceLines(*std::make_unique<std::istringstream>(c.text), c.p, refused, &m), -1);
        EXPECT_EQ(m, nullptr);
        EXPECT_EQ(refused.LastText(), c.message);
        if (!refused.boxes.empty()) {
            EXPECT_EQ(refused.boxes.back().icon, ReaderIcon::Hand);
        }
    }
    EXPECT_EQ(ReadCovarianceFile(FixturePath("no_such_file.txt"), 3, messages, &m), -1);
    EXPECT_EQ(messages.LastText(), std::string(kCovarianceMessage) + "\n\n" + FixturePath("no_such_file.txt") +
                                       "\n\nNo such file or directory");
}

// A matrix as another program writes it: each row in its own printf format.
std::string PrintedRows(const std::vector<std::vector<double>>& s, const std::vector<const char*>& formats)
{
    std::string text;
    for (size_t i = 0; i < s.size(); ++i) {
        for (size_t j = 0; j < s.size(); ++j) {
            char cell[40];
            std::snprintf(cell, sizeof cell, formats[i], s[i][j]);
            text += (j > 0 ? " " : "") + std::string(cell);
        }
        text += "\n";
    }
    return text;
}

// What the printed decimals allow is taken: cells (i, j) and (j, i) within
// half a unit of the last decimal of each, and a few units in the last place
// of a double, are one value, read as their mean; a correlation at 1 or
// beyond it only by the rounding of its covariance and its variances, and a
// symmetric matrix that is not positive definite (left to smoothing). A
// correlation that the report would print beyond 1 (1.001 and more) is read
// with a warning that names it; one that prints as 1.000 is not.
TEST_F(OtherReaders, CovarianceWithinItsPrintedDecimals)
{
    const std::string tooFewDecimals =
        "\n\nThe matrix seems to be printed with too few decimals: the rounding of its values allows this "
        "correlation, so the matrix is read, but correlations above 1 distort every result of its analysis.\n\n"
        "Please print the matrix with more decimals!";
    // A covariance matrix with all its digits; its rows are printed with 15
    // significant digits but for one with 17, as a program that prints each
    // row with the digits its longest value needs writes it.
    const std::vector<std::vector<double>> full = {
        {10.482107615293842, 9.3609347219283148, 3.1234567890123456},
        {9.3609347219283148, 12.717328413905161, 4.8476543210987654},
        {3.1234567890123456, 4.8476543210987654, 5.2094871734298113}};
    // D R D multiplied left to right: cells (i, j) and (j, i) differ by a
    // unit in the last place in some pairs, and all digits print it.
    const std::vector<double> sd = {1.5, 2.3, 0.7, 3.1, 1.1};
    const std::vector<std::vector<double>> r = {{1, .318, .403, .468, .749},
                                                {.318, 1, .317, .230, .285},
                                                {.403, .317, 1, .305, .247},
                                                {.468, .230, .305, 1, .227},
                                                {.749, .285, .247, .227, 1}};
    std::vector<std::vector<double>> drd(5, std::vector<double>(5)), drdMean = drd;
    int asymmetric = 0;
    for (size_t i = 0; i < 5; ++i)
        for (size_t j = 0; j < 5; ++j) drd[i][j] = sd[i] * r[i][j] * sd[j];
    for (size_t i = 0; i < 5; ++i)
        for (size_t j = 0; j < 5; ++j) {
            drdMean[i][j] = 0.5 * drd[i][j] + 0.5 * drd[j][i];
            asymmetric += drd[i][j] != drd[j][i];
        }
    ASSERT_GT(asymmetric, 0);

    const struct {
        const char* name;
        std::string text;
        std::vector<std::vector<double>> read;
        double tolerance = 1e-15;
        const char* warning = nullptr;  // the warning's first paragraph
    } cases[] = {
        // 0.900 and 0.9 may stand for 0.9004 and 0.8996 (0.0005 + 0.05).
        {"three decimals against one", "1 .900\n.9 1\n", {{1, 0.9}, {0.9, 1}}},
        {"one digit apart in the third decimal", "1 0.501\n0.500 1\n", {{1, 0.5005}, {0.5005, 1}}},
        {"exponents count as decimals", "1 5.01e-1\n0.5 1\n", {{1, 0.5005}, {0.5005, 1}}},
        // 2.45 / sqrt(2 * 3) = 1.0002, and 2.445 / sqrt(2 * 3) < 1.
        {"a correlation of 1 within the rounding", "2 2.45\n2.45 3\n", {{2, 2.45}, {2.45, 3}}},
        {"a correlation of -1", "1 -1\n-1 1\n", {{1, -1}, {-1, 1}}},
        {"not positive definite", "1 0.9 -0.9\n0.9 1 0.9\n-0.9 0.9 1\n", {{1, 0.9, -0.9}, {0.9, 1, 0.9}, {-0.9, 0.9, 1}}},
        // Correlations of .9, .9 and -.9 with standard deviations 1.5, 1.2
        // and 2.
        {"not positive definite, two decimals", "2.25 1.62 -2.70\n1.62 1.44 2.16\n-2.70 2.16 4.00\n",
         {{2.25, 1.62, -2.7}, {1.62, 1.44, 2.16}, {-2.7, 2.16, 4}}},
        {"a correlation matrix with three decimals",
         "1.000 0.318 0.403 0.468 0.321\n0.318 1.000 0.317 0.230 0.285\n0.403 0.317 1.000 0.305 0.247\n"
         "0.468 0.230 0.305 1.000 0.227\n0.321 0.285 0.247 0.227 1.000\n",
         {{1, .318, .403, .468, .321},
          {.318, 1, .317, .230, .285},
          {.403, .317, 1, .305, .247},
          {.468, .230, .305, 1, .227},
          {.321, .285, .247, .227, 1}}},
        // 9.3609347219283148 against 9.36093472192831.
        {"15 significant digits, one row with 17", PrintedRows(full, {"%.15g", "%.17g", "%.15g"}), full, 1e-13},
        {"all digits in exponent notation", PrintedRows(drd, {"%.18e", "%.18e", "%.18e", "%.18e", "%.18e"}), drdMean,
         1e-15},
        {"all digits", PrintedRows(drd, {"%.17g", "%.17g", "%.17g", "%.17g", "%.17g"}), drdMean, 1e-15},
        // Variances rounded like the covariances: 0.02 may stand for 0.024,
        // 0.01 for 0.0149 and 0.02 for 0.0151 (a correlation of .80); 4 for
        // 4.4, 9 for 9.4 and 6.2 for 6.15 (.95).
        {"variances with two decimals", "0.01 0.02\n0.02 0.02\n", {{0.01, 0.02}, {0.02, 0.02}}, 1e-15,
         "Warning: row number 1, column 2 of the variance/covariance matrix holds a covariance of 0.02, which with the "
         "variances 0.01 and 0.02 makes a correlation of 1.414"},
        {"variances without decimals", "4 6.2\n6.2 9\n", {{4, 6.2}, {6.2, 9}}, 1e-15,
         "Warning: row number 1, column 2 of the variance/covariance matrix holds a covariance of 6.2, which with the "
         "variances 4 and 9 makes a correlation of 1.033"},
        // Variances 2.04 and 3.04 with a correlation of .9999: a covariance
        // of 2.49006.
        {"variances with one decimal, the covariance with three", "2.0 2.490\n2.490 3.0\n",
         {{2, 2.49}, {2.49, 3}}, 1e-15,
         "Warning: row number 1, column 2 of the variance/covariance matrix holds a covariance of 2.49, which with the "
         "variances 2 and 3 makes a correlation of 1.017"},
        // A variance of 2.2449 and one of 1 with a correlation of .9999.
        {"a variance of 2.2449 printed 2.24", "2.24 1.498\n1.498 1.00\n", {{2.24, 1.498}, {1.498, 1}}, 1e-15,
         "Warning: row number 1, column 2 of the variance/covariance matrix holds a covariance of 1.498, which with "
         "the variances 2.24 and 1 makes a correlation of 1.001"},
        // A diagonal only partly 1 is a covariance matrix: "1" and "2" may
        // stand for 1.4 and 2.4, and 1.7 for a correlation of .93.
        {"a diagonal only partly 1", "1 1.7\n1.7 2\n", {{1, 1.7}, {1.7, 2}}, 1e-15,
         "Warning: row number 1, column 2 of the variance/covariance matrix holds a covariance of 1.7, which with the "
         "variances 1 and 2 makes a correlation of 1.202"},
        // The largest correlation in magnitude is named, the first in row
        // order: -.7 / sqrt(.3) in cells (1, 3) and (2, 3), beyond the 1.1 of
        // (1, 2). The variances 1, 1 and .3 may stand for 1.4, 1.4 and .34.
        {"three variables", "1 1.1 -.7\n1.1 1 -.7\n-.7 -.7 .3\n",
         {{1, 1.1, -0.7}, {1.1, 1, -0.7}, {-0.7, -0.7, 0.3}}, 1e-15,
         "Warning: row number 1, column 3 of the variance/covariance matrix holds a covariance of -0.7, which with "
         "the variances 1 and 0.3 makes a correlation of -1.278"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMessages messages;
        Matriz* m = nullptr;
        std::istringstream in(c.text);
        const int p = static_cast<int>(c.read.size());
        const int read = ReadCovarianceLines(in, p, messages, &m);
        EXPECT_EQ(read, 1) << messages.LastText();
        if (read != 1) continue;
        Matriz* expected = Matriz::Zeros(p, p);
        for (int i = 0; i < p; ++i)
            for (int j = 0; j < p; ++j) expected->m_elements[i][j] = c.read[i][j];
        EXPECT_TRUE(MatricesNear(m, expected, c.tolerance));
        if (!c.warning) {
            EXPECT_TRUE(messages.boxes.empty()) << messages.LastText();
        } else {
            ASSERT_EQ(messages.boxes.size(), 1u);
            EXPECT_EQ(messages.boxes[0].text, c.warning + tooFewDecimals);
            EXPECT_EQ(messages.boxes[0].icon, ReaderIcon::Exclamation);
            EXPECT_EQ(messages.boxes[0].caption, "KALDER");
        }
    }
}

TEST(Labels, DecodedToUtf8)
{
    ScriptedMessages messages;
    std::vector<std::string> labels;
    ASSERT_EQ(ReadLabelFile(FixturePath("variable_labels_ansi.txt"), LabelKind::Variable, 3, kEncodingAnsi, messages,
                            labels),
              1);
    EXPECT_EQ(labels, (std::vector<std::string>{"Caf\u00e9 con leche", "Na\u00efve \u20ac price",
                                                "Smart \u201cquotes\u201d"}));
    ASSERT_EQ(ReadLabelFile(FixturePath("group_labels_utf8.txt"), LabelKind::Group, 2, kEncodingUtf8, messages,
                            labels),
              1);
    EXPECT_EQ(labels, (std::vector<std::string>{"Espa\u00f1a", "Japan \u65e5\u672c"}));
    // A byte-order mark means UTF-8 even when ANSI was chosen; lines beyond
    // the count are ignored.
    std::istringstream marked("\xEF\xBB\xBF" "Espa\xc3\xb1" "a\r\nsecond\r\nthird\r\n");
    ASSERT_EQ(ReadLabelLines(marked, LabelKind::Variable, 2, kEncodingAnsi, messages, labels), 1);
    EXPECT_EQ(labels, (std::vector<std::string>{"Espa\u00f1a", "second"}));
    // A long group label is cut to the data-set name's length on a character boundary.
    std::istringstream longName(std::string(248, 'x') + "\u00f1\n");
    ASSERT_EQ(ReadLabelLines(longName, LabelKind::Group, 1, kEncodingUtf8, messages, labels), 1);
    EXPECT_EQ(labels[0], std::string(248, 'x'));
    EXPECT_TRUE(messages.boxes.empty());
}

TEST(Labels, MissingLinesAndFiles)
{
    ScriptedMessages messages;
    std::vector<std::string> labels;
    std::istringstream threeLines("a\nb\nc\n");
    EXPECT_EQ(ReadLabelLines(threeLines, LabelKind::Variable, 5, kEncodingUtf8, messages, labels), -1);
    EXPECT_EQ(messages.LastText(),
              "Error reading Variable Labels file: the file has 3 rows instead of 5\n\nPlease check your data file!");
    EXPECT_EQ(messages.boxes.back().icon, ReaderIcon::Hand);
    std::istringstream oneLine("a\n");
    EXPECT_EQ(ReadLabelLines(oneLine, LabelKind::Group, 2, kEncodingUtf8, messages, labels), -1);
    EXPECT_EQ(messages.LastText(),
              "Error reading Group Labels file: the file has 1 rows instead of 2\n\nPlease check your data file!");
    EXPECT_TRUE(labels.empty());

    const std::string missing = FixturePath("no_such_file.txt");
    EXPECT_EQ(ReadLabelFile(missing, LabelKind::Variable, 2, kEncodingUtf8, messages, labels), -1);
    const std::string notFound = "\n\n" + missing + "\n\nNo such file or directory";
    EXPECT_EQ(messages.LastText(), "Error reading variable labels file:\n\n The file could not be opened!" + notFound);
    EXPECT_EQ(ReadLabelFile(missing, LabelKind::Group, 2, kEncodingUtf8, messages, labels), -1);
    EXPECT_EQ(messages.LastText(), "Error reading Group Labels file:\n\n The file could not be opened!" + notFound);
    EXPECT_EQ(messages.boxes.back().icon, ReaderIcon::None);
    EXPECT_EQ(messages.boxes.back().caption, kApplicationCaption);
}

TEST_F(OtherReaders, TargetCountsItsCells)
{
    ScriptedMessages messages;
    TargetContents target;
    ASSERT_EQ(ReadTargetFile(FixturePath("target.txt"), 5, messages, target), 1);
    EXPECT_TRUE(MatricesNear(target.target, MakeMatrix({{9, 0}, {-9, 0.4}, {0, 9}, {12, -9}, {0.1, 9}}), 0));
    // 12 is free but neither +9 nor -9.
    EXPECT_EQ(target.numSpecified, 4);
    EXPECT_EQ(target.numFree, 6);
    EXPECT_EQ(target.numPlusNine, 3);
    EXPECT_EQ(target.numMinusNine, 2);
    // Trailing separators on the first line add no column; blank lines
    // after the last row are no rows.
    std::istringstream trailing("9 0,  \n0 9\n1 0\n0 1\n9 -9\n\n \t\n");
    ASSERT_EQ(ReadTargetLines(trailing, 5, messages, target), 1);
    EXPECT_EQ(target.target->m_cols, 2);
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(OtherReaders, BadTargets)
{
    const std::string advice = "\n\nPlease check rotation target file!";
    const struct {
        std::string text;
        int p;
        std::string message;
    } bad[] = {
        {"9 0\n0 9\n", 5, "Error reading rotation target file: the file has 2 rows instead of 5" + advice},
        {"", 5, "Error reading rotation target file: the file has 0 rows instead of 5" + advice},
        {" \n9\n", 5, "Error reading rotation target file: the first row holds no values" + advice},
        // Five variables allow two factor columns in the confirmatory model.
        {"9 0 0\n0 9 0\n0 0 9\n9 0 0\n0 9 0\n", 5,
         "Error reading rotation target file: the target has 3 columns, but 5 variables allow at most 2 factors" +
             advice},
        {"9 0\n0\n0 9\n9 0\n0 9\n", 5,
         "Warning: row number 2 in rotation target file seems to have only 1 values\n\nMissing values are not "
         "allowed in this matrix!\n\n"},
        {"9 0\n0 9 1\n0 9\n9 0\n0 9\n", 5, "Error reading rotation target file: row number 2 has more than 2 values" +
                                               advice},
        {"9 0\n0 x\n", 5,
         "Error reading rotation target file: row number 2, column 2 holds \"x\", which is not a number" + advice},
        // Rows beyond the variables belong to the target of other data.
        {"9 0\n0 9\n9 0\n0 9\n9 0\n0 9\n\n9 0\n \n", 5,
         "Error reading rotation target file: the target has 8 rows and 2 columns, but the data have 5 variables, "
         "and a target has one row for each variable" + advice},
    };
    for (const auto& c : bad) {
        ScriptedMessages messages;
        TargetContents target;
        std::istringstream in(c.text);
        EXPECT_EQ(ReadTargetLines(in, c.p, messages, target), -1) << c.text;
        EXPECT_EQ(target.target, nullptr);
        EXPECT_EQ(messages.LastText(), c.message);
        EXPECT_EQ(messages.boxes.back().icon, ReaderIcon::Hand);
    }
    ScriptedMessages messages;
    TargetContents target;
    EXPECT_EQ(ReadTargetFile(FixturePath("no_such_file.txt"), 5, messages, target), -1);
    EXPECT_EQ(messages.LastText(), "Error reading rotation target file:\n\n The file could not be opened!\n\n" +
                                       FixturePath("no_such_file.txt") + "\n\nNo such file or directory");
}

}  // namespace

namespace {

// Counts typed near INT_MAX reach the reader only past the dialog's limits;
// the reader refuses them too instead of computing a row width in int.
TEST_F(DataReader, CountsBeyondTheLimitsAreRefusedWithoutReading)
{
    struct Case {
        int n, p, groups;
        bool multiGroup;
    };
    for (const Case c : {Case{3, INT_MAX, 2, true}, Case{3, kMaxDataVariables + 1, 0, false},
                         Case{INT_MAX, 3, 0, false}, Case{3, 3, INT_MAX, true}}) {
        ScriptedMessages messages;
        DataFileContents contents;
        DataFileRequest request = OneGroup(c.n, c.p);
        request.multiGroup = c.multiGroup;
        request.numGroups = c.groups;
        EXPECT_EQ(ReadText("1 1 2 3\n2 4 5 6\n1 7 8 9\n", request, messages, contents), -1);
        EXPECT_NE(messages.LastText().find("at most 50000000 participants, 10000 variables and 10000 groups"),
                  std::string::npos);
        EXPECT_EQ(contents.data, nullptr);
    }
}

}  // namespace
