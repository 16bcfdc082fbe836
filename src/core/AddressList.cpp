/*
 * Cuts text into separate addresses, judging them by form alone and keeping no state between
 * calls. Split and SplitList both cut at blanks and put each piece to LooksLikeAddress, so their
 * scanning loops must stay alike for SplitList's verdict to match what Split returns.
 * FromArguments runs Split on each argument by itself, so plain words in one do not affect the
 * next. SplitUriList goes by lines instead and does not judge what it finds.
 */
#include "core/AddressList.h"

#include "util/TextUtil.h"

namespace AddressList {

namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool LooksLikeAddress(std::string_view piece) {
  // A scheme: a letter, then letters, digits, "+", "-" or ".", then "://" and more.
  const std::size_t colon = piece.find("://");
  if (colon != std::string_view::npos && colon > 0 && colon + 3 < piece.size() &&
      IsAsciiLetter(piece[0])) {
    bool scheme = true;
    for (std::size_t i = 1; i < colon && scheme; ++i) {
      const char c = piece[i];
      scheme = IsAsciiLetter(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.';
    }
    if (scheme) return true;
  }
  if (!Text::StartsWithText(piece, "www.", 4)) return false;
  // The host runs to the first "/", "?", "#" or ":"; every label is letters, digits or
  // "-", and none is empty.
  const std::size_t end = piece.find_first_of("/?#:");
  const std::string_view host = piece.substr(0, end);
  int labels = 0;
  std::size_t start = 0;
  while (start <= host.size()) {
    std::size_t dot = host.find('.', start);
    if (dot == std::string_view::npos) dot = host.size();
    if (dot == start) return false;
    for (std::size_t i = start; i < dot; ++i) {
      const char c = host[i];
      // Bytes from 0x80 up pass, so host names with non-ASCII letters count.
      if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '-' && static_cast<unsigned char>(c) < 0x80)
        return false;
    }
    ++labels;
    start = dot + 1;
  }
  return labels >= 3;
}

std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t i = 0;
  bool addresses = true;
  while (i < text.size()) {
    while (i < text.size() && Text::IsBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !Text::IsBlank(text[i])) ++i;
    if (i > start) {
      pieces.emplace_back(text.substr(start, i - start));
      addresses = addresses && LooksLikeAddress(pieces.back());
    }
  }
  // Words are not a list of addresses: the text goes to the tool as one, blanks and all.
  if (pieces.size() > 1 && !addresses) return {std::string(Text::TrimView(text))};
  return pieces;
}

TListKind SplitList(std::string_view text, std::vector<std::string>& addresses) {
  addresses.clear();
  std::size_t pieces = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && Text::IsBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !Text::IsBlank(text[i])) ++i;
    if (i == start) continue;
    const std::string_view piece = text.substr(start, i - start);
    if (!LooksLikeAddress(piece)) {
      addresses.clear();
      return TListKind::NotAList;
    }
    // Past the limit the rest is only judged, not copied.
    if (++pieces <= kMaxListed) addresses.emplace_back(piece);
  }
  if (pieces > kMaxListed) {
    addresses.clear();
    return TListKind::TooMany;
  }
  if (pieces > 1) return TListKind::Listed;
  addresses.clear();
  return TListKind::NotAList;
}

std::vector<std::string> SplitUriList(std::string_view data) {
  std::vector<std::string> links;
  std::size_t start = 0;
  while (start <= data.size()) {
    std::size_t end = data.find('\n', start);
    if (end == std::string_view::npos) end = data.size();
    // Trimming also takes off the CR that a CR LF line end leaves behind.
    const std::string_view line = Text::TrimView(data.substr(start, end - start));
    if (!line.empty() && line.front() != '#') links.emplace_back(line);
    start = end + 1;
  }
  return links;
}

std::vector<std::string> FromArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> addresses;
  for (const std::string& argument : arguments)
    for (std::string& address : Split(argument)) addresses.push_back(std::move(address));
  return addresses;
}

}  // namespace AddressList
