#include "util/TextUtil.h"

#include <map>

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

namespace {

// The location's last `depth` folders, in the manner of FolderShortName (depth 1).
std::string FolderTail(const std::string& location, char delim, int depth) {
  std::string s = location;
  if (!s.empty() && (s.back() == delim || s.back() == '\\' || s.back() == '/')) s.pop_back();
  std::size_t last = s.size();
  for (int i = 0; i < depth; ++i) {
    last = last == 0 ? std::string::npos : s.rfind(delim, last - 1);
    if (last == std::string::npos) break;
  }
  if (last != std::string::npos) return s.substr(last + 1) + delim;
  if (!s.empty() && s.back() == '/') return s;
  return s + delim;
}

}  // namespace

std::vector<std::string> DistinctFolderNames(const std::vector<std::string>& locations,
                                             char delim) {
  const std::size_t n = locations.size();
  std::vector<std::string> names(n);
  std::vector<int> depth(n, 1);
  for (std::size_t i = 0; i < n; ++i) names[i] = FolderTail(locations[i], delim, 1);
  // Names that are alike grow by a folder at a time until they differ or are whole.
  for (bool grew = true; grew;) {
    grew = false;
    std::map<std::string, std::vector<std::size_t>> alike;
    for (std::size_t i = 0; i < n; ++i) alike[names[i]].push_back(i);
    for (const auto& [name, group] : alike) {
      if (group.size() < 2) continue;
      for (std::size_t i : group) {
        std::string longer = FolderTail(locations[i], delim, depth[i] + 1);
        if (longer == names[i]) continue;
        ++depth[i];
        names[i] = std::move(longer);
        grew = true;
      }
    }
  }
  return names;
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
