#pragma once
// TDownloader runs one job: it starts the downloader tool as a hidden child process,
// reads its merged output, cuts it into trimmed lines, queues them and has the GUI thread
// interpret them, at most one batch per 40 ms turn, and, once, settle the job. Until a
// batch is due, what the tool writes meanwhile joins it, up to kTurnBytes a turn. Between
// the tool's writes the worker sleeps: it waits on the output, the tool's end and a stop
// request together.
//
// Ownership: the GUI thread creates the object, holds it (the `Downloader` of the main
// window) and is the only one that joins and destroys it, after Finished() is true or
// after RequestStop(). The worker touches nothing but its own members and the calls
// handed to it, which it runs only through the synchroniser.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/ChildProcess.h"
#include "engine/DLInfo.h"
#include "engine/Synchronizer.h"
#include "engine/ToolChoices.h"

// The values a job needs, copied from the record and the settings at its start.
struct TJobValues {
  TJobKind Kind = TJobKind::Media;
  std::string Format;
  std::string Folder;
  std::string Address;
  std::string Executable;
  std::string OutputFormat;
  TDownloadChoices Choices;
};

// The tool's argument list for a job (without the program itself), for a tool of `kind`:
// the job's own, then the Downloads choices that tool takes (engine/ToolChoices.h). An
// address that begins with "-" must never be read as an option, so "--" precedes it. An
// audio choice of the format box (kAudioChoices) extracts the audio of the best audio
// format instead of naming a format code.
std::vector<std::string> BuildArguments(const TJobValues& job,
                                        TToolKind kind = TToolKind::Unknown);

class TDownloader {
 public:
  // Called on the GUI thread through the synchroniser.
  using TCallback = std::function<void()>;

  // Starts the thread at once. processLines runs whenever new lines were queued,
  // jobFinished exactly once at the end (unless the synchroniser was closed). `ended`, when
  // given, is the worker's very last act: posted without waiting once Finished() is true,
  // so the GUI side learns of the end without looking for it (and not after a close).
  TDownloader(TJobValues job, TSynchronizer& sync, TCallback processLines, TCallback jobFinished,
              TCallback ended = {});
  // Requests a stop and joins; ends the tool's whole process tree. The worker may be
  // waiting for the GUI thread inside Synchronize, so destroy the object only after
  // Finished() is true or after closing the synchroniser, and never from inside
  // processLines or jobFinished: otherwise the GUI thread waits on itself.
  ~TDownloader();
  TDownloader(const TDownloader&) = delete;
  TDownloader& operator=(const TDownloader&) = delete;

  // One read takes what a full pipe holds (64 KiB on Linux). A turn stops reading once
  // it has taken kTurnBytes, so a burst of output is handed over in batches that each
  // keep the GUI thread briefly.
  static constexpr std::size_t kReadBytes = 64 * 1024;
  static constexpr std::size_t kTurnBytes = 64 * 1024;

  // Any thread. Sets the stop flag and wakes the worker, which ends the tool at once.
  void RequestStop();
  // True once the thread body has returned; then Join() does not block.
  bool Finished() const { return Done.load(); }
  void Join();

  // -1, or the code of a failed start: the system's error code (2 = not found), -2,
  // kAddressRefusedByBatchFile, or kAddressTooLong when the arguments were too long for the system and the address
  // made up most of them. Written by the worker before it synchronises jobFinished.
  static constexpr int32_t kAddressTooLong = -3;
  // The tool is a batch file and the address holds what cmd.exe would not pass on as it
  // is (Windows only).
  static constexpr int32_t kAddressRefusedByBatchFile = -4;
  int32_t LaunchError() const { return LaunchErr.load(); }

  // The tool's exit code when its output ended and it then exited by itself, else
  // kNoExitCode (a failed start, a stop request, a signal, or a tool that lingered).
  // Written by the worker before it synchronises jobFinished.
  static constexpr int64_t kNoExitCode = -1;

  // The longest line of a listing job kept whole (a playlist of some 60,000 entries); a
  // longer listing arrives in pieces of this size.
  static constexpr std::size_t kListingLine = 64 * 1024 * 1024;
  int64_t ExitCode() const { return ToolExitCode.load(); }

  // Any thread, normally the GUI thread in processLines: the lines queued since the last
  // call, oldest first; the queue is left empty. The worker appends under the same lock,
  // only for one read's lines and never across a synchronise call.
  std::vector<std::string> TakeLines();
  // Any thread: how many lines wait to be taken.
  std::size_t PendingLines() const;

  const TJobValues& Job() const { return Values; }

 private:
  void Execute();
  // The tool's kind when the job's choices depend on it (asked once per run, off the GUI
  // thread, engine/ToolChoices.h), else Unknown.
  TToolKind KindForChoices() const;
  // After the end of the output: waits briefly for the tool to exit and keeps its code.
  void TakeExitCode(TChildProcess& process);

  TJobValues Values;
  TSynchronizer& Sync;
  TCallback OnLines;
  TCallback OnFinished;
  TCallback OnEnded;
  mutable std::mutex LinesLock;
  std::vector<std::string> QueuedLines;
  std::atomic<bool> Stop{false};
  TWakeup StopWake;  // raised with Stop, so the worker's waits end at once
  std::atomic<bool> Done{false};
  std::atomic<int32_t> LaunchErr{-1};
  std::atomic<int64_t> ToolExitCode{kNoExitCode};
  std::thread Worker;  // last: started when everything above exists
};

// Why a job's tool could not be started, named from the worker's code
// (TDownloader::LaunchError).
struct TLaunchError {
  enum TKind : int32_t {
    leNone,                // it started, or no start was tried
    leNotFound,            // no such program (the system's "not found", or no code at all)
    leAddressTooLong,      // the arguments were too long, and the address made up most
    leRefusedByBatchFile,  // a batch file would not get the address as it is
    leSystem,              // another refusal of the system, whose code is Code
  };
  TKind Kind = leNone;
  // The worker's code, for the system's own words.
  int32_t Code = -1;

  static TLaunchError Of(int32_t code) {
    if (code == -1) return {};
    if (code == TChildProcess::kNoErrorCode || code == 2) return {leNotFound, code};
    if (code == TDownloader::kAddressTooLong) return {leAddressTooLong, code};
    if (code == TDownloader::kAddressRefusedByBatchFile) return {leRefusedByBatchFile, code};
    return {leSystem, code};
  }
  bool operator==(const TLaunchError&) const = default;
};
