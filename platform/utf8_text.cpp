#include "platform/utf8_text.h"

#include <algorithm>
#include <iterator>

namespace {

// U+FFFD REPLACEMENT CHARACTER.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the sequence that the lead byte at i announces and whether
// the bytes from i on begin one validly: `whole` when all of it is there,
// else `cutShort` when the text ends inside a sequence whose bytes so far
// are valid. The ranges are those of the Unicode standard's table of
// well-formed byte sequences.
struct Sequence {
    size_t length = 0;
    bool whole = false;
    bool cutShort = false;
};

Sequence SequenceAt(std::string_view text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return {1, true, false};
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;   // no overlong forms
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {};
    }
    const size_t present = std::min(length, text.size() - i);
    if (present > 1 && (byte(i + 1) < low || byte(i + 1) > high)) return {};
    for (size_t k = 2; k < present; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return {};
    return {length, present == length, present < length};
}

char32_t DecodeAt(std::string_view text, size_t i, size_t length)
{
    static constexpr unsigned char kLeadBits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t code = static_cast<unsigned char>(text[i]) & kLeadBits[length];
    for (size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return code;
}

// The characters drawn on or joined to the one before them: the marks of
// general categories Mn, Me and Mc (with the variation selectors) and the
// zero width joiner, generated from the character database of Unicode 14.0.0
// by scripts/make_combining_marks.py.
struct Range {
    char32_t first, last;
};
constexpr Range kCombiningMarks[] = {
#include "platform/combining_marks.inc"
};

}  // namespace

size_t Utf8SequenceLength(std::string_view text, size_t i)
{
    const Sequence sequence = SequenceAt(text, i);
    return sequence.whole ? sequence.length : 0;
}

size_t AppendValidUtf8(std::string& out, std::string_view piece, bool moreFollows)
{
    out.reserve(out.size() + piece.size());
    size_t i = 0;
    while (i < piece.size()) {
        const Sequence sequence = SequenceAt(piece, i);
        if (sequence.whole) {
            out.append(piece.substr(i, sequence.length));
            i += sequence.length;
        } else if (sequence.cutShort && moreFollows) {
            return i;
        } else {
            out.append(kReplacement);
            ++i;
        }
    }
    return i;
}

std::string ValidUtf8(std::string_view text)
{
    std::string out;
    AppendValidUtf8(out, text, false);
    return out;
}

bool CombiningMarkAt(std::string_view text, size_t i)
{
    if (i >= text.size()) return false;
    const size_t length = Utf8SequenceLength(text, i);
    if (length < 2) return false;
    const char32_t code = DecodeAt(text, i, length);
    const Range* after = std::upper_bound(std::begin(kCombiningMarks), std::end(kCombiningMarks), code,
                                          [](char32_t c, const Range& r) { return c < r.first; });
    return after != std::begin(kCombiningMarks) && code <= std::prev(after)->last;
}
