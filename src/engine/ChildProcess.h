#pragma once
// A child process whose standard output and error arrive merged through one pipe.
//
// The program is started without a shell: a name without a path separator is looked up
// on the search path, a path is used as it is. Standard input is a pipe that is never
// written; the working folder and the environment are inherited; no other descriptor or
// handle of ours leaks into the child. The child gets a process tree of its own (a
// process group on POSIX, a job object on Windows) so Terminate ends everything it started.
// The tree also ends when Morva dies, however it dies: on POSIX a small guardian process
// leads the group and kills it when Morva's end of a pipe to it closes; on Windows the
// job object is killed when its last handle closes.
//
// Ownership and threads: one owner thread calls every method; on Linux the child is
// also sent SIGTERM when the thread that started it ends, so start it on a thread that
// lives as long as the object. The destructor terminates
// the tree and reaps the child, so no process and no zombie outlives the object.
// One source file per platform (ChildProcess_posix.cpp, ChildProcess_win32.cpp).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A stop request that another thread raises while the owner waits, in TChildProcess::Read
// or in WaitUntil, so the wait needs no timeout to notice it. Once raised it stays
// raised. An eventfd (a pipe where there is none) on POSIX, a manual-reset event on
// Windows. Raise and Raised may be called from any thread.
class TWakeup {
 public:
  TWakeup();
  ~TWakeup();
  TWakeup(const TWakeup&) = delete;
  TWakeup& operator=(const TWakeup&) = delete;

  void Raise();
  bool Raised() const;
  // Sleeps until `until` or until the request is raised; true when it was.
  bool WaitUntil(std::chrono::steady_clock::time_point until);

 private:
  friend class TChildProcess;
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};

class TChildProcess {
 public:
  // Read's result when nothing arrived within the timeout, or the wake-up was raised.
  static constexpr std::ptrdiff_t kReadTimeout = -1;
  // A timeout for Read: no limit; the wait ends with output, its end or the wake-up.
  static constexpr int kWaitForever = -1;
  // Start's result when the system gave no error code.
  static constexpr int32_t kNoErrorCode = -2;
  // After the program has exited, output is still read this long at most (what the pipe
  // held at its exit is always read in full).
  static constexpr int kExitGraceMs = 250;

  TChildProcess();
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // 0 on success, else the system's error code (ENOENT / ERROR_FILE_NOT_FOUND = 2 for a
  // program that is not found, EACCES = 13 for one that is not executable) or
  // kNoErrorCode. Only one start per object.
  int32_t Start(const std::string& program, const std::vector<std::string>& args);
  // True when Start's result says the arguments are longer than the system passes to a
  // program (E2BIG; on Windows ERROR_FILENAME_EXCED_RANGE, also for a command line that
  // CreateProcess would refuse).
  static bool TooLong(int32_t code);
  // True when `arg` is one that Start refuses to give a batch file (.bat, .cmd): cmd.exe
  // would end its quoting at a quote or a line break, or put a variable's value in place
  // of a %NAME% pair. Always false on POSIX.
  static bool RefusedByBatchFile(const std::string& arg);

  // A line of the tool's output as Morva's text. On Windows a line that is no valid UTF-8
  // was written in a code page: a batch file's in its console's, a program's in the ANSI
  // one. Elsewhere the bytes pass as they are.
  std::string OutputText(std::string line) const;

  // Waits at most timeoutMs (kWaitForever: without a limit) for output and reads up to
  // `size` bytes of it; a raised `wake` ends the wait at once. Returns the number of
  // bytes (> 0), 0 at the end of the output, or kReadTimeout. The output ends
  // when every writer closed it or the pipe failed, and also once the program itself has
  // exited and its output was read, when a helper it started still holds the pipe: then
  // the pipe is read until it is empty, for kExitGraceMs at most, and Terminate ends the
  // helper.
  // The program's own exit is noticed while waiting, without waking up for it (a pidfd on
  // Linux, the process handle on Windows; elsewhere the wait looks every kExitCheckMs).
  std::ptrdiff_t Read(char* buffer, std::size_t size, int timeoutMs,
                      const TWakeup* wake = nullptr);
  static constexpr int kExitCheckMs = 100;

  // True while the started program itself has not exited.
  bool Running();

  // True, with the program's exit code, once it has ended by itself; false while it runs
  // and when a signal or Terminate ended it. Does not wait.
  bool ExitCode(int64_t& code);

  // Asks the whole tree to end, gives it up to graceMs, then kills what is left and
  // reaps the child. Safe to call more than once and without a started child.
  void Terminate(int graceMs = 100);

  // The child's process id (0 before a successful start).
  int64_t Pid() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};
