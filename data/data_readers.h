// The readers of the six input files: participants' data (one group or
// several), a variance/covariance matrix, variable labels, group labels and
// a rotation target.
//
// Each reader parses its file, shows its own message boxes through a
// ReaderMessages and returns 1 on success or -1 on failure. They fill plain
// results; the main dialog's Read Data command moves those into its fields
// and data sets. The *Lines forms parse an open stream (the fuzz targets
// drive them); the *File forms open the file first.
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

// A p x p matrix, read row by row; symmetry is not tested.
int ReadCovarianceLines(std::istream& in, int numVariables, ReaderMessages& messages, Matriz** matrix);
int ReadCovarianceFile(const std::string& path, int numVariables, ReaderMessages& messages,
                       Matriz** matrix);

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
// identify (LedermannBound); the confirmatory model may hold fewer
// (MaxCfaFactors), which the copy into it checks.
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
