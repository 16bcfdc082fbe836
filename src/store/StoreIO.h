#pragma once
// Whole-file reads and safe replacement for the XML files. Any thread; the caller
// keeps one writer per file.
//
// Errors throw EXMLFileError with a text naming the file and giving the system's message.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace StoreIO {

inline constexpr uint64_t kNoLimit = UINT64_MAX;

// Reads the whole file into `data`. False, with `data` untouched, when there is no file of
// that name. Only a regular file is read: anything else in its place (a folder, a FIFO, a
// device) throws at once, without waiting on it, as does a file that cannot be read or
// holds more than `limit` bytes.
bool ReadWholeFile(const std::string& path, std::string& data, uint64_t limit = kNoLimit);

// The same file read from its start in pieces, so that a large file needs no buffer of its
// size. Opening makes the same checks as ReadWholeFile; a file that shrinks or changes
// meanwhile only ends early or reads differently.
class TFileReader {
 public:
  TFileReader() = default;
  ~TFileReader();
  TFileReader(const TFileReader&) = delete;
  TFileReader& operator=(const TFileReader&) = delete;

  // False when there is no file of that name; throws as ReadWholeFile.
  bool Open(const std::string& path, uint64_t limit = kNoLimit);
  // Up to `room` bytes into `buf`, 0 at the end. Throws on a read error and once the file
  // has grown beyond the limit.
  std::size_t Read(char* buf, std::size_t room);
  // The file's size when it was opened.
  uint64_t Size() const { return FSize; }

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t FHandle = kNone;
  std::string FPath;
  uint64_t FLimit = kNoLimit;
  uint64_t FTotal = 0;
  uint64_t FSize = 0;
};

// Writes `data` to a new file beside `path`, flushes it to disk and renames it over
// `path`. A `path` reached through symbolic links is written where they lead, and the
// links stay. An existing file the caller may not write is not replaced (its own rights
// decide, not the folder's). One in a folder that takes no new file is not written either:
// a rewrite in place cut short by a kill would tear it. On failure the temporary file is
// removed, `path` stays exactly as it was, and the error is thrown.
void WriteWholeFile(const std::string& path, std::string_view data);

// The file a path leads to through symbolic links (the path itself when it is none).
std::string LinkTarget(const std::string& path);

// Removes the temporary files of saves of `path` that were killed before they ended,
// beside the file the path leads to, by the names WriteWholeFile gives them. Returns how
// many were removed. Only for the one process that holds the file.
int RemoveLeftoverTemps(const std::string& path);

// A path as std::filesystem takes it, and its text again: on Windows the text is UTF-8,
// which the library would otherwise read in the ANSI code page.
std::filesystem::path FsPath(const std::string& path);
std::string PathText(const std::filesystem::path& path);

// Copies the file `from` to a new file `to` (never replacing one), flushed to disk.
void CopyFile(const std::string& from, const std::string& to);

}  // namespace StoreIO
