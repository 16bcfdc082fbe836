#pragma once
// The tool's output lines since the program started. Only the last line is ever read,
// so the log keeps a bounded tail and memory stays flat through any run.

#include <cstddef>
#include <deque>
#include <string>

class TOutputLog {
 public:
  static constexpr std::size_t kMaxLines = 2000;

  void Append(const std::string& line) {
    if (Tail.size() == kMaxLines) Tail.pop_front();
    Tail.push_back(line);
  }
  bool Empty() const { return Tail.empty(); }
  std::size_t Size() const { return Tail.size(); }
  const std::string& Last() const { return Tail.back(); }
  const std::deque<std::string>& Lines() const { return Tail; }

 private:
  std::deque<std::string> Tail;
};
