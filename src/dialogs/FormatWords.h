#pragma once
// Splitting one row of the downloader's format table into words and columns. Qt-free,
// pure functions, any thread.

#include <string>
#include <vector>

// Words are separated by runs of bytes 0 to 32. A word that begins with a double quote
// runs to the next double quote that is not doubled (or to the end of the line), may
// contain blanks and loses its enclosing quotes; "" inside it stands for one quote.
// Bytes above 127 are ordinary word characters.
std::vector<std::string> SplitFormatWords(const std::string& line);

struct TFormatRow {
  std::string Code, Extension, Note;
};

// Code: the first word; Extension: the second; Note: every further word, each preceded
// by one blank. A line of one word gives a row with only its code.
TFormatRow FormatRowOf(const std::string& line);
