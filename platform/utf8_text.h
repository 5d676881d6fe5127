// UTF-8 as the program shows it.
//
// A file name is bytes: the program opens a file by the bytes it was given,
// but a name that is not valid UTF-8 (Latin-1 bytes as an old archive
// unpacks them) cannot be shown as it is: the window system refuses the
// whole text, and a report would stop being UTF-8. What is shown goes
// through ValidUtf8 first; what is opened never does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of the valid UTF-8 sequence that starts at byte i of text (1 to
// 4), or 0 where none does: a continuation byte, a byte that never occurs
// in UTF-8, an overlong form, a surrogate, a value above U+10FFFF, or a
// sequence that the text cuts short.
size_t Utf8SequenceLength(std::string_view text, size_t i);

// The text as valid UTF-8: every byte that does not start or continue a
// valid sequence becomes U+FFFD, so that "r\xE9sum\xE9.txt" is shown as
// "r\uFFFDsum\uFFFD.txt". A valid text comes back unchanged.
std::string ValidUtf8(std::string_view text);

// ValidUtf8 for a text that arrives in pieces: appends the piece to `out`
// and returns how many of its bytes were taken. When more follows, a
// sequence cut short at the end of the piece is not replaced but left
// (at most 3 bytes) to be given again in front of the next piece.
size_t AppendValidUtf8(std::string& out, std::string_view piece, bool moreFollows);

// Whether a combining mark (Unicode general category Mn, Me or Mc) or the
// zero width joiner U+200D starts at byte i of text: a character drawn on or
// joined to the one before it, which a line must not begin with.
bool CombiningMarkAt(std::string_view text, size_t i);
