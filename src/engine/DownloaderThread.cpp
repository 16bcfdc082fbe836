#include "engine/DownloaderThread.h"

#include <chrono>
#include <utility>

#include "engine/ChildProcess.h"
#include "engine/LineSplitter.h"

namespace {

using TClock = std::chrono::steady_clock;
constexpr auto kTurn = std::chrono::milliseconds(40);
constexpr std::size_t kReadSize = 4096;
// How long a tool whose output has ended may take to exit and give its exit code.
constexpr auto kExitWait = std::chrono::milliseconds(250);

}  // namespace

std::vector<std::string> BuildArguments(const TJobValues& job) {
  std::vector<std::string> args;
  switch (job.Kind) {
    case TJobKind::Media:
      // "-f " and the format travel as one argument.
      args = {"-f " + job.Format, "--restrict-filenames", "-o", job.Folder + job.OutputFormat};
      break;
    case TJobKind::Formats:
      args = {"-F"};
      break;
    case TJobKind::Subtitles:
      args = {"--skip-download", "--all-subs", "--restrict-filenames", "-o",
              job.Folder + job.OutputFormat};
      break;
    default:
      break;
  }
  args.push_back("--");
  args.push_back(job.Address);
  return args;
}

TDownloader::TDownloader(TJobValues job, TSynchronizer& sync, TCallback processLines,
                         TCallback jobFinished)
    : Values(std::move(job)),
      Sync(sync),
      OnLines(std::move(processLines)),
      OnFinished(std::move(jobFinished)),
      Worker([this] { Execute(); }) {}

TDownloader::~TDownloader() {
  RequestStop();
  Join();
}

void TDownloader::RequestStop() {
  Stop.store(true);
}

std::vector<std::string> TDownloader::TakeLines() {
  std::vector<std::string> lines;
  std::lock_guard<std::mutex> lock(LinesLock);
  lines.swap(QueuedLines);
  return lines;
}

std::size_t TDownloader::PendingLines() const {
  std::lock_guard<std::mutex> lock(LinesLock);
  return QueuedLines.size();
}

void TDownloader::Join() {
  if (Worker.joinable()) Worker.join();
}

void TDownloader::TakeExitCode(TChildProcess& process) {
  const auto until = TClock::now() + kExitWait;
  while (process.Running() && !Stop.load() && TClock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  int64_t code = kNoExitCode;
  if (!Stop.load() && process.ExitCode(code)) ToolExitCode.store(code);
}

void TDownloader::Execute() {
  auto mark = TClock::now();
  TChildProcess process;
  TLineSplitter splitter;

  const std::vector<std::string> args = BuildArguments(Values);
  int32_t err = process.Start(Values.Executable, args);
  if (err != 0) {
    // The address is outside input and the one part a user can shorten; the other
    // arguments come from the settings.
    std::size_t others = Values.Executable.size();
    for (const std::string& a : args) others += a.size();
    others -= Values.Address.size();
    if (TChildProcess::TooLong(err) && Values.Address.size() > others) err = kAddressTooLong;
    LaunchErr.store(err);
  } else {
    std::vector<std::string> batch;
    char buffer[kReadSize];
    for (;;) {
      if (Stop.load()) {
        // Lines still in the splitter are dropped: the job was cancelled.
        process.Terminate();
        break;
      }
      // Wait no longer than the rest of this turn, so a stop request is seen at the
      // next turn even when the tool is silent.
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(mark + kTurn - TClock::now());
      std::ptrdiff_t n =
          process.Read(buffer, sizeof buffer, left.count() > 0 ? int(left.count()) : 0);
      bool ended = n == 0;
      if (n > 0)
        splitter.Feed(std::string_view(buffer, std::size_t(n)), batch);
      else if (n == TChildProcess::kReadTimeout)
        splitter.Idle(batch);
      else
        splitter.Finish(batch);

      if (!batch.empty()) {
        {
          std::lock_guard<std::mutex> lock(LinesLock);
          for (auto& line : batch) QueuedLines.push_back(std::move(line));
        }
        batch.clear();
        // A closed synchroniser means nobody listens any more: end the job.
        if (!Sync.Synchronize(OnLines)) Stop.store(true);
      }
      if (ended) break;

      // Pacing: one read per 40 ms turn, waiting by sleeping.
      auto now = TClock::now();
      if (now < mark + kTurn) {
        std::this_thread::sleep_until(mark + kTurn);
        now = TClock::now();
      }
      mark = now;
    }
  }

  // Whatever ended the reading, a job that was not stopped hands on how the tool ended.
  if (err == 0) TakeExitCode(process);
  // Skipped when the synchroniser is closed: the GUI side is shutting down.
  Sync.Synchronize(OnFinished);
  // The tool, or what it left behind after closing its output, ends now.
  process.Terminate();
  Done.store(true);
}
