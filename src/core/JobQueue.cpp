/*
 * Keeps jobs waiting in order, with a set of their records beside the list so that a record that
 * isn't queued is answered without a search. Adding a job also writes its kind and kept state into
 * the record, from which the job can be rebuilt later; taking it out resets those fields. Separate
 * counters tally how jobs ended until the run is over.
 */
#include "core/JobQueue.h"

#include <algorithm>
#include <utility>

namespace {

// A record out of the queue stores no job of its own.
void LetGo(TDLInfo& record) {
  record.QueuedKind = TJobKind::Media;
  record.KeptState = -1;
}

}  // namespace

// The record must not be queued already: the set holds it once, and removal drops a single job.
void TJobQueue::Add(TQueuedJob job) {
  job.Record->QueuedKind = job.Request.Kind;
  job.Record->KeptState = job.KeepsRecord ? int32_t(job.Before) : -1;
  Records.insert(job.Record);
  Jobs.push_back(std::move(job));
}

TQueuedJob TJobQueue::Stored(TDLInfo& record) {
  TQueuedJob job;
  job.Record = &record;
  job.Request = {record.QueuedKind, record.Format, record.Folder};
  // A download never keeps its record; a state beyond those a record can have before it
  // is queued gives nothing back.
  job.KeepsRecord = record.QueuedKind != TJobKind::Media && record.KeptState >= dlsNone &&
                    record.KeptState < dlsQueued;
  if (job.KeepsRecord) job.Before = TDLState(record.KeptState);
  return job;
}

// Counts from 1, so the third job, at offset 2, gives 3; 0 means not queued.
int TJobQueue::Place(const TDLInfo* item) const {
  if (Records.count(item) == 0) return 0;
  const auto at = std::find_if(Jobs.begin(), Jobs.end(),
                               [item](const TQueuedJob& job) { return job.Record == item; });
  return int(at - Jobs.begin()) + 1;
}

// Unlike Take, this leaves the record's stored fields alone; the pointer is only compared.
bool TJobQueue::Forget(const TDLInfo* item) {
  if (Records.erase(item) == 0) return false;
  Jobs.erase(std::find_if(Jobs.begin(), Jobs.end(),
                          [item](const TQueuedJob& job) { return job.Record == item; }));
  return true;
}

bool TJobQueue::Take(const TDLInfo* item, TQueuedJob& job) {
  // The set and the list change together, so a hit here means the search below finds a job. On a
  // miss, `job` stays untouched.
  if (Records.erase(item) == 0) return false;
  const auto at = std::find_if(Jobs.begin(), Jobs.end(),
                               [item](const TQueuedJob& queued) { return queued.Record == item; });
  job = std::move(*at);
  Jobs.erase(at);
  LetGo(*job.Record);
  return true;
}

TDLInfo* TJobQueue::Swap(const TDLInfo* item, bool later) {
  if (Records.count(item) == 0) return nullptr;
  const auto at = std::find_if(Jobs.begin(), Jobs.end(),
                               [item](const TQueuedJob& job) { return job.Record == item; });
  if (later ? at + 1 == Jobs.end() : at == Jobs.begin()) return nullptr;
  const auto other = later ? at + 1 : at - 1;
  std::iter_swap(at, other);
  // After the swap `at` holds the neighbour's job, so the record returned is the one that changed
  // places with `item`.
  return at->Record;
}

bool TJobQueue::TakeOldest(TQueuedJob& job) {
  if (Jobs.empty()) return false;
  job = std::move(Jobs.front());
  Jobs.pop_front();
  Records.erase(job.Record);
  LetGo(*job.Record);
  return true;
}

std::vector<TQueuedJob> TJobQueue::TakeAll() {
  std::vector<TQueuedJob> all(std::make_move_iterator(Jobs.begin()),
                              std::make_move_iterator(Jobs.end()));
  Jobs.clear();
  Records.clear();
  for (TQueuedJob& job : all) LetGo(*job.Record);
  return all;
}

std::vector<TDLInfo*> TJobQueue::StoredQueued(const THistory& history) {
  std::vector<TDLInfo*> queued;
  // Walks from the history's end, so records at its top come last.
  for (auto it = history.rbegin(); it != history.rend(); ++it)
    if ((*it)->State == dlsQueued) queued.push_back(it->get());
  return queued;
}

void TJobQueue::NoteEnded(TDLState state) {
  ++EndedCount;
  // A state outside the range still raises the total, but no per-state count.
  if (state >= dlsNone && state <= dlsQueued) ++EndedByState[std::size_t(state)];
}

int TJobQueue::EndedIn(TDLState state) const {
  return state >= dlsNone && state <= dlsQueued ? EndedByState[std::size_t(state)] : 0;
}

void TJobQueue::EndRun() {
  EndedCount = 0;
  EndedByState.fill(0);
}
