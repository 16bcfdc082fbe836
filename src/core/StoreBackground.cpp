// The store keeper's background work: a writer thread for every save, and a start that
// shows the newest records before the whole store is read.

#include <utility>

#include "core/StoreKeeper.h"

namespace {

// The head read first: a hundred or more of the newest records, enough for the rows shown.
constexpr std::size_t kHeadBytes = 64 * 1024;

// Records left Downloading by a Morva that was killed are shown as Stopped.
void StopDownloading(THistory& history) {
  for (auto& item : history)
    if (item->State == dlsDownloading) item->State = dlsStopped;
}

}  // namespace

TStoreHeadRead::TStoreHeadRead(std::string folder) {
  // The settings start from the defaults, as Startup's do.
  Options.SetDefaults();
  Reader = std::thread([this, folder = std::move(folder)] {
    switch (::LoadStoreHead(folder, kHeadBytes, History, Options)) {
      case shRead:
        StopDownloading(History);
        Result = hrHead;
        break;
      case shLarge:
        Result = hrLarge;
        break;
      case shSmall:
        break;
    }
  });
}

TStoreHeadRead::~TStoreHeadRead() {
  Wait();
}

void TStoreHeadRead::Wait() {
  if (Reader.joinable()) Reader.join();
}

TStoreHeadRead::TOutcome TStoreHeadRead::Outcome() {
  Wait();
  return Result;
}

bool TStoreHeadRead::Take(THistory& history, TOptions& options) {
  if (Outcome() != hrHead || History.empty()) return false;
  history = std::move(History);
  History.clear();
  options = Options;
  return true;
}

TStoreKeeper::~TStoreKeeper() {
  Finish();
}

void TStoreKeeper::SaveInBackground() {
  if (Writer) return;
  std::weak_ptr<bool> alive = Alive;
  Writer = std::make_unique<TStoreWriter>(StoreFolder, [this, alive](const std::string& error) {
    {
      std::lock_guard<std::mutex> lock(ReportLock);
      SaveReports.push_back(error);
    }
    View.PostToGui([this, alive] {
      if (auto a = alive.lock(); a && *a) TakeSaveReports();
    });
  });
}

void TStoreKeeper::TakeSaveReports() {
  std::vector<std::string> reports;
  {
    std::lock_guard<std::mutex> lock(ReportLock);
    reports.swap(SaveReports);
  }
  for (const std::string& error : reports) SaveOutcome(error);
}

void TStoreKeeper::WaitForSaves() {
  if (!Writer) return;
  Writer->Flush();
  TakeSaveReports();
}

bool TStoreKeeper::StartLoad(THistory& history, TOptions& options, std::function<void()> done) {
  if (!Writer || LoadRunning) return false;
  THistory head;
  TOptions headOptions = options;
  if (HeadRead) {
    // Read ahead from the default settings, which are the ones a start begins with.
    const std::unique_ptr<TStoreHeadRead> ahead = std::move(HeadRead);
    if (!ahead->Take(head, headOptions)) return false;
  } else {
    if (::LoadStoreHead(StoreFolder, kHeadBytes, head, headOptions) != shRead) return false;
    StopDownloading(head);
  }

  // The whole load starts from what a load at once would start from.
  Loaded = std::make_unique<TBackgroundLoad>();
  for (auto& item : history) Loaded->History.push_back(std::make_unique<TDLInfo>(*item));
  Loaded->Options = options;
  LoadRunning = true;
  // Shown only: the whole load replaces all of it.
  history = std::move(head);
  options = headOptions;

  std::weak_ptr<bool> alive = Alive;
  Loader = std::thread([this, alive, result = Loaded.get(), done = std::move(done)] {
    {
      std::unique_lock<std::mutex> lock(HoldLock);
      HoldChanged.wait(lock, [this] { return !LoadHeld; });
    }
    try {
      result->Load = ::LoadStore(StoreFolder, result->History, result->Folders, result->Options);
      // The copies the first save would make, made here off the GUI thread, of the records
      // as the GUI thread takes them.
      StopDownloading(result->History);
      result->Seed = TStoreWriter::MakeSeed(result->History);
    } catch (const EStoreError& e) {
      result->Failed = true;
      result->Error = e.what();
    }
    View.PostToGui([alive, done] {
      if (auto a = alive.lock(); a && *a && done) done();
    });
  });
  return true;
}

void TStoreKeeper::UseHeadRead(std::unique_ptr<TStoreHeadRead> ahead) {
  HeadRead = std::move(ahead);
  std::lock_guard<std::mutex> lock(HoldLock);
  LoadHeld = HeadRead != nullptr;
}

void TStoreKeeper::WholeLoadMayRun() {
  {
    std::lock_guard<std::mutex> lock(HoldLock);
    LoadHeld = false;
  }
  HoldChanged.notify_all();
}

bool TStoreKeeper::QuickStart() {
  return HeadRead && HeadRead->Outcome() != TStoreHeadRead::hrLarge;
}

bool TStoreKeeper::TakeLoad(THistory& history, std::vector<std::string>& folders,
                            TOptions& options) {
  if (!LoadRunning) return false;
  WholeLoadMayRun();
  if (Loader.joinable()) Loader.join();
  std::unique_ptr<TBackgroundLoad> result = std::move(Loaded);
  LoadRunning = false;
  if (result->Failed) {
    // As a load at once that fails: memory as it was before, nothing saved for the run.
    history = std::move(result->History);
    options = result->Options;
    LoadFailed(result->Error);
    return false;
  }
  Adopt(std::move(result->History), std::move(result->Folders), result->Options,
        result->Load.Damaged, history, folders, options);
  Writer->UseSeed(std::move(result->Seed));
  return true;
}

void TStoreKeeper::Finish() {
  WholeLoadMayRun();
  if (Loader.joinable()) Loader.join();
  if (Writer) Writer->Finish();
  *Alive = false;
}
