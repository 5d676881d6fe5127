// The readers of the six input files: participants' data (one group or
// several), a variance/covariance matrix, variable labels, group labels and
// a rotation target.
//
// Each reader parses its file, shows its own message boxes through a
// ReaderMessages and returns 1 on success or -1 on failure. They fill plain
// results; the main dialog's Read Data command moves those into its fields
// and data sets. The *Lines forms parse an open stream (the fuzz targets
// drive them); the *File forms open the file first, and refuse at once, with
// the name and the cause, one that cannot be opened or holds no regular file
// (a folder, a named pipe, a device: platform/file_access.h).
//
// A value too large to be analysed is refused with its row and column: in
// participants' data beyond 1e9 in magnitude, in the other files one whose
// square exceeds the single precision in which the report prints.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "matrix/matriz.h"

enum class ReaderIcon { None, Hand, Exclamation, Question };

// Where the readers' message boxes go: the main dialog's message service, or
// a script in the tests.
class ReaderMessages {
public:
    virtual ~ReaderMessages() = default;
    // An OK box. An empty caption stands for the application's own caption.
    virtual void Show(const std::string& text, ReaderIcon icon, const std::string& caption) = 0;
    // A Yes/No box with the question icon; true for Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
};

// The readers' boxes shown through the program's message service (an empty
// caption: the service's default).
class MessageBoxReaderMessages : public ReaderMessages {
public:
    void Show(const std::string& text, ReaderIcon icon, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
};

// Caption of the data readers' boxes.
inline const std::string kReaderCaption = "KALDER";
// The label and target readers use the application's caption.
inline const std::string kApplicationCaption;

// Text encodings of the input files (the main dialog's m_textEncodingChoice).
constexpr int kEncodingAnsi = 0;
constexpr int kEncodingUtf8 = 1;

// ---- participants' data ----

// The largest counts the Read Data dialog and the readers accept. p x p
// matrices of 10 000 variables take 800 MB each, and a typed count near
// INT_MAX would overflow the sizes computed from it.
constexpr int kMaxDataRows = 50'000'000;
constexpr int kMaxDataVariables = 10'000;
constexpr int kMaxDataGroups = 10'000;

struct DataFileRequest {
    int numRows = 0;         // N, lines to read
    int numVariables = 0;    // p
    bool multiGroup = false; // each line starts with its group number 1..G
    int numGroups = 0;       // G
    bool handleMissing = false;
    int missingCode = 999;
};

struct DataFileContents {
    Matriz* data = nullptr;              // kept rows x p, in file order
    Matriz* missingIndicator = nullptr;  // 1 where a cell holds the missing code
    std::vector<int> caseNumbers;        // 1-based line number of each kept row
    std::vector<int> groupNumbers;       // multi-group: group 1..G of each kept row
    int droppedRows = 0;
};

// The message for a value of the data file written with a decimal comma
// (row and column 1-based), as the reader and the dialog's scan show it.
std::string DataFileDecimalCommaText(int row, int column, const std::string& cell);

int ReadDataLines(std::istream& in, const DataFileRequest& request, ReaderMessages& messages,
                  DataFileContents& contents);
int ReadDataFile(const std::string& path, const DataFileRequest& request, ReaderMessages& messages,
                 DataFileContents& contents);

// ---- variance/covariance matrix ----

// A p x p matrix, read row by row. A matrix that cannot hold variances and
// covariances is refused with its first offending cell: a variance not above
// 0, cells (i, j) and (j, i) that differ by more than the rounding of their
// printed decimals (half a unit in the last decimal of each) and a few units
// in the last place of a double, or a covariance whose correlation exceeds 1
// in magnitude beyond the rounding of the covariance and of the variances
// (the unit diagonal of a correlation matrix taken as exact).
// Cells within it are read as their mean, so that the matrix is symmetric.
//
// A matrix read with too few decimals can pass that rounding and still make
// a correlation above 1 as the report prints it (PrintedCorrelationExcess):
// it is read, with a warning (exclamation icon) that names the cell.
int ReadCovarianceLines(std::istream& in, int numVariables, ReaderMessages& messages, Matriz** matrix);
int ReadCovarianceFile(const std::string& path, int numVariables, ReaderMessages& messages,
                       Matriz** matrix);

// The largest correlation s_ij / (sqrt(s_ii) sqrt(s_jj)) in magnitude of a
// variance/covariance matrix (the first in row order above the diagonal on
// a tie), when it prints beyond 1 with the report's three decimals: |r| that
// prints as 1.001 or more. Row and column 0-based, row below column. A
// correlation above 1 that prints as 1.000 is left to the smoothing of a
// matrix that is not positive definite.
struct CorrelationExcess {
    int row = -1;
    int column = -1;
    double correlation = 0.0;
    bool Found() const { return row >= 0; }
};
CorrelationExcess PrintedCorrelationExcess(const Matriz& covariances);

// ---- labels ----

enum class LabelKind { Variable, Group };

// `count` labels, one a line, decoded to UTF-8 (from Windows-1252 with the
// ANSI encoding, checked UTF-8 otherwise). Group labels are cut to the
// longest data-set name.
int ReadLabelLines(std::istream& in, LabelKind kind, int count, int encoding, ReaderMessages& messages,
                   std::vector<std::string>& labels);
int ReadLabelFile(const std::string& path, LabelKind kind, int count, int encoding,
                  ReaderMessages& messages, std::vector<std::string>& labels);

// ---- rotation target ----

// A target must have at least one column and no more than p variables
// identify (LedermannBound), and one row for each of the p variables: a
// file with more rows holding values is refused, blank lines at its end are
// not rows. The confirmatory model may hold fewer factors (MaxCfaFactors),
// which the copy into it checks.
struct TargetContents {
    Matriz* target = nullptr;  // p x m
    int numSpecified = 0;      // |value| < 9
    int numFree = 0;           // |value| >= 9
    int numPlusNine = 0;
    int numMinusNine = 0;
};

int ReadTargetLines(std::istream& in, int numVariables, ReaderMessages& messages, TargetContents& contents);
int ReadTargetFile(const std::string& path, int numVariables, ReaderMessages& messages,
                   TargetContents& contents);

// ---- external variables ----

// Up to ten variables measured on the participants outside the test: a data
// file of N lines, an optional labels file (ReadLabelLines, LabelKind::
// Variable) and an optional reliabilities file, one line per variable.
constexpr int kMaxExternalVariables = 10;

// The lines of an external data file and the number of values the most lines
// hold (the smallest such count on a tie): the number of external variables.
struct ExternalDataScan {
    int lines = 0;
    int columns = 0;
};

// Counts the lines and the values of each. A cell that is not a number, an
// empty field or a decimal comma refuses the file with its line and column
// (-1 after the message); reading it as 0 would shift or change the values.
int ScanExternalDataLines(std::istream& in, ReaderMessages& messages, ExternalDataScan& scan);

// numRows x numColumns values in row order and 1 where a value holds the
// missing code (when missing values are handled).
struct ExternalDataContents {
    int rows = 0;
    int columns = 0;
    std::vector<double> values;
    std::vector<int> missing;
};

// Reads numRows lines of numColumns values; values after the first
// numColumns of a line are passed over. A short file, a line with fewer
// values, or a faulty cell is refused with its message (-1).
int ReadExternalDataLines(std::istream& in, int numRows, int numColumns, bool handleMissing, double missingCode,
                          ReaderMessages& messages, ExternalDataContents& contents);

// The first value of each of `count` lines, each a reliability in (0, 1];
// the rest of a line is passed over. -1 after the message for a short file,
// a line without a value, a faulty cell or a value out of range.
int ReadExternalReliabilityLines(std::istream& in, int count, ReaderMessages& messages,
                                 std::vector<double>& reliabilities);
