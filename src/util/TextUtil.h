#pragma once
// Small byte-string helpers shared by every layer. Text is 8-bit; only the ASCII
// letters A-Z / a-z are ever folded, every other byte compares exactly.

#include <cstddef>
#include <string>
#include <string_view>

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

// What a widget shows of a value: the text's layout gives out on megabytes in one line,
// so a longer text is cut after at most `max` bytes (never inside a UTF-8 character) and
// ends with "...". The value itself stays whole wherever it is kept.
inline constexpr std::size_t kShownBytes = 4096;
std::string ShownText(std::string_view s, std::size_t max = kShownBytes);

}  // namespace Text
