// Reading the program's plain-text input files: lines, the values on a line,
// and the decoding of labels into UTF-8.
//
// A line holds values separated by blank, tab, ',', ';', ':' or '/'. Blanks
// and tabs around a value are free, so "1, 2", "1 2" and "1\t 2" each hold two
// values. A field left empty between two of the other separators ("1,,2"), or
// between a blank and one of them ("1 ,2"), is an error rather than a zero, and
// so is a cell that is not a finite number in the C locale ("NA", ".", "nan",
// "inf", "0x1A", a header text): reading either as 0 would change the user's
// data without a word.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

// The lines of one input file, in order. Each line loses its "\n" and one
// "\r" before it (files written on Windows); the first line also loses a
// leading UTF-8 byte-order mark, whatever encoding the user chose.
class TextLineSource {
public:
    explicit TextLineSource(std::istream& in) : m_in(in) {}
    // False at the end of the file; otherwise the next line and its 1-based
    // number.
    bool Next(std::string& line);
    int LinesRead() const { return m_linesRead; }
    bool HadByteOrderMark() const { return m_hadByteOrderMark; }

private:
    std::istream& m_in;
    int m_linesRead = 0;
    bool m_hadByteOrderMark = false;
};

enum class LineStatus {
    Complete,     // every value asked for was read
    EndOfData,    // the line ended first (a short row)
    NotANumber,   // a cell that is not a finite number
    EmptyField,   // nothing between two separators
    DecimalComma, // a comma written as the decimal mark (see FindDecimalComma)
};

struct ParsedLine {
    std::vector<double> values;
    LineStatus status = LineStatus::Complete;
    int badColumn = 0;       // 1-based column of the faulty cell
    std::string badCell;     // its text, as read
    bool moreValues = false; // Complete, and more values follow on the line
};

// Reads up to `count` values from the line (count < 0: every value). After
// `count` values, anything left other than separators sets moreValues. A line
// with a decimal comma is refused as a whole before any value is read. When
// `decimals` is given, it receives PrintedDecimals of each value read.
ParsedLine ParseLineValues(std::string_view line, int count, std::vector<int>* decimals = nullptr);

// A comma between two digits on a line whose values are otherwise separated
// by blanks, tabs or semicolons (a separator run holding no comma) is a
// decimal comma ("2,5 3,1"): reading it as a separator would split every
// number in two and double the variables. A field with a decimal point or
// with more than one comma ("1.25,2", "1,2,3") holds commas as separators
// instead. Returns the 1-based column of the
// first such value, counted between those separators, and its text; 0 when
// the line has none. A line without a blank, tab or semicolon between values
// ("1,5") is read as comma-separated.
int FindDecimalComma(std::string_view line, std::string* cell = nullptr);

// Parses one cell as a finite number written in the C locale (an optional
// sign, digits with a decimal point, an optional exponent). False otherwise.
bool ParseNumberCell(std::string_view cell, double& value);

// The decimal place of the last digit written in a number cell: the printed
// value is a multiple of 10^-d. "0.900" gives 3, "12" gives 0, "1.5e-3"
// gives 4 and "25e2" gives -2. The cell is one ParseNumberCell accepts.
int PrintedDecimals(std::string_view cell);

bool IsValueSeparator(char c);

// The cell as it may appear inside a message: cut to a few characters, bytes
// other than printable ASCII shown as '?'.
std::string PrintableCell(std::string_view cell);

// Windows-1252 text to UTF-8 (the five unassigned bytes map to the C1
// controls of the same number, as web browsers do).
std::string DecodeWindows1252(std::string_view text);

// UTF-8 text with every byte that does not start or continue a valid sequence
// replaced by U+FFFD, so that everything the program holds is valid UTF-8.
std::string SanitizeUtf8(std::string_view text);

// The longest prefix of valid UTF-8 text that has at most maxBytes bytes and
// ends on a character boundary.
std::string TruncateUtf8(std::string_view text, size_t maxBytes);
