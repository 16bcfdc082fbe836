#include "store/StoreWriter.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

TStoreWriter::TStoreWriter(std::string storeFolder, TReport report)
    : StoreFolder(std::move(storeFolder)), Report(std::move(report)), Thread([this] { Run(); }) {}

TStoreWriter::~TStoreWriter() {
  Finish();
}

// Puts Copies into the history's order, each copy with its record; the copies of records
// no longer there are retired. The part that kept its order from the bottom stays as it
// is (after a fork every page written costs a fault). The rest is walked side by side
// with the old entries, since most changes move or add a few records (a job's start moves
// one to the top, a removal leaves a gap); only records out of step are looked up.
void TStoreWriter::Reorder(const THistory& history, TCopies& retired, std::size_t kept) {
  const std::size_t n = history.size();
  const auto fromBottom = [&](std::size_t k) { return history[n - 1 - k].get(); };
  while (kept < n && kept < Copies.size() && Copies[kept].Record == fromBottom(kept)) ++kept;
  if (kept == n && Copies.size() == n) return;
  std::vector<TCopy> old(std::make_move_iterator(Copies.begin() + std::ptrdiff_t(kept)),
                         std::make_move_iterator(Copies.end()));
  Copies.resize(kept);
  Copies.reserve(n);

  constexpr std::size_t kLookAhead = 8;
  std::vector<std::size_t> loose;  // positions in Copies still without a copy
  std::size_t j = 0;
  for (std::size_t k = kept; k < n; ++k) {
    const TDLInfo* record = fromBottom(k);
    std::size_t skip = 0;
    while (skip < kLookAhead && j + skip < old.size() && old[j + skip].Record != record) ++skip;
    if (skip < kLookAhead && j + skip < old.size()) {
      // The entries passed over belong to records removed or moved; they stay in `old`
      // for the lookup below.
      j += skip;
      Copies.push_back({record, std::move(old[j++].Copy)});
    } else {
      loose.push_back(Copies.size());
      Copies.push_back({record, nullptr});
    }
  }
  if (!loose.empty()) {
    std::unordered_map<const TDLInfo*, std::size_t> byRecord;
    for (std::size_t k = 0; k < old.size(); ++k)
      if (old[k].Copy) byRecord.emplace(old[k].Record, k);
    for (const std::size_t at : loose) {
      const auto found = byRecord.find(Copies[at].Record);
      if (found != byRecord.end()) Copies[at].Copy = std::move(old[found->second].Copy);
    }
  }
  for (TCopy& c : old)
    if (c.Copy) retired.push_back(std::move(c.Copy));
}

// The records a Save names. Most records of a long history are not named, so a filter of
// bits answers most look-ups; the few it lets through are looked up in the set.
class TStoreWriter::TNamed {
 public:
  explicit TNamed(const TChanged& changed) : Set(changed.begin(), changed.end()) {
    for (const TDLInfo* r : changed) Bits[Slot(r) / 64] |= uint64_t(1) << (Slot(r) % 64);
  }
  bool Holds(const TDLInfo* r) const {
    return (Bits[Slot(r) / 64] >> (Slot(r) % 64) & 1) != 0 && Set.count(r) != 0;
  }
  const std::unordered_set<const TDLInfo*>& Records() const { return Set; }

 private:
  static constexpr std::size_t kSlots = 1 << 14;
  static std::size_t Slot(const TDLInfo* r) {
    return std::size_t((reinterpret_cast<std::uintptr_t>(r) >> 4) * 0x9E3779B97F4A7C15ull >> 50) %
           kSlots;
  }
  std::vector<uint64_t> Bits = std::vector<uint64_t>(kSlots / 64);
  std::unordered_set<const TDLInfo*> Set;
};

std::size_t TStoreWriter::ShareRange(const THistory& history, std::size_t from, std::size_t to,
                                     TCopies& retired, const TNamed* named) {
  const std::size_t n = history.size();
  std::size_t namedSeen = 0;
  for (std::size_t i = from; i < to; ++i) {
    TCopy& c = Copies[n - 1 - i];
    // Without names, compared even when it is the same record: a new record may have
    // taken a freed one's place. With them, a record not named is as its copy.
    if (named) {
      const bool isNamed = named->Holds(history[i].get());
      namedSeen += isNamed ? 1 : 0;
      if (c.Copy && !isNamed) continue;
    }
    if (!c.Copy || !(*c.Copy == *history[i])) {
      if (c.Copy) retired.push_back(std::move(c.Copy));
      c.Copy = std::make_unique<const TDLInfo>(*history[i]);
    }
  }
  return namedSeen;
}

TSharedHistory TStoreWriter::Share(const THistory& history, TCopies& retired,
                                   const TNamed* named) {
  const std::size_t n = history.size();
  // Runs are shared only once this save has brought Copies and them into step again.
  TSharedHistory::TRuns previous = std::move(LastRuns);
  LastRuns.clear();
  // The records the history says did not move since the last save need no walk.
  const std::size_t unmoved = std::min({history.StableSince(CopiesMark), n, Copies.size()});
  Reorder(history, retired, unmoved);
  // Below `unmoved` only a named record can have changed; the runs above it are made anew.
  constexpr std::size_t kRun = TSharedHistory::kRun;
  const std::size_t runs = (n + kRun - 1) / kRun;
  std::vector<bool> fresh(runs, false);
  for (std::size_t r = unmoved / kRun; r < runs; ++r) fresh[r] = true;
  if (named) {
    const std::size_t namedAbove = ShareRange(history, 0, n - unmoved, retired, named);
    if (namedAbove < named->Records().size()) {
      for (const TDLInfo* record : named->Records()) {
        const int index = history.IndexOf(record);
        if (index < 0) continue;
        const std::size_t b = n - 1 - std::size_t(index);
        if (b >= unmoved) continue;  // compared above
        TCopy& c = Copies[b];
        if (c.Copy && *c.Copy == *record) continue;
        if (c.Copy) retired.push_back(std::move(c.Copy));
        c.Copy = std::make_unique<const TDLInfo>(*record);
        fresh[b / kRun] = true;
      }
    }
  } else {
    // Comparing 100,000 records with their copies reads some 100 MB, as fast as memory
    // gives it to one core; a few threads, each on a part, keep the GUI thread that much
    // shorter. It waits for them, so nothing changes the records meanwhile.
    constexpr std::size_t kSplitFrom = 20000;
    const std::size_t parts =
        n < kSplitFrom ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
    std::vector<TCopies> partRetired(parts);
    std::vector<std::exception_ptr> failed(parts);
    std::vector<std::thread> helpers;
    const auto part = [&](std::size_t p) {
      try {
        ShareRange(history, n * p / parts, n * (p + 1) / parts, partRetired[p], nullptr);
      } catch (...) {
        failed[p] = std::current_exception();
      }
    };
    std::size_t own = 0;  // the parts left to this thread
    for (std::size_t p = parts; p-- > 1;) {
      try {
        helpers.emplace_back(part, p);
      } catch (const std::system_error&) {
        own = p;  // no thread to be had: this one does the rest
        break;
      }
    }
    for (std::size_t p = 0; p <= own; ++p) part(p);
    for (std::thread& t : helpers) t.join();
    for (TCopies& list : partRetired)
      for (auto& copy : list) retired.push_back(std::move(copy));
    for (const std::exception_ptr& e : failed)
      if (e) std::rethrow_exception(e);
    fresh.assign(runs, true);
  }
  // Copies are the history's now; a failure before this leaves the older mark, which
  // names fewer records as unmoved.
  CopiesMark = history.Mark();
  TSharedHistory::TRuns out(runs);
  for (std::size_t r = 0; r < runs; ++r) {
    if (!fresh[r] && r < previous.size() && previous[r]->size() == kRun) {
      out[r] = previous[r];
      continue;
    }
    const std::size_t from = r * kRun, to = std::min(n, from + kRun);
    auto run = std::make_shared<TSharedHistory::TRun>();
    run->reserve(to - from);
    for (std::size_t b = from; b < to; ++b) run->push_back(Copies[b].Copy.get());
    out[r] = std::move(run);
  }
  LastRuns = out;
  return TSharedHistory(std::move(out), n);
}

TStoreWriter::TSeed TStoreWriter::MakeSeed(const THistory& history) {
  TSeed seed;
  seed.Entries.reserve(history.size());
  for (auto at = history.rbegin(); at != history.rend(); ++at)
    seed.Entries.push_back({at->get(), std::make_unique<const TDLInfo>(**at)});
  seed.Mark = history.Mark();
  return seed;
}

void TStoreWriter::UseSeed(TSeed seed) {
  // The copies it replaces may still be read by a snapshot being written.
  for (TCopy& c : Copies)
    if (c.Copy) Unsent.push_back(std::move(c.Copy));
  Copies = std::move(seed.Entries);
  CopiesMark = seed.Mark;
  LastRuns.clear();
}

void TStoreWriter::Save(const THistory& history, const std::vector<std::string>& folders,
                        const TOptions& options, const TChanged* changed) {
  auto snapshot = std::make_unique<TSnapshot>();
  const std::unique_ptr<const TNamed> named = changed ? std::make_unique<TNamed>(*changed) : nullptr;
  // Copies retired by a snapshot that failed to be taken (out of memory) are kept for the
  // next one: the snapshot being written may still read them.
  snapshot->History = Share(history, Unsent, named.get());
  snapshot->Retired = std::move(Unsent);
  Unsent.clear();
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
