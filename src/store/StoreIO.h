#pragma once
// Whole-file reads and safe replacement for the XML files. Any thread; the caller
// keeps one writer per file.
//
// Errors throw EXMLFileError with a text naming the file and giving the system's message.

#include <string>
#include <string_view>

namespace StoreIO {

// Reads the whole file into `data`. False, with `data` untouched, when there is no file of
// that name; a file that exists but cannot be read (a folder in its place included) throws.
bool ReadWholeFile(const std::string& path, std::string& data);

// Writes `data` to a new file beside `path`, flushes it to disk and renames it over
// `path`. On failure the temporary file is removed, `path` stays exactly as it was, and
// the error is thrown.
void WriteWholeFile(const std::string& path, std::string_view data);

}  // namespace StoreIO
