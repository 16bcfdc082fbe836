#pragma once
// The jobs that wait for the running one to end, oldest first, and the tally of the jobs
// that ended since the queue last ran empty. The queue points at its jobs' records; the
// history owns them, and whoever removes one from the history tells the queue (Forget).
// While a job waits its record holds what the job asks (TDLInfo::QueuedKind, KeptState),
// so that the store keeps the queue as it was asked; a job taken out clears them.
// GUI thread only.

#include <array>
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/JobRequest.h"
#include "engine/DLInfo.h"
#include "store/History.h"

struct TQueuedJob {
  TDLInfo* Record = nullptr;
  // What the user asked when the job was queued; the job starts with it.
  TJobRequest Request;
  // How the record stood before it was queued, for a job that leaves it alone (a format
  // listing or subtitles of an existing record): it gets that back when it starts or
  // when the queue lets it go.
  TDLState Before = dlsNone;
  bool KeepsRecord = false;
};

class TJobQueue {
 public:
  // Appends a job; its record must not be queued already.
  void Add(TQueuedJob job);
  // Room for `more` jobs ahead of adding them one by one.
  void Reserve(std::size_t more) { Records.reserve(Records.size() + more); }
  bool Empty() const { return Jobs.empty(); }
  std::size_t Size() const { return Jobs.size(); }
  bool Holds(const TDLInfo* item) const { return Records.count(item) != 0; }
  // The place of `item`'s job in the queue, from 1 for the oldest; 0 when it holds none.
  int Place(const TDLInfo* item) const;
  // Takes the job of `item` out of the queue; false when it held none.
  bool Forget(const TDLInfo* item);
  // The same, handing the job over.
  bool Take(const TDLInfo* item, TQueuedJob& job);
  // Swaps the job of `item` with the one queued right after it (`later`) or right before
  // it; returns that job's record, null when `item` waits at that end or not at all.
  TDLInfo* Swap(const TDLInfo* item, bool later);
  // The oldest job, taken out of the queue; false when it is empty.
  bool TakeOldest(TQueuedJob& job);
  // Every job, oldest first; the queue is empty afterwards.
  std::vector<TQueuedJob> TakeAll();

  // The history's records in the Queued state, oldest first: what a start of Morva
  // queues again. The history is newest first, so the oldest is the lowest.
  static std::vector<TDLInfo*> StoredQueued(const THistory& history);
  // The job a stored Queued record asks for again; its folder as the record holds it.
  static TQueuedJob Stored(TDLInfo& record);

  // ---- The run: jobs that ended since the queue was last empty ----
  void NoteEnded(TDLState state);
  int Ended() const { return EndedCount; }
  int EndedIn(TDLState state) const;
  void EndRun();

 private:
  std::deque<TQueuedJob> Jobs;
  // The records of Jobs, so the history's commands ask in constant time.
  std::unordered_set<const TDLInfo*> Records;
  int EndedCount = 0;
  std::array<int, dlsQueued + 1> EndedByState{};
};
