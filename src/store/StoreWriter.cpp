#include "store/StoreWriter.h"

#include <utility>

TStoreWriter::TStoreWriter(std::string storeFolder, TReport report)
    : StoreFolder(std::move(storeFolder)), Report(std::move(report)), Thread([this] { Run(); }) {}

TStoreWriter::~TStoreWriter() {
  Finish();
}

TSharedHistory TStoreWriter::Share(const THistory& history) {
  TSharedHistory out;
  out.reserve(history.size());
  std::vector<std::pair<const TDLInfo*, std::shared_ptr<const TDLInfo>>> shared;
  shared.reserve(history.size());
  bool indexed = false;
  for (std::size_t i = 0; i < history.size(); ++i) {
    const TDLInfo* record = history[i].get();
    const std::shared_ptr<const TDLInfo>* found = nullptr;
    // Most saves keep the order; a job's start moves one record to the top.
    if (i < Shared.size() && Shared[i].first == record) {
      found = &Shared[i].second;
    } else {
      if (!indexed) {
        SharedIndex.clear();
        SharedIndex.reserve(Shared.size());
        for (std::size_t k = 0; k < Shared.size(); ++k) SharedIndex.emplace(Shared[k].first, k);
        indexed = true;
      }
      const auto at = SharedIndex.find(record);
      if (at != SharedIndex.end()) found = &Shared[at->second].second;
    }
    // A record at an address seen before is compared too, so a new record that took a
    // freed one's place is never mistaken for it.
    std::shared_ptr<const TDLInfo> copy =
        found && **found == *record ? *found : std::make_shared<const TDLInfo>(*record);
    out.push_back(copy);
    shared.emplace_back(record, std::move(copy));
  }
  Shared = std::move(shared);
  SharedIndex.clear();
  return out;
}

void TStoreWriter::Save(const THistory& history, const std::vector<std::string>& folders,
                        const TOptions& options) {
  auto snapshot = std::make_unique<TSnapshot>();
  snapshot->History = Share(history);
  snapshot->Folders = folders;
  snapshot->Options = options;
  std::unique_lock<std::mutex> lock(Mutex);
  if (Finished) {
    lock.unlock();
    Write(*snapshot);
    return;
  }
  // A snapshot still waiting is replaced; it is released outside the lock.
  std::unique_ptr<TSnapshot> skipped = std::move(Pending);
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
