#pragma once
// The tool's output lines since the program started. Only the last line is ever read,
// so the log keeps a bounded tail, in lines and in bytes, and memory stays flat through
// any run, also when the tool prints lines of the splitter's full length.

#include <cstddef>
#include <deque>
#include <string>

class TOutputLog {
 public:
  static constexpr std::size_t kMaxLines = 2000;
  static constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;

  void Append(const std::string& line) {
    Tail.push_back(line);
    Bytes += line.size();
    // The newest line always stays, whatever its length.
    while (Tail.size() > 1 && (Tail.size() > kMaxLines || Bytes > kMaxBytes)) {
      Bytes -= Tail.front().size();
      Tail.pop_front();
    }
  }
  bool Empty() const { return Tail.empty(); }
  std::size_t Size() const { return Tail.size(); }
  // The bytes of every line kept.
  std::size_t ByteSize() const { return Bytes; }
  const std::string& Last() const { return Tail.back(); }

 private:
  std::deque<std::string> Tail;
  std::size_t Bytes = 0;
};
