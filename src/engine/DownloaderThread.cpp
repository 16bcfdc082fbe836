#include "engine/DownloaderThread.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "engine/LineSplitter.h"

namespace {

using TClock = std::chrono::steady_clock;
constexpr auto kTurn = std::chrono::milliseconds(40);
// How long a tool whose output has ended may take to exit and give its exit code.
constexpr auto kExitWait = std::chrono::milliseconds(250);

}  // namespace

std::vector<std::string> BuildArguments(const TJobValues& job, TToolKind kind) {
  std::vector<std::string> args;
  switch (job.Kind) {
    case TJobKind::Media:
      // "-f " and the format travel as one argument.
      if (const std::string codec = AudioCodecOf(job.Format); !codec.empty()) {
        args = {"-f bestaudio/best", "-x"};
        if (codec != "best") args.insert(args.end(), {"--audio-format", codec});
        args.insert(args.end(), {"--restrict-filenames", "-o", job.Folder + job.OutputFormat});
      } else {
        args = {"-f " + job.Format, "--restrict-filenames", "-o", job.Folder + job.OutputFormat};
      }
      break;
    case TJobKind::Formats:
      args = {"-F"};
      break;
    case TJobKind::Subtitles:
      args = {"--skip-download", "--all-subs", "--restrict-filenames", "-o",
              job.Folder + job.OutputFormat};
      break;
    case TJobKind::Listing:
      // The entries without their formats, as one JSON document on one line.
      args = {"--flat-playlist", "-J"};
      break;
    default:
      break;
  }
  if (job.Kind == TJobKind::Media || job.Kind == TJobKind::Formats ||
      job.Kind == TJobKind::Subtitles || job.Kind == TJobKind::Listing) {
    const std::vector<std::string> chosen =
        ChoiceArguments(job.Choices, kind, job.Kind == TJobKind::Media);
    args.insert(args.end(), chosen.begin(), chosen.end());
  }
  args.push_back("--");
  args.push_back(job.Address);
  return args;
}

TDownloader::TDownloader(TJobValues job, TSynchronizer& sync, TCallback processLines,
                         TCallback jobFinished, TCallback ended)
    : Values(std::move(job)),
      Sync(sync),
      OnLines(std::move(processLines)),
      OnFinished(std::move(jobFinished)),
      OnEnded(std::move(ended)),
      Worker([this] { Execute(); }) {}

TDownloader::~TDownloader() {
  RequestStop();
  Join();
}

void TDownloader::RequestStop() {
  Stop.store(true);
  StopWake.Raise();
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

TToolKind TDownloader::KindForChoices() const {
  if (!Values.Choices.NeedKind()) return TToolKind::Unknown;
  return ToolKindOf(Values.Executable, &StopWake);
}

void TDownloader::Execute() {
  TChildProcess process;
  // A listing is one JSON line of about 1 KB per entry; kept whole, it arrives in one
  // hand-over instead of a turn per piece.
  TLineSplitter splitter(Values.Kind == TJobKind::Listing ? kListingLine : TLineSplitter::kMaxPiece);

  const std::vector<std::string> args = BuildArguments(Values, KindForChoices());
  int32_t err = process.Start(Values.Executable, args);
  if (err != 0) {
    // The address is outside input and the one part a user can shorten; the other
    // arguments come from the settings.
    std::size_t others = Values.Executable.size();
    for (const std::string& a : args) others += a.size();
    others -= Values.Address.size();
    if (TChildProcess::TooLong(err) && Values.Address.size() > others) err = kAddressTooLong;
    if (TChildProcess::RefusedByBatchFile(Values.Address)) err = kAddressRefusedByBatchFile;
    LaunchErr.store(err);
  } else {
    std::vector<std::string> batch;
    std::vector<char> buffer(kReadBytes);
    // When the last hand-over returned, when the piece the splitter keeps last grew, and
    // what was read since the last hand-over.
    auto handedAt = TClock::now() - kTurn;
    auto heardAt = TClock::now();
    std::size_t turnBytes = 0;
    bool ended = false;
    const auto read = [&](int timeout) {
      const std::ptrdiff_t n = process.Read(buffer.data(), buffer.size(), timeout, &StopWake);
      if (n > 0) {
        splitter.Feed(std::string_view(buffer.data(), std::size_t(n)), batch);
        heardAt = TClock::now();
        turnBytes += std::size_t(n);
      } else if (n == 0) {
        splitter.Finish(batch);
        ended = true;
      }
      return n;
    };
    for (;;) {
      if (Stop.load()) {
        // Lines not handed over yet are dropped: the job was cancelled.
        process.Terminate();
        break;
      }
      if (!batch.empty()) {
        // At most one hand-over per turn. Until it is due, what the tool writes is taken
        // in with it, so a burst of output arrives in a few batches instead of one read a
        // turn; past kTurnBytes the rest waits in the pipe, so one batch stays short for
        // the GUI thread.
        const auto due = handedAt + kTurn;
        if (!ended && turnBytes < kTurnBytes) {
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - TClock::now());
          if (left.count() > 0 && read(int(left.count())) != TChildProcess::kReadTimeout) continue;
        } else if (StopWake.WaitUntil(due)) {
          continue;
        }
        if (Stop.load() || TClock::now() < due) continue;
        {
          std::lock_guard<std::mutex> lock(LinesLock);
          for (auto& line : batch) QueuedLines.push_back(process.OutputText(std::move(line)));
        }
        batch.clear();
        turnBytes = 0;
        // A closed synchroniser means nobody listens any more: end the job.
        if (!Sync.Synchronize(OnLines)) Stop.store(true);
        // The turn counts from the GUI thread's return, so it always has a turn to itself.
        handedAt = TClock::now();
        continue;
      }
      if (ended) break;

      // Sleeps until the tool writes, its output ends or a stop is requested. A piece
      // without a line end (a progress update) becomes a line when a turn brings nothing.
      int timeout = TChildProcess::kWaitForever;
      if (splitter.PendingSize() > 0) {
        // Rounded up: a wait that ends short of the turn would come back to spin on it.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(heardAt + kTurn - TClock::now());
        timeout = int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
      }
      if (read(timeout) == TChildProcess::kReadTimeout && !Stop.load() &&
          timeout != TChildProcess::kWaitForever && TClock::now() >= heardAt + kTurn)
        splitter.Idle(batch);
    }
  }

  // Whatever ended the reading, a job that was not stopped hands on how the tool ended.
  if (err == 0) TakeExitCode(process);
  // Skipped when the synchroniser is closed: the GUI side is shutting down.
  Sync.Synchronize(OnFinished);
  // The tool, or what it left behind after closing its output, ends now.
  process.Terminate();
  Done.store(true);
  // After Done: the notice must find the worker finished, so that it is released there.
  if (OnEnded) Sync.Notify(OnEnded);
}
