/*
 * Cuts a line into words in one pass from left to right, then hands them out by position to the
 * columns of a row.
 */
#include "dialogs/FormatWords.h"

#include "util/TextUtil.h"

std::vector<std::string> SplitFormatWords(const std::string& line) {
  std::vector<std::string> words;
  const std::size_t n = line.size();
  std::size_t i = 0;
  for (;;) {
    while (i < n && Text::IsBlank(line[i])) ++i;
    if (i == n) break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      while (i < n) {
        if (line[i] == '"') {
          // Tested before the closing quote is accepted, so "a""b" gives the single word a"b.
          if (i + 1 < n && line[i + 1] == '"') {
            word += '"';
            i += 2;
            continue;
          }
          ++i;  // the closing quote; what follows it starts the next word
          break;
        }
        word += line[i++];
      }
    } else {
      // A quote inside an unquoted word is ordinary text: ab"c d gives ab"c and d.
      const std::size_t start = i;
      while (i < n && !Text::IsBlank(line[i])) ++i;
      word.assign(line, start, i - start);
    }
    // Empty words count too: "" in second place leaves Extension empty and keeps later words in
    // Note.
    words.push_back(std::move(word));
  }
  return words;
}

TFormatRow FormatRowOf(const std::string& line) {
  const std::vector<std::string> words = SplitFormatWords(line);
  TFormatRow row;
  if (!words.empty()) row.Code = words[0];
  if (words.size() > 1) row.Extension = words[1];
  // The first blank stays, so words a b c d give the note " c d".
  for (std::size_t i = 2; i < words.size(); ++i) row.Note += ' ' + words[i];
  return row;
}
