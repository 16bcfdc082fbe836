#pragma once
// Small byte-string helpers shared by every layer. Text is 8-bit; only the ASCII
// letters A-Z / a-z are ever folded, every other byte compares exactly.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Text {

inline char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

inline std::string AsciiLowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

inline bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// True when the first n characters of both are equal, ASCII case ignored; a shorter
// string takes part with what it has, so "ab" matches "abc" only for n <= 2.
inline bool StartsWithText(std::string_view s, std::string_view prefix, std::size_t n) {
  std::string_view a = s.substr(0, n);
  std::string_view b = prefix.substr(0, n);
  return SameTextAscii(a, b);
}
inline bool StartsWithText(std::string_view s, std::string_view prefix) {
  return StartsWithText(s, prefix, prefix.size());
}

// Characters with codes 0 to 32 are blanks here ("char is sometimes signed", hence the cast).
inline bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

inline std::string_view TrimView(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}
inline std::string Trim(std::string_view s) {
  return std::string(TrimView(s));
}

// The folder's short form. `delim` is the platform's path delimiter; the slash is
// dropped as a trailing delimiter too, but never searched for.
std::string FolderShortName(const std::string& location, char delim);
// The short names of `locations`, in order, each with as many of its last folders as it
// takes to tell it from the others: "Videos/Music/" and "Audio/Music/" for two "Music/"
// folders. A location that no longer name differs from another (the same one twice) keeps
// its whole text.
std::vector<std::string> DistinctFolderNames(const std::vector<std::string>& locations,
                                             char delim);

// What a widget shows of a value: the text's layout gives out on megabytes in one line,
// so a longer text is cut after at most `max` bytes (never inside a UTF-8 character) and
// ends with "...". The value itself stays whole wherever it is kept.
inline constexpr std::size_t kShownBytes = 4096;
std::string ShownText(std::string_view s, std::size_t max = kShownBytes);

// The UTF-8 sequence that starts at s[i]: its length (1 to 4) with the code point in
// `cp`, or 0 when the bytes there are no valid sequence (overlong forms, surrogates and
// values above U+10FFFF included).
inline std::size_t Utf8SequenceAt(std::string_view s, std::size_t i, char32_t& cp) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len = 0;
  char32_t least = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1Fu, least = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0Fu, least = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3Fu);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Characters that change how the text around them reads without showing themselves:
// the C1 controls (U+0080 to U+009F), the line and paragraph separators and the
// bidirectional overrides, embeddings and isolates. A name holding one can pass for
// another ("gpj.exe" shown as "exe.jpg"); the tool writes none in the names Morva asks for.
constexpr bool IsHiddenControl(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// Whether valid UTF-8 in `s` encodes one of them (bytes of no valid sequence do not).
inline bool HoldsHiddenControl(std::string_view s) {
  char32_t cp = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = Utf8SequenceAt(s, i, cp);
    if (len > 1 && IsHiddenControl(cp)) return true;
    i += len ? len : 1;
  }
  return false;
}

// True when every byte of `s` belongs to a valid UTF-8 sequence.
inline bool IsUtf8(std::string_view s) {
  char32_t cp = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = Utf8SequenceAt(s, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// The number of characters a user sees in `s`: one per valid UTF-8 sequence and one
// per byte that belongs to none.
inline std::size_t CharacterCount(std::string_view s) {
  std::size_t count = 0;
  char32_t cp = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    const std::size_t len = Utf8SequenceAt(s, i, cp);
    i += len ? len : 1;
  }
  return count;
}

}  // namespace Text
