/*
 * Turns the program's plain-text input into lines, numeric cells and UTF-8 labels.
 * TextLineSource::Next hands out lines without their line ending and, on the first line, without a
 * byte-order mark. ParseLineValues refuses any line that FindDecimalComma flags, then walks its
 * cells with IsValueSeparator and ParseNumberCell and reports the first empty or non-numeric field
 * with its column. PrintedDecimals records how many decimals each accepted cell was written with,
 * and PrintableCell shortens a faulty cell for messages. The decoding helpers work on label text,
 * and DecodeWindows1252 builds its UTF-8 with the local AppendUtf8 encoder.
 */
#include "data/text_input.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/utf8_text.h"

namespace {

// Compared only against the start of the first line read.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// How much of a faulty cell a message repeats.
constexpr size_t kShownCellBytes = 20;

// Only blanks and tabs may pad a value; any other separator found where a value should start is an
// empty field.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Encodes one code point in one to four bytes, chosen by its range; for example 0xE9 is below
// 0x800 and becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

bool TextLineSource::Next(std::string& line)
{
    if (!std::getline(m_in, line)) return false;
    ++m_linesRead;
    // Only one '\r' is dropped, so a line ending in "\r\r" keeps one.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (m_linesRead == 1 && line.starts_with(kByteOrderMark)) {
        line.erase(0, kByteOrderMark.size());
        m_hadByteOrderMark = true;
    }
    return true;
}

bool IsValueSeparator(char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == ';' || c == ':' || c == '/';
}

bool ParseNumberCell(std::string_view cell, double& value)
{
    // from_chars knows no '+' sign; one is allowed in front of the digits.
    if (!cell.empty() && cell.front() == '+') {
        cell.remove_prefix(1);
        // A second sign after the '+' ("+-1", "++1") is refused here, because from_chars would
        // accept the '-'.
        if (!cell.empty() && (cell.front() == '+' || cell.front() == '-')) return false;
    }
    if (cell.empty()) return false;
    double v = 0.0;
    const char* end = cell.data() + cell.size();
    const auto result = std::from_chars(cell.data(), end, v, std::chars_format::general);
    // ptr != end refuses trailing text ("1.5x", or "0x1A", which parses only its "0"). A range
    // error refuses "1e400", and isfinite refuses the "inf" and "nan" that from_chars reads.
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(v)) return false;
    value = v;
    return true;
}

int FindDecimalComma(std::string_view line, std::string* cell)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isBareSeparator = [](char c) { return c == ' ' || c == '\t' || c == ';'; };
    // Is there a separator run made only of blanks, tabs and semicolons
    // between two values?
    bool bareRun = false;
    // First pass: a run of separators counts only if it lies strictly inside the line (start > 0,
    // i < size) and holds no ',', ':' or '/'. In "2,5 3,1" the run at index 1 is the comma, but
    // the blank at index 3 qualifies.
    for (size_t i = 0; i < line.size() && !bareRun;) {
        if (!IsValueSeparator(line[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        bool hasOther = false;
        while (i < line.size() && IsValueSeparator(line[i])) hasOther |= !isBareSeparator(line[i++]);
        bareRun = !hasOther && start > 0 && i < line.size();
    }
    if (!bareRun) return 0;
    int column = 0;
    // Second pass: splits only at blanks, tabs and semicolons, and stops at the first field with
    // exactly one comma flanked by digits and no point. "2,5 3,1" returns column 1 with cell
    // "2,5".
    for (size_t i = 0; i < line.size();) {
        while (i < line.size() && isBareSeparator(line[i])) ++i;
        if (i == line.size()) break;
        ++column;
        const size_t start = i;
        bool commaBetweenDigits = false;
        int commas = 0, points = 0;
        while (i < line.size() && !isBareSeparator(line[i])) {
            if (line[i] == ',') {
                ++commas;
                commaBetweenDigits |= i > start && isDigit(line[i - 1]) && i + 1 < line.size() && isDigit(line[i + 1]);
            }
            points += line[i] == '.';
            ++i;
        }
        // "1.25,2" or "1,2,3" are values with commas between them: a number
        // has one decimal mark.
        if (commaBetweenDigits && commas == 1 && points == 0) {
            if (cell) *cell = std::string(line.substr(start, i - start));
            return column;
        }
    }
    return 0;
}

int PrintedDecimals(std::string_view cell)
{
    const size_t exponentAt = cell.find_first_of("eE");
    const std::string_view mantissa = cell.substr(0, exponentAt);
    const size_t point = mantissa.find('.');
    // Traced for "1.5e-3": the mantissa "1.5" gives fraction 1 and the exponent is -3, so the
    // result is 1 - (-3) = 4.
    const int fraction = point == std::string_view::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
    int exponent = 0;
    if (exponentAt != std::string_view::npos) {
        std::string_view text = cell.substr(exponentAt + 1);
        // from_chars for integers takes a '-' but no '+', so a '+' is dropped first; an exponent
        // that does not parse leaves 0.
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        // A finite double's exponent has at most a few digits; a longer run
        // of leading zeros parses all the same.
        std::from_chars(text.data(), text.data() + text.size(), exponent);
    }
    return fraction - exponent;
}

ParsedLine ParseLineValues(std::string_view line, int count, std::vector<int>* decimals)
{
    // Cleared first, so after a failure it holds the decimals of the values read before the fault.
    if (decimals) decimals->clear();
    ParsedLine parsed;
    // The decimal-comma check runs on the whole line before any value is read, so this status
    // never comes with values.
    if (const int column = FindDecimalComma(line, &parsed.badCell)) {
        parsed.status = LineStatus::DecimalComma;
        parsed.badColumn = column;
        return parsed;
    }
    size_t pos = 0;
    int column = 0;
    while (count < 0 || static_cast<int>(parsed.values.size()) < count) {
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
        if (pos == line.size()) {
            // With a fixed count, a line that runs out first is a short row; with count < 0,
            // reaching the end is the normal finish. A single trailing separator ("1,2,") also
            // lands here.
            parsed.status = count < 0 ? LineStatus::Complete : LineStatus::EndOfData;
            return parsed;
        }
        ++column;
        // Blanks were skipped just above, so this is a ',', ';', ':' or '/' where a value should
        // start. "1,,2" and "1 ,2" both stop here at column 2, and ",1" stops at column 1.
        if (IsValueSeparator(line[pos])) {
            parsed.status = LineStatus::EmptyField;
            parsed.badColumn = column;
            return parsed;
        }
        const size_t start = pos;
        while (pos < line.size() && !IsValueSeparator(line[pos])) ++pos;
        const std::string_view cell = line.substr(start, pos - start);
        double value = 0.0;
        if (!ParseNumberCell(cell, value)) {
            parsed.status = LineStatus::NotANumber;
            parsed.badColumn = column;
            parsed.badCell = std::string(cell);
            return parsed;
        }
        parsed.values.push_back(value);
        if (decimals) decimals->push_back(PrintedDecimals(cell));
        // Only one separator is consumed; a second non-blank separator right after it is then seen
        // as an empty field.
        if (pos < line.size()) ++pos;  // the one separator after the value
    }
    // With count values read, anything other than separators left on the line sets moreValues; "1
    // 2 3" read with count 2 gives Complete with moreValues true.
    for (; pos < line.size(); ++pos)
        if (!IsValueSeparator(line[pos])) {
            parsed.moreValues = true;
            break;
        }
    parsed.status = LineStatus::Complete;
    return parsed;
}

std::string PrintableCell(std::string_view cell)
{
    std::string shown;
    for (size_t i = 0; i < cell.size() && i < kShownCellBytes; ++i) {
        const char c = cell[i];
        // Bytes of 0x80 and above fail this test whether char is signed or not, so they show as
        // '?'.
        shown += (c >= 0x20 && c <= 0x7E) ? c : '?';
    }
    // The "..." is added only when bytes were cut, so a cell of exactly kShownCellBytes bytes is
    // shown whole.
    if (cell.size() > kShownCellBytes) shown += "...";
    return shown;
}

std::string DecodeWindows1252(std::string_view text)
{
    static constexpr uint16_t kHighControls[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    out.reserve(text.size());
    // Every input byte yields exactly one code point. 0x80 to 0x9F go through the 32-entry table,
    // and every other byte maps to the code point of its own value, so ASCII passes unchanged and
    // 0xA0 to 0xFF become two-byte sequences.
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b < 0xA0)
            AppendUtf8(out, kHighControls[b - 0x80]);
        else
            AppendUtf8(out, b);
    }
    return out;
}

std::string SanitizeUtf8(std::string_view text) { return ValidUtf8(text); }

std::string TruncateUtf8(std::string_view text, size_t maxBytes)
{
    size_t end = 0;
    while (end < text.size()) {
        size_t length = Utf8SequenceLength(text, end);
        // A length of 0 is taken as one byte, so the walk always advances.
        if (length == 0) length = 1;
        // Stops before any sequence that would pass maxBytes, so a multi-byte character is either
        // kept whole or dropped. A two-byte sequence starting at byte 1 with maxBytes 2 leaves
        // only byte 0.
        if (end + length > maxBytes) break;
        end += length;
    }
    return std::string(text.substr(0, end));
}
