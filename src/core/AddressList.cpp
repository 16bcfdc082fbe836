/*
 * Cuts handed-in text into address strings, copied so that they outlive the text; nothing checks
 * that they are real addresses, and duplicates stay.
 */
#include "core/AddressList.h"

#include "util/TextUtil.h"

namespace AddressList {

std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> addresses;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && Text::IsBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !Text::IsBlank(text[i])) ++i;
    // Blanks at the end of the text leave an empty run here.
    if (i > start) addresses.emplace_back(text.substr(start, i - start));
  }
  return addresses;
}

std::vector<std::string> SplitUriList(std::string_view data) {
  std::vector<std::string> links;
  std::size_t start = 0;
  // For "a\nb" (size 3) start goes 0, 2, 4: the last line has no line feed, so end becomes 3 and
  // the next start passes the size.
  while (start <= data.size()) {
    std::size_t end = data.find('\n', start);
    if (end == std::string_view::npos) end = data.size();
    const std::string_view line = Text::TrimView(data.substr(start, end - start));
    if (!line.empty() && line.front() != '#') links.emplace_back(line);
    start = end + 1;
  }
  return links;
}

std::vector<std::string> FromArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> addresses;
  // Order is kept across arguments; a blank one adds nothing.
  for (const std::string& argument : arguments)
    for (std::string& address : Split(argument)) addresses.push_back(std::move(address));
  return addresses;
}

}  // namespace AddressList
