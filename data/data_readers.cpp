#include "data/data_readers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "data/cfa_model.h"
#include "data/group_dataset.h"
#include "data/text_input.h"
#include "platform/file_access.h"
#include "platform/services.h"
#include "platform/text_files.h"

namespace {

// Share of missing cells, and of rows holding one, above which a data set
// is refused.
constexpr double kMaxMissingShare = 0.3;
// Short rows named in the question about them; the rest are counted.
constexpr size_t kShortRowsNamed = 5;

// Prefix and closing line of one reader's messages about a faulty line.
struct FileWording {
    const char* prefix;
    const char* advice;
};
constexpr FileWording kDataWording = {"Error reading data file", "Please check your data file!"};
constexpr FileWording kTargetWording = {"Error reading rotation target file",
                                        "Please check rotation target file!"};

// The largest magnitude of a value in a matrix, target or external-variable
// file: the report prints variances, covariances and sums of squares in
// single precision, so a value whose square exceeds that range (3.4e38)
// would print as inf and make every correlation after it nan.
const double kLargestValue = std::sqrt(static_cast<double>(std::numeric_limits<float>::max()));
// The largest magnitude of a participant's value: the data's lowest and
// highest values and the number of categories between them are kept as
// whole numbers (int), which a wider range would overflow.
constexpr double kLargestDataValue = 1e9;

// A value as the shortest text that reads back as the same double: a
// message that says why a value was refused must not round it onto the
// limit it broke (1000001000 printed as 1e+09 beside a limit of 1e+09).
std::string RoundTripText(double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The message for a line whose cells cannot be read as numbers, that holds
// more values than the file's rows may have, or a value beyond `largest` in
// magnitude; empty when the line is sound.
std::string LineFaultText(const FileWording& wording, int row, const ParsedLine& parsed, int expected,
                          double largest = kLargestValue)
{
    for (size_t k = 0; k < parsed.values.size(); ++k)
        if (std::fabs(parsed.values[k]) > largest)
            return StringPrintf("%s: row number %i, column %i holds %s, a value too large to be analysed: values must "
                                "lie between %.2g and %.2g\n\n%s",
                                wording.prefix, row, static_cast<int>(k) + 1, RoundTripText(parsed.values[k]).c_str(),
                                -largest, largest, wording.advice);
    switch (parsed.status) {
    case LineStatus::NotANumber:
        return StringPrintf("%s: row number %i, column %i holds \"%s\", which is not a number\n\n%s", wording.prefix,
                            row, parsed.badColumn, PrintableCell(parsed.badCell).c_str(), wording.advice);
    case LineStatus::DecimalComma:
        return StringPrintf("%s: row number %i, column %i holds \"%s\", a number written with a decimal comma\n\n"
                            "Write decimal numbers with a point (2.5, not 2,5)\n\n%s",
                            wording.prefix, row, parsed.badColumn, PrintableCell(parsed.badCell).c_str(),
                            wording.advice);
    case LineStatus::EmptyField:
        return StringPrintf("%s: row number %i has an empty value in column %i\n\n%s", wording.prefix, row,
                            parsed.badColumn, wording.advice);
    case LineStatus::Complete:
        if (parsed.moreValues)
            return StringPrintf("%s: row number %i has more than %i values\n\n%s", wording.prefix, row, expected,
                                wording.advice);
        return {};
    case LineStatus::EndOfData:
        return {};
    }
    return {};
}

}  // namespace

void MessageBoxReaderMessages::Show(const std::string& text, ReaderIcon icon, const std::string& caption)
{
    MessageIcon shown = MessageIcon::None;
    switch (icon) {
    case ReaderIcon::Hand: shown = MessageIcon::Hand; break;
    case ReaderIcon::Exclamation: shown = MessageIcon::Exclamation; break;
    case ReaderIcon::Question: shown = MessageIcon::Question; break;
    case ReaderIcon::None: break;
    }
    ShowMessageBox(text, shown, MessageButtons::Ok, caption.empty() ? kMessageCaption : caption);
}

bool MessageBoxReaderMessages::AskYesNo(const std::string& text, const std::string& caption)
{
    return ShowMessageBox(text, MessageIcon::Question, MessageButtons::YesNo,
                          caption.empty() ? kMessageCaption : caption) == IDYES;
}

std::string DataFileDecimalCommaText(int row, int column, const std::string& cell)
{
    ParsedLine parsed;
    parsed.status = LineStatus::DecimalComma;
    parsed.badColumn = column;
    parsed.badCell = cell;
    return LineFaultText(kDataWording, row, parsed, 0);
}

namespace {

const char kDataFileNotOpened[] = "Error reading data file:\n\n The file could not be opened!";

void ShowError(ReaderMessages& messages, const std::string& text, const std::string& caption)
{
    messages.Show(text, ReaderIcon::Hand, caption);
}

// Opens a file to read; only a regular file is opened, at once
// (platform/file_access.h). On a failure shows `text`, then the file's name
// and the cause, and returns false.
bool OpenForReading(const std::string& path, InputFile& file, ReaderMessages& messages, const std::string& text,
                    ReaderIcon icon, const std::string& caption)
{
    if (file.Open(path)) return true;
    messages.Show(text + "\n\n" + path + "\n\n" + file.ErrorText(), icon, caption);
    return false;
}

// Rows of the data read, before they become matrices.
struct KeptRows {
    int width = 0;  // values per row, the group number included
    std::vector<double> values;
    std::vector<int> lines;
    double At(size_t row, int column) const { return values[row * width + column]; }
    size_t Count() const { return lines.size(); }
};

bool IsMissing(double value, const DataFileRequest& request)
{
    return request.handleMissing && value == request.missingCode;
}

// A variable has zero variance when every value kept (missing cells left
// out) is the same, or when none is kept. Comparing the extremes is exact,
// where the mean of squares minus the squared mean can leave a few units of
// rounding for a constant column (0.1 in three rows) or cancel to 0 for
// large values that differ.
bool HasZeroVariance(const KeptRows& rows, const std::vector<size_t>& which, int column,
                     const DataFileRequest& request)
{
    bool any = false;
    double lowest = 0.0, highest = 0.0;
    for (const size_t r : which) {
        const double v = rows.At(r, column);
        if (IsMissing(v, request)) continue;
        if (!any) {
            lowest = highest = v;
            any = true;
        } else {
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    }
    return !any || lowest == highest;
}

bool RowHasMissing(const KeptRows& rows, size_t r, int first, const DataFileRequest& request)
{
    for (int j = first; j < rows.width; ++j)
        if (IsMissing(rows.At(r, j), request)) return true;
    return false;
}

// The row numbers of the first short rows, "3, 7, 12, ..." when there are
// more.
std::string ShortRowNumbers(const std::vector<int>& lines)
{
    std::string text;
    for (size_t k = 0; k < lines.size() && k < kShortRowsNamed; ++k)
        text += (k ? ", " : "") + std::to_string(lines[k]);
    if (lines.size() > kShortRowsNamed) text += ", ...";
    return text;
}

// Steps shared by both data readers: read N lines of `width` values, drop
// short rows after one question for the whole file. Returns 1, or -1 after
// its message or when the user stops.
int ReadKeptRows(std::istream& in, const DataFileRequest& request, ReaderMessages& messages, KeptRows& rows,
                 int& dropped)
{
    TextLineSource source(in);
    std::string line;
    std::vector<int> shortRows;
    dropped = 0;
    for (int lineNumber = 1; lineNumber <= request.numRows; ++lineNumber) {
        if (!source.Next(line)) {
            ShowError(messages,
                      StringPrintf("Error reading data file: the file has %i rows instead of %i\n\nPlease check your "
                             "data file!",
                             source.LinesRead(), request.numRows),
                      kReaderCaption);
            return -1;
        }
        const ParsedLine parsed = ParseLineValues(line, rows.width);
        const std::string fault = LineFaultText(kDataWording, lineNumber, parsed, rows.width, kLargestDataValue);
        if (!fault.empty()) {
            ShowError(messages, fault, kReaderCaption);
            return -1;
        }
        if (parsed.status == LineStatus::EndOfData) {
            shortRows.push_back(lineNumber);
            continue;
        }
        rows.values.insert(rows.values.end(), parsed.values.begin(), parsed.values.end());
        rows.lines.push_back(lineNumber);
    }
    if (shortRows.empty()) return 1;
    // Every row short: the number of variables given is larger than the
    // file's.
    if (rows.Count() == 0) {
        ShowError(messages,
                  StringPrintf("Error reading data file: none of its %i rows has %i values\n\nPlease check the number "
                               "of variables!",
                               request.numRows, rows.width),
                  kReaderCaption);
        return -1;
    }
    const int count = static_cast<int>(shortRows.size());
    const bool goOn = messages.AskYesNo(
        StringPrintf("Warning: %i of the %i rows in the data file have fewer than %i values (%s %s)\n\nAs missing "
                     "values are not allowed, these rows are dropped.\n\nDo you want to continue reading the data "
                     "file?\n\n",
                     count, request.numRows, rows.width, count == 1 ? "row" : "rows",
                     ShortRowNumbers(shortRows).c_str()),
        kReaderCaption);
    if (!goOn) return -1;
    dropped = count;
    return 1;
}

std::string MissingCellsText(double percent)
{
    return StringPrintf("The maximun percentage of missing values allowed is %2.0f%%\nThe percentage in the dataset is "
                  "%3.1f%%\n\nPlease, check your data before loading it in KALDER",
                  100 * kMaxMissingShare, percent);
}

// The kept rows as matrices, the group number (column 0 of a multi-group
// file) left out.
void MoveToContents(const KeptRows& rows, int first, const DataFileRequest& request, DataFileContents& contents)
{
    const int n = static_cast<int>(rows.Count());
    const int p = rows.width - first;
    contents.data = Matriz::ForOverwrite(n, p);
    contents.missingIndicator = Matriz::ForOverwrite(n, p);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < p; ++j) {
            const double v = rows.At(i, j + first);
            contents.data->m_elements[i][j] = v;
            contents.missingIndicator->m_elements[i][j] = IsMissing(v, request) ? 1.0 : 0.0;
        }
    contents.caseNumbers = rows.lines;
    contents.groupNumbers.clear();
    if (first == 1)
        for (int i = 0; i < n; ++i) contents.groupNumbers.push_back(static_cast<int>(rows.At(i, 0)));
}

double MissingCellPercent(const KeptRows& rows, int first, const DataFileRequest& request)
{
    const double cells = static_cast<double>(rows.Count()) * (rows.width - first);
    double missing = 0.0;
    for (size_t r = 0; r < rows.Count(); ++r)
        for (int j = first; j < rows.width; ++j)
            if (IsMissing(rows.At(r, j), request)) missing += 1.0;
    return cells > 0 ? 100.0 * missing / cells : 0.0;
}

double RowsWithMissingPercent(const KeptRows& rows, const std::vector<size_t>& which, int first,
                              const DataFileRequest& request)
{
    if (which.empty()) return 0.0;
    double count = 0.0;
    for (const size_t r : which)
        if (RowHasMissing(rows, r, first, request)) count += 1.0;
    return 100.0 * count / static_cast<double>(which.size());
}

void ShowDroppedNote(ReaderMessages& messages, int dropped, int kept)
{
    if (dropped == 0) return;
    messages.Show(StringPrintf("Please note that %i rows were dropped because missing values were found\n\nThe sample "
                         "size is %i!",
                         dropped, kept),
                  ReaderIcon::Exclamation, kReaderCaption);
}

int ReadOneGroup(const KeptRows& rows, const DataFileRequest& request, ReaderMessages& messages,
                 DataFileContents& contents)
{
    std::vector<size_t> all(rows.Count());
    for (size_t r = 0; r < all.size(); ++r) all[r] = r;
    for (int j = 0; j < rows.width; ++j)
        if (HasZeroVariance(rows, all, j, request)) {
            ShowError(messages,
                      StringPrintf("Variable number %i has zero variance\n\nPlease, check your data before loading it "
                             "in KALDER",
                             j + 1),
                      kReaderCaption);
            return -1;
        }
    const double cellPercent = MissingCellPercent(rows, 0, request);
    if (cellPercent > 100 * kMaxMissingShare) {
        ShowError(messages, MissingCellsText(cellPercent), kReaderCaption);
        return -1;
    }
    if (request.handleMissing) {
        const double rowPercent = RowsWithMissingPercent(rows, all, 0, request);
        if (rowPercent > 100 * kMaxMissingShare) {
            ShowError(messages,
                      StringPrintf("The maximun percentage of rows with missing values that is allowed is "
                             "%2.0f%%\n\nThe percentage in the dataset is %3.1f%%\n\nPlease, check your data "
                             "before loading it in KALDER",
                             100 * kMaxMissingShare, rowPercent),
                      kReaderCaption);
            return -1;
        }
    }
    MoveToContents(rows, 0, request, contents);
    return 1;
}

int ReadSeveralGroups(const KeptRows& rows, const DataFileRequest& request, ReaderMessages& messages,
                      DataFileContents& contents)
{
    const int numGroups = request.numGroups;
    // Group numbers must be the whole numbers 1 to G.
    std::vector<int> codes;
    codes.reserve(rows.Count());
    for (size_t r = 0; r < rows.Count(); ++r) {
        const double code = rows.At(r, 0);
        if (code != std::trunc(code) || code < 1 || code > numGroups) {
            ShowError(messages,
                      StringPrintf("Groups are not properly identified. Groups must be identified with values between "
                             "1 and %i\n\nPlease, check your data before loading it in KALDER",
                             numGroups),
                      kReaderCaption);
            return -1;
        }
        codes.push_back(static_cast<int>(code));
    }
    // Every group must have rows: an empty group has no data to analyse.
    std::vector<int> present = codes;
    std::sort(present.begin(), present.end());
    const int distinct = static_cast<int>(std::unique(present.begin(), present.end()) - present.begin());
    if (distinct != numGroups) {
        ShowError(messages,
                  StringPrintf("Error reading data file: the file has %i groups instead of %i\n\nPlease check your data "
                         "file!",
                         distinct, numGroups),
                  kReaderCaption);
        return -1;
    }
    // Codes are 1..G with G <= rows kept, so one list per group is small.
    std::vector<std::vector<size_t>> members(numGroups);
    for (size_t r = 0; r < codes.size(); ++r) members[codes[r] - 1].push_back(r);

    for (int g = 1; g <= numGroups; ++g)
        for (int j = 1; j < rows.width; ++j)
            if (HasZeroVariance(rows, members[g - 1], j, request)) {
                ShowError(messages,
                          StringPrintf("Variable number %i has zero variance in group %i\n\nPlease, check your data "
                                 "before loading it in KALDER",
                                 j, g),
                          kReaderCaption);
                return -1;
            }
    if (request.handleMissing)
        for (int g = 1; g <= numGroups; ++g) {
            const double rowPercent = RowsWithMissingPercent(rows, members[g - 1], 1, request);
            if (rowPercent > 100 * kMaxMissingShare) {
                ShowError(messages,
                          StringPrintf("The maximun percentage of rows with missing values that is allowed is "
                                 "%2.0f%%\n\nThe percentage in group %2i is %3.1f%%\n\nPlease, check your data "
                                 "before loading it in KALDER",
                                 100 * kMaxMissingShare, g, rowPercent),
                          kReaderCaption);
                return -1;
            }
        }
    const double cellPercent = MissingCellPercent(rows, 1, request);
    if (cellPercent > 100 * kMaxMissingShare) {
        ShowError(messages, MissingCellsText(cellPercent), kReaderCaption);
        return -1;
    }
    MoveToContents(rows, 1, request, contents);
    return 1;
}

}  // namespace

int ReadDataLines(std::istream& in, const DataFileRequest& request, ReaderMessages& messages,
                  DataFileContents& contents)
{
    contents = DataFileContents{};
    if (request.numVariables < 1) {
        ShowError(messages, "Error reading data file: the number of variables must be at least 1\n\nPlease check "
                            "your data file!",
                  kReaderCaption);
        return -1;
    }
    if (request.numVariables > kMaxDataVariables || request.numRows > kMaxDataRows ||
        (request.multiGroup && request.numGroups > kMaxDataGroups)) {
        ShowError(messages,
                  StringPrintf("Error reading data file: at most %i participants, %i variables and %i groups can be "
                               "read\n\nPlease check your data file!",
                               kMaxDataRows, kMaxDataVariables, kMaxDataGroups),
                  kReaderCaption);
        return -1;
    }
    KeptRows rows;
    const int first = request.multiGroup ? 1 : 0;
    rows.width = request.numVariables + first;
    // Room for the rows announced, so the values are not copied as the
    // vector grows (three times the data at a moment). Only address space
    // until the file fills it, and none beyond a bound for a mistyped N.
    constexpr size_t kMaxReservedValues = size_t{1} << 26;  // 512 MB of doubles
    const size_t announced = static_cast<size_t>(request.numRows) * static_cast<size_t>(rows.width);
    if (announced <= kMaxReservedValues) {
        rows.values.reserve(announced);
        rows.lines.reserve(static_cast<size_t>(request.numRows));
    }
    int dropped = 0;
    if (ReadKeptRows(in, request, messages, rows, dropped) != 1) return -1;
    const int result = request.multiGroup ? ReadSeveralGroups(rows, request, messages, contents)
                                          : ReadOneGroup(rows, request, messages, contents);
    if (result != 1) return -1;
    contents.droppedRows = dropped;
    ShowDroppedNote(messages, dropped, static_cast<int>(rows.Count()));
    return 1;
}

int ReadDataFile(const std::string& path, const DataFileRequest& request, ReaderMessages& messages,
                 DataFileContents& contents)
{
    InputFile file;
    if (!OpenForReading(path, file, messages, kDataFileNotOpened, ReaderIcon::None, kReaderCaption)) {
        contents = DataFileContents{};
        return -1;
    }
    return ReadDataLines(file.Stream(), request, messages, contents);
}

// ---- variance/covariance matrix ----

namespace {

const char kCovarianceError[] =
    "Error reading data file: the variance/covariance matrix must be a symmetric matrix without missing "
    "values\n\nPlease check your data file!";

// Relative slack on the printed-precision bounds below: the bounds and the
// differences they are compared with are computed in binary, a few units of
// rounding away from their decimal values.
constexpr double kDecimalSlack = 1e-9;

// Cells (i, j) and (j, i) computed in binary may differ by a unit in the
// last place (d_i r_ij d_j multiplied in another order), and a program that
// writes them with all their digits prints that unit; a value written with
// 15 significant digits and read back lands up to half a unit in the last
// place away from its decimal. Allowed on top of the printed rounding, as a
// share of the larger magnitude.
constexpr double kBinaryAllowance = 4.0 * std::numeric_limits<double>::epsilon();

// Half a unit in the last decimal printed: the most a value printed with
// `decimals` decimal places can differ from the number it stands for.
double RoundingHalfUnit(int decimals) { return 0.5 * std::pow(10.0, -decimals); }

// A correlation beyond 1 in magnitude with the fewest decimals (three at
// least) that still show it beyond 1: 1.000001 is not printed as 1.000.
std::string ExcessCorrelationText(double r)
{
    for (int decimals = 3; decimals < 17; ++decimals) {
        const std::string text = StringPrintf("%.*f", decimals, r);
        double shown = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), shown);
        if (std::fabs(shown) > 1.0) return text;
    }
    return RoundTripText(r);
}

// The first cell that makes the matrix impossible as variances and
// covariances, as the message that names it; empty when there is none.
// Values printed with d decimals stand for anything within half a unit h of
// their last digit, so a cell is refused only when no matrix that rounds
// to the file's values would be valid:
//  - a variance must be above 0 (a value of 0 printed is refused: no
//    correlation of its variable could be formed);
//  - cells (i, j) and (j, i) must be one number: they differ by at most the
//    sum of their two half units, plus kBinaryAllowance;
//  - a covariance may imply a correlation of at most 1 in magnitude:
//    |s_ij| - h_ij <= sqrt((s_ii + h_ii)(s_jj + h_jj)). The variances are
//    rounded like every other cell, except on a diagonal that is all 1: a
//    correlation matrix, whose 1s are exact whatever their decimals (half a
//    unit of "1" would pass correlations up to 1.5). A diagonal only partly
//    1 is a covariance matrix, each of its variances rounded.
// The variances are judged first, in order, then the pairs above the
// diagonal row by row. A symmetric matrix of valid variances that is not
// positive definite is possible as a matrix of printed estimates, and is
// smoothed by the analysis.
std::string ImpossibleCovarianceText(const std::vector<double>& values, const std::vector<int>& decimals, int p)
{
    const auto at = [&](int i, int j) { return values[static_cast<size_t>(i) * p + j]; };
    const auto half = [&](int i, int j) { return RoundingHalfUnit(decimals[static_cast<size_t>(i) * p + j]); };
    const std::string advice = "\n\nPlease check your data file!";
    bool correlations = true;
    for (int i = 0; i < p; ++i) {
        if (!(at(i, i) > 0.0))
            return StringPrintf("Error reading data file: row number %i, column %i of the variance/covariance matrix "
                                "holds a variance of %s, but a variance must be larger than 0",
                                i + 1, i + 1, RoundTripText(at(i, i)).c_str()) + advice;
        correlations = correlations && at(i, i) == 1.0;
    }
    const auto largestVariance = [&](int i) { return correlations ? 1.0 : at(i, i) + half(i, i); };
    for (int i = 0; i < p; ++i)
        for (int j = i + 1; j < p; ++j) {
            const double upper = at(i, j), lower = at(j, i);
            if (std::fabs(upper - lower) > (half(i, j) + half(j, i)) * (1.0 + kDecimalSlack) +
                                               kBinaryAllowance * std::max(std::fabs(upper), std::fabs(lower)))
                return StringPrintf("Error reading data file: the variance/covariance matrix is not symmetric: row "
                                    "number %i, column %i holds %s, but row number %i, column %i holds %s, a "
                                    "difference larger than the rounding of their printed decimals",
                                    i + 1, j + 1, RoundTripText(upper).c_str(), j + 1, i + 1,
                                    RoundTripText(lower).c_str()) + advice;
            const double largest = std::sqrt(largestVariance(i)) * std::sqrt(largestVariance(j));
            if (std::fabs(upper) - half(i, j) > largest * (1.0 + kDecimalSlack)) {
                const double r = upper / (std::sqrt(at(i, i)) * std::sqrt(at(j, j)));
                return StringPrintf("Error reading data file: row number %i, column %i of the variance/covariance "
                                    "matrix holds a covariance of %s, which with the variances %s and %s makes a "
                                    "correlation of %s, but a correlation must lie between -1 and 1",
                                    i + 1, j + 1, RoundTripText(upper).c_str(), RoundTripText(at(i, i)).c_str(),
                                    RoundTripText(at(j, j)).c_str(), ExcessCorrelationText(r).c_str()) +
                       advice;
            }
        }
    return {};
}

// Decimals of the correlations in the report's tables ("% 7.3f").
constexpr int kPrintedCorrelationDecimals = 3;

// The warning about a matrix whose correlation prints beyond 1: it passed
// the rounding of its values, so it is read, but the analysis would take
// the correlation at face value.
std::string CorrelationExcessText(const Matriz& s, const CorrelationExcess& excess)
{
    const int i = excess.row, j = excess.column;
    return StringPrintf("Warning: row number %i, column %i of the variance/covariance matrix holds a covariance of %s, "
                        "which with the variances %s and %s makes a correlation of %.*f\n\nThe matrix seems to be "
                        "printed with too few decimals: the rounding of its values allows this correlation, so the "
                        "matrix is read, but correlations above 1 distort every result of its analysis.\n\nPlease "
                        "print the matrix with more decimals!",
                        i + 1, j + 1, RoundTripText(s.m_elements[i][j]).c_str(),
                        RoundTripText(s.m_elements[i][i]).c_str(), RoundTripText(s.m_elements[j][j]).c_str(),
                        kPrintedCorrelationDecimals, excess.correlation);
}

}  // namespace

CorrelationExcess PrintedCorrelationExcess(const Matriz& s)
{
    CorrelationExcess excess;
    double largest = 0.0;
    for (int i = 0; i < s.m_rows; ++i)
        for (int j = i + 1; j < s.m_cols; ++j) {
            const double r = s.m_elements[i][j] / (std::sqrt(s.m_elements[i][i]) * std::sqrt(s.m_elements[j][j]));
            if (!(std::fabs(r) > largest)) continue;
            largest = std::fabs(r);
            excess.row = i;
            excess.column = j;
            excess.correlation = r;
        }
    // Printed as the report prints it, and read back.
    const std::string printed = StringPrintf("%.*f", kPrintedCorrelationDecimals, largest);
    double shown = 0.0;
    std::from_chars(printed.data(), printed.data() + printed.size(), shown);
    return shown > 1.0 ? excess : CorrelationExcess{};
}

int ReadCovarianceLines(std::istream& in, int numVariables, ReaderMessages& messages, Matriz** matrix)
{
    *matrix = nullptr;
    if (numVariables < 1 || numVariables > kMaxDataVariables) {
        ShowError(messages, kCovarianceError, kReaderCaption);
        return -1;
    }
    // The values are gathered first and the matrix made from what was read,
    // so a mistyped p cannot claim memory the file does not fill.
    std::vector<double> values;
    std::vector<int> decimals, lineDecimals;
    TextLineSource source(in);
    std::string line;
    for (int row = 1; row <= numVariables; ++row) {
        if (!source.Next(line)) {
            ShowError(messages, kCovarianceError, kReaderCaption);
            return -1;
        }
        const ParsedLine parsed = ParseLineValues(line, numVariables, &lineDecimals);
        const std::string fault = LineFaultText(kDataWording, row, parsed, numVariables);
        if (!fault.empty()) {
            ShowError(messages, fault, kReaderCaption);
            return -1;
        }
        if (parsed.status == LineStatus::EndOfData) {
            ShowError(messages, kCovarianceError, kReaderCaption);
            return -1;
        }
        values.insert(values.end(), parsed.values.begin(), parsed.values.end());
        decimals.insert(decimals.end(), lineDecimals.begin(), lineDecimals.end());
    }
    const std::string impossible = ImpossibleCovarianceText(values, decimals, numVariables);
    if (!impossible.empty()) {
        ShowError(messages, impossible, kReaderCaption);
        return -1;
    }
    // The two triangles agree within their printed decimals; their mean is
    // the one matrix every stage analyses (each stage reads one triangle or
    // the other).
    const size_t p = static_cast<size_t>(numVariables);
    Matriz* m = Matriz::Zeros(numVariables, numVariables);
    for (size_t i = 0; i < p; ++i)
        for (size_t j = 0; j < p; ++j)
            m->m_elements[i][j] = i == j ? values[i * p + j] : 0.5 * values[i * p + j] + 0.5 * values[j * p + i];
    const CorrelationExcess excess = PrintedCorrelationExcess(*m);
    if (excess.Found()) messages.Show(CorrelationExcessText(*m, excess), ReaderIcon::Exclamation, kReaderCaption);
    *matrix = m;
    return 1;
}

int ReadCovarianceFile(const std::string& path, int numVariables, ReaderMessages& messages, Matriz** matrix)
{
    InputFile file;
    if (!OpenForReading(path, file, messages, kCovarianceError, ReaderIcon::Hand, kReaderCaption)) {
        *matrix = nullptr;
        return -1;
    }
    return ReadCovarianceLines(file.Stream(), numVariables, messages, matrix);
}

// ---- labels ----

int ReadLabelLines(std::istream& in, LabelKind kind, int count, int encoding, ReaderMessages& messages,
                   std::vector<std::string>& labels)
{
    labels.clear();
    TextLineSource source(in);
    std::string line;
    for (int i = 0; i < count; ++i) {
        if (!source.Next(line)) {
            const char* name = kind == LabelKind::Variable ? "Variable Labels" : "Group Labels";
            ShowError(messages,
                      StringPrintf("Error reading %s file: the file has %i rows instead of %i\n\nPlease check your data "
                             "file!",
                             name, source.LinesRead(), count),
                      kApplicationCaption);
            labels.clear();
            return -1;
        }
        // A byte-order mark says the file is UTF-8 whatever was chosen.
        std::string label = encoding == kEncodingAnsi && !source.HadByteOrderMark() ? DecodeWindows1252(line)
                                                                                     : SanitizeUtf8(line);
        if (kind == LabelKind::Group) label = TruncateUtf8(label, kMaxDatasetNameBytes);
        labels.push_back(std::move(label));
    }
    return 1;
}

int ReadLabelFile(const std::string& path, LabelKind kind, int count, int encoding, ReaderMessages& messages,
                  std::vector<std::string>& labels)
{
    const char* notOpened = kind == LabelKind::Variable
                                ? "Error reading variable labels file:\n\n The file could not be opened!"
                                : "Error reading Group Labels file:\n\n The file could not be opened!";
    InputFile file;
    if (!OpenForReading(path, file, messages, notOpened, ReaderIcon::None, kApplicationCaption)) {
        labels.clear();
        return -1;
    }
    return ReadLabelLines(file.Stream(), kind, count, encoding, messages, labels);
}

// ---- rotation target ----

int ReadTargetLines(std::istream& in, int numVariables, ReaderMessages& messages, TargetContents& contents)
{
    contents = TargetContents{};
    TextLineSource source(in);
    std::string line;
    const auto showRowCount = [&](int rowsRead) {
        ShowError(messages,
                  StringPrintf("Error reading rotation target file: the file has %i rows instead of %i\n\nPlease check "
                         "rotation target file!",
                         rowsRead, numVariables),
                  kApplicationCaption);
    };
    if (!source.Next(line)) {
        showRowCount(0);
        return -1;
    }
    // m is the number of values on the first line.
    const ParsedLine first = ParseLineValues(line, -1);
    std::string fault = LineFaultText(kTargetWording, 1, first, 0);
    if (!fault.empty()) {
        ShowError(messages, fault, kApplicationCaption);
        return -1;
    }
    const int m = static_cast<int>(first.values.size());
    if (m < 1) {
        ShowError(messages,
                  "Error reading rotation target file: the first row holds no values\n\nPlease check rotation "
                  "target file!",
                  kApplicationCaption);
        return -1;
    }
    // The exploratory limit (Ledermann's bound, rounded) holds here: a
    // target wider than the confirmatory model still serves a target
    // rotation, and only the copy into that model refuses it.
    const int maxFactors = LedermannBound(numVariables);
    if (m > maxFactors) {
        ShowError(messages,
                  StringPrintf("Error reading rotation target file: the target has %i columns, but %i variables allow "
                         "at most %i factors\n\nPlease check rotation target file!",
                         m, numVariables, maxFactors),
                  kApplicationCaption);
        return -1;
    }
    std::vector<double> values = first.values;
    for (int row = 2; row <= numVariables; ++row) {
        if (!source.Next(line)) {
            showRowCount(row - 1);
            return -1;
        }
        const ParsedLine parsed = ParseLineValues(line, m);
        fault = LineFaultText(kTargetWording, row, parsed, m);
        if (!fault.empty()) {
            ShowError(messages, fault, kApplicationCaption);
            return -1;
        }
        if (parsed.status == LineStatus::EndOfData) {
            ShowError(messages,
                      StringPrintf("Warning: row number %i in rotation target file seems to have only %i "
                             "values\n\nMissing values are not allowed in this matrix!\n\n",
                             row, static_cast<int>(parsed.values.size())),
                      kApplicationCaption);
            return -1;
        }
        values.insert(values.end(), parsed.values.begin(), parsed.values.end());
    }
    // A row beyond the p variables belongs to no variable: the file is a
    // target of other data. Blank lines at its end are no rows.
    int rows = numVariables;
    while (source.Next(line))
        if (line.find_first_not_of(" \t,;:/") != std::string::npos) rows = source.LinesRead();
    if (rows > numVariables) {
        ShowError(messages,
                  StringPrintf("Error reading rotation target file: the target has %i rows and %i columns, but the "
                               "data have %i variables, and a target has one row for each variable\n\nPlease check "
                               "rotation target file!",
                               rows, m, numVariables),
                  kApplicationCaption);
        return -1;
    }
    Matriz* target = Matriz::Zeros(numVariables, m);
    for (int i = 0; i < numVariables; ++i)
        for (int k = 0; k < m; ++k) {
            const double v = values[static_cast<size_t>(i) * m + k];
            target->m_elements[i][k] = v;
            if (std::fabs(v) < kFreeParameter)
                ++contents.numSpecified;
            else
                ++contents.numFree;
            if (v == kFreeParameter) ++contents.numPlusNine;
            if (v == -kFreeParameter) ++contents.numMinusNine;
        }
    contents.target = target;
    return 1;
}

int ReadTargetFile(const std::string& path, int numVariables, ReaderMessages& messages, TargetContents& contents)
{
    InputFile file;
    if (!OpenForReading(path, file, messages, "Error reading rotation target file:\n\n The file could not be opened!",
                        ReaderIcon::None, kApplicationCaption)) {
        contents = TargetContents{};
        return -1;
    }
    return ReadTargetLines(file.Stream(), numVariables, messages, contents);
}

// ---- external variables ----

namespace {

constexpr FileWording kExternalDataWording = {"Error reading data file", "Please check your file!"};
constexpr FileWording kReliabilityWording = {"Error reading reliabilities file", "Please check your file!"};

// The smallest reliability taken: a validity corrected for attenuation is
// divided by the square root of the reliability, here by 0.1 at most.
constexpr double kSmallestReliability = 0.01;

// One comma between two digits and no decimal point ("3,5"): where one
// number stands alone, the comma is a decimal comma. The line readers take a
// comma as a separator unless blanks, tabs or semicolons separate the values.
bool IsDecimalCommaCell(std::string_view cell)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const size_t comma = cell.find(',');
    return comma != std::string_view::npos && comma > 0 && comma + 1 < cell.size() && isDigit(cell[comma - 1]) &&
           isDigit(cell[comma + 1]) && cell.find(',', comma + 1) == std::string_view::npos &&
           cell.find('.') == std::string_view::npos;
}

// The first field of a line: its text up to the first separator other than
// a comma, leading blanks and tabs passed over.
std::string_view FirstField(std::string_view line)
{
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    const size_t end = line.find_first_of(" \t;:/", start);
    return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// A line that holds nothing but one number with a comma ("3,5").
bool IsLoneDecimalCommaLine(std::string_view line)
{
    const std::string_view field = FirstField(line);
    const size_t end = static_cast<size_t>(field.data() - line.data()) + field.size();
    return IsDecimalCommaCell(field) && line.find_first_not_of(" \t", end) == std::string_view::npos;
}

}  // namespace

int ScanExternalDataLines(std::istream& in, ReaderMessages& messages, ExternalDataScan& scan)
{
    scan = ExternalDataScan{};
    TextLineSource source(in);
    std::string line;
    std::vector<int> lineCounts;  // how many lines hold k values
    // Every line that holds values is one number with a comma ("3,5"): the
    // first such line and its cell.
    int commaLine = 0;
    std::string commaCell;
    bool onlyCommaNumbers = true;
    while (source.Next(line)) {
        const ParsedLine parsed = ParseLineValues(line, -1);
        const std::string fault = LineFaultText(kExternalDataWording, source.LinesRead(), parsed, 0);
        if (!fault.empty()) {
            ShowError(messages, fault, kApplicationCaption);
            return -1;
        }
        const size_t k = parsed.values.size();
        if (lineCounts.size() <= k) lineCounts.resize(k + 1, 0);
        ++lineCounts[k];
        if (k > 0 && !IsLoneDecimalCommaLine(line)) onlyCommaNumbers = false;
        if (k > 0 && commaLine == 0) {
            commaLine = source.LinesRead();
            commaCell = std::string(FirstField(line));
        }
    }
    // Such a file is one variable written with decimal commas or two
    // separated by commas: the user says which.
    if (onlyCommaNumbers && commaLine > 0 &&
        !messages.AskYesNo(StringPrintf("Every row of the data file holds two numbers separated by a comma, such as "
                                        "\"%s\" in row %i.\n\nIf that comma is a decimal comma, the file holds one "
                                        "variable: write decimal numbers with a point (3.5, not 3,5).\n\nDo you want "
                                        "to read the file as two variables?",
                                        PrintableCell(commaCell).c_str(), commaLine),
                           kApplicationCaption))
        return -1;
    scan.lines = source.LinesRead();
    int best = 0;
    for (size_t k = 0; k < lineCounts.size(); ++k)
        if (lineCounts[k] > best) {
            best = lineCounts[k];
            scan.columns = static_cast<int>(k);
        }
    return 1;
}

int ReadExternalDataLines(std::istream& in, int numRows, int numColumns, bool handleMissing, double missingCode,
                          ReaderMessages& messages, ExternalDataContents& contents)
{
    contents = ExternalDataContents{};
    TextLineSource source(in);
    std::string line;
    std::vector<double> values;
    std::vector<int> missing;
    values.reserve(static_cast<size_t>(numRows) * static_cast<size_t>(numColumns));
    for (int row = 1; row <= numRows; ++row) {
        if (!source.Next(line)) {
            ShowError(messages,
                      StringPrintf("Error reading data file: the file has %i rows instead of %i\n\nPlease check your "
                                   "data file!",
                                   source.LinesRead(), numRows),
                      kReaderCaption);
            return -1;
        }
        const ParsedLine parsed = ParseLineValues(line, numColumns);
        ParsedLine checked = parsed;
        checked.moreValues = false;  // values past the variables are passed over
        const std::string fault = LineFaultText(kExternalDataWording, row, checked, numColumns);
        if (!fault.empty()) {
            ShowError(messages, fault, kReaderCaption);
            return -1;
        }
        if (parsed.status == LineStatus::EndOfData) {
            ShowError(messages,
                      StringPrintf("Error reading data file: row number %i has %i values instead of %i\n\nPlease "
                                   "check your file!",
                                   row, static_cast<int>(parsed.values.size()), numColumns),
                      kReaderCaption);
            return -1;
        }
        for (const double v : parsed.values) {
            values.push_back(v);
            missing.push_back(handleMissing && v == missingCode ? 1 : 0);
        }
    }
    contents.rows = numRows;
    contents.columns = numColumns;
    contents.values = std::move(values);
    contents.missing = std::move(missing);
    return 1;
}

int ReadExternalReliabilityLines(std::istream& in, int count, ReaderMessages& messages,
                                 std::vector<double>& reliabilities)
{
    reliabilities.clear();
    TextLineSource source(in);
    std::string line;
    std::vector<double> read;
    for (int row = 1; row <= count; ++row) {
        if (!source.Next(line)) {
            ShowError(messages,
                      StringPrintf("Error reading reliabilities file: the file has %i rows instead of %i\n\nPlease "
                                   "check your data file!",
                                   source.LinesRead(), count),
                      kReaderCaption);
            return -1;
        }
        ParsedLine parsed = ParseLineValues(line, 1);
        parsed.moreValues = false;  // only the first value of a line counts
        // "0,8" would read as 0 followed by 8.
        if (parsed.status != LineStatus::DecimalComma && IsDecimalCommaCell(FirstField(line))) {
            parsed.status = LineStatus::DecimalComma;
            parsed.badColumn = 1;
            parsed.badCell = std::string(FirstField(line));
        }
        const std::string fault = LineFaultText(kReliabilityWording, row, parsed, 1);
        if (!fault.empty()) {
            ShowError(messages, fault, kReaderCaption);
            return -1;
        }
        if (parsed.status == LineStatus::EndOfData) {
            ShowError(messages,
                      StringPrintf("Error reading reliabilities file: row number %i holds no value\n\nPlease check "
                                   "your file!",
                                   row),
                      kReaderCaption);
            return -1;
        }
        // A reliability is a share of true-score variance; near 0 it would
        // inflate a validity corrected for attenuation without bound.
        const double r = parsed.values[0];
        if (!(r >= kSmallestReliability && r <= 1.0)) {
            ShowError(messages,
                      StringPrintf("Error reading reliabilities file: row number %i holds %s, but a reliability must "
                                   "be at least %g and not larger than 1\n\nPlease check your file!",
                                   row, RoundTripText(r).c_str(), kSmallestReliability),
                      kReaderCaption);
            return -1;
        }
        read.push_back(r);
    }
    reliabilities = std::move(read);
    return 1;
}
