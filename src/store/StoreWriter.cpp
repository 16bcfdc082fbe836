#include "store/StoreWriter.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>

TStoreWriter::TStoreWriter(std::string storeFolder, TReport report)
    : StoreFolder(std::move(storeFolder)), Report(std::move(report)), Thread([this] { Run(); }) {}

TStoreWriter::~TStoreWriter() {
  Finish();
}

// Puts Copies into the history's order, each copy with its record; the copies of records
// no longer there are retired. Most changes of order move or add a few records (a job's
// start moves one to the top, a removal leaves a gap), so the two lists are walked side
// by side and only the records out of step are looked up by address.
void TStoreWriter::Reorder(const THistory& history, TCopies& retired) {
  constexpr std::size_t kLookAhead = 8;
  std::vector<TCopy> copies;
  copies.reserve(history.size());
  std::vector<std::size_t> loose;  // positions in `copies` still without a copy
  std::size_t j = 0;
  for (const auto& item : history) {
    const TDLInfo* record = item.get();
    std::size_t k = 0;
    while (k < kLookAhead && j + k < Copies.size() && Copies[j + k].Record != record) ++k;
    if (k < kLookAhead && j + k < Copies.size()) {
      // The copies passed over belong to records removed or moved up; they stay in
      // Copies for the lookup below.
      j += k;
      copies.push_back({record, std::move(Copies[j++].Copy)});
    } else {
      loose.push_back(copies.size());
      copies.push_back({record, nullptr});
    }
  }
  if (!loose.empty()) {
    std::unordered_map<const TDLInfo*, std::size_t> byRecord;
    for (std::size_t k = 0; k < Copies.size(); ++k)
      if (Copies[k].Copy) byRecord.emplace(Copies[k].Record, k);
    for (const std::size_t at : loose) {
      const auto found = byRecord.find(copies[at].Record);
      if (found != byRecord.end()) copies[at].Copy = std::move(Copies[found->second].Copy);
    }
  }
  for (TCopy& c : Copies)
    if (c.Copy) retired.push_back(std::move(c.Copy));
  Copies = std::move(copies);
}

TSharedHistory TStoreWriter::Share(const THistory& history, TCopies& retired) {
  const bool sameOrder =
      history.size() == Copies.size() &&
      std::equal(history.begin(), history.end(), Copies.begin(),
                 [](const auto& record, const TCopy& c) { return record.get() == c.Record; });
  if (!sameOrder) Reorder(history, retired);
  TSharedHistory out;
  out.reserve(history.size());
  for (std::size_t i = 0; i < history.size(); ++i) {
    TCopy& c = Copies[i];
    // Compared even when it is the same record: a new record may have taken a freed
    // one's place.
    if (!c.Copy || !(*c.Copy == *history[i])) {
      if (c.Copy) retired.push_back(std::move(c.Copy));
      c.Copy = std::make_unique<const TDLInfo>(*history[i]);
    }
    out.push_back(c.Copy.get());
  }
  return out;
}

void TStoreWriter::Save(const THistory& history, const std::vector<std::string>& folders,
                        const TOptions& options) {
  auto snapshot = std::make_unique<TSnapshot>();
  snapshot->History = Share(history, snapshot->Retired);
  snapshot->Folders = folders;
  snapshot->Options = options;
  std::unique_lock<std::mutex> lock(Mutex);
  if (Finished) {
    lock.unlock();
    Write(*snapshot);
    return;
  }
  // A snapshot still waiting is replaced and released outside the lock; what it had
  // retired may still be read by the one being written, so it goes on with the new one.
  std::unique_ptr<TSnapshot> skipped = std::move(Pending);
  if (skipped)
    std::move(skipped->Retired.begin(), skipped->Retired.end(),
              std::back_inserter(snapshot->Retired));
  Pending = std::move(snapshot);
  lock.unlock();
  Wake.notify_one();
}

void TStoreWriter::Flush() {
  std::unique_lock<std::mutex> lock(Mutex);
  Idle.wait(lock, [this] { return !Pending && !Writing; });
}

void TStoreWriter::Finish() {
  {
    std::lock_guard<std::mutex> lock(Mutex);
    if (Finished) return;
    Stopping = true;
  }
  Wake.notify_one();
  if (Thread.joinable()) Thread.join();
  std::lock_guard<std::mutex> lock(Mutex);
  Finished = true;
}

void TStoreWriter::Write(const TSnapshot& snapshot) {
  std::string error;
  try {
    SaveStoreSnapshot(StoreFolder, snapshot.History, snapshot.Folders, snapshot.Options);
  } catch (const EStoreError& e) {
    error = e.what();
  }
  if (Report) Report(error);
}

void TStoreWriter::Run() {
  for (;;) {
    std::unique_ptr<TSnapshot> snapshot;
    {
      std::unique_lock<std::mutex> lock(Mutex);
      Wake.wait(lock, [this] { return Pending || Stopping; });
      if (!Pending) return;  // stopping with nothing left to write
      snapshot = std::move(Pending);
      Writing = true;
    }
    Write(*snapshot);
    snapshot.reset();
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Writing = false;
    }
    Idle.notify_all();
  }
}
