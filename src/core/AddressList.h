#pragma once
// Addresses handed in several at a time: a paste of a list into the address box, links
// dropped on the window, the command line. Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace AddressList {

// The most addresses one paste into the address box may hold.
constexpr std::size_t kMaxListed = 100000;

enum class TListKind { NotAList, Listed, TooMany };

// Whether `text` is a list of addresses as Split sees it (more than one piece, each
// LooksLikeAddress): Listed with its pieces in `addresses`, TooMany (and nothing in
// `addresses`) beyond kMaxListed, NotAList when Split would give it as one or none.
TListKind SplitList(std::string_view text, std::vector<std::string>& addresses);

// The addresses in `text`, in order. Its pieces at blanks and line breaks (codes 0 to
// 32) when every piece looks like an address (LooksLikeAddress); otherwise the trimmed
// text as one, so "funny cat video" stays one job. An empty or blank text gives none.
std::vector<std::string> Split(std::string_view text);

// A scheme and "://" before something ("https://...", "ftp://..."), or "www." starting a
// dot-separated host of at least three labels ("www.example.org/..."), letter case ignored.
bool LooksLikeAddress(std::string_view piece);

// The links of a "text/uri-list" drop: one per line, lines starting with "#" are
// comments, line ends CR LF or LF, blanks around a link dropped.
std::vector<std::string> SplitUriList(std::string_view data);

// The addresses of the command line (the program's name not included); each argument
// may itself hold several.
std::vector<std::string> FromArguments(const std::vector<std::string>& arguments);

}  // namespace AddressList
