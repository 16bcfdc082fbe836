#include "util/TextUtil.h"

namespace Text {

std::string FolderShortName(const std::string& location, char delim) {
  std::string s = location;
  if (!s.empty() && (s.back() == delim || s.back() == '\\' || s.back() == '/')) s.pop_back();
  const std::size_t last = s.rfind(delim);
  if (last != std::string::npos) return s.substr(last + 1) + delim;
  if (!s.empty() && s.back() == '/') return s;
  return s + delim;
}

}  // namespace Text
