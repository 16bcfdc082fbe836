// Plays Morva for the test of a crash: starts the program given as its first argument
// through TChildProcess, waits until that program's output contains the second
// argument, and then ends at once, as a crash would, without running a destructor.
// Exit code 7 when the word was seen, 1 otherwise.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "engine/ChildProcess.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto* tool = new TChildProcess;  // never deleted
  bool seen = false;
  if (tool->Start(argv[1], {}) == 0) {
    std::string text;
    const ULONGLONG until = ::GetTickCount64() + 20000;
    char buf[256];
    while (!seen && ::GetTickCount64() < until) {
      const auto n = tool->Read(buf, sizeof buf, 50);
      if (n == 0) break;
      if (n > 0) text.append(buf, std::size_t(n));
      seen = text.find(argv[2]) != std::string::npos;
    }
  }
  ::TerminateProcess(::GetCurrentProcess(), seen ? 7 : 1);
  return 1;
}
