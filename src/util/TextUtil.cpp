/*
 * Shortens text for display, a folder path to its last part and a long value to a byte limit.
 */
#include "util/TextUtil.h"

namespace Text {

std::string FolderShortName(const std::string& location, char delim) {
  std::string s = location;
  if (!s.empty() && (s.back() == delim || s.back() == '\\' || s.back() == '/')) s.pop_back();
  const std::size_t last = s.rfind(delim);
  // With '/' as delim, "/a/b/" first loses its last slash, is then split after index 2 and gives
  // "b/".
  if (last != std::string::npos) return s.substr(last + 1) + delim;
  if (!s.empty() && s.back() == '/') return s;
  return s + delim;
}

std::string ShownText(std::string_view s, std::size_t max) {
  if (s.size() <= max) return std::string(s);
  // Below 3 the unsigned subtraction would wrap, so only the dots are returned.
  std::size_t cut = max < 3 ? 0 : max - 3;
  // Back to the start of a character: UTF-8 continuation bytes are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return std::string(s.substr(0, cut)) + "...";
}

}  // namespace Text
