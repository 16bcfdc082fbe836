#pragma once
// TStoreWriter saves the store on a thread of its own: the GUI thread only takes a
// snapshot of the state and hands it over, the writer builds the file's text and
// replaces the file exactly as SaveStore does. Only the newest snapshot is written;
// older ones still waiting are skipped. Each write's outcome goes to the report, on the
// writer's thread (after Finish, on the caller's).
//
// Snapshots are cheap: a record that has not changed since the last snapshot is shared
// with it, and a shared copy is never changed. Records are compared with their copies,
// unless the caller names the records it may have changed: then only those are (at a
// million records a comparison of all reads some gigabyte). A seed made where a history
// was read gives its first snapshot a copy of every record. A snapshot holds plain pointers to the copies, so taking one
// writes to none of them: after the tool is started (a fork), each page written costs a
// fault, and a count in every copy made a save at 100,000 entries fault on every page of
// the history. A copy that drops out is freed once the snapshots before are written.
//
// Threads: Save, Flush and Finish are called by one owner thread (the GUI thread).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/DLInfo.h"
#include "store/History.h"
#include "engine/Options.h"
#include "store/StoreFile.h"

class TStoreWriter {
 public:
  // Runs on the writer's thread after each write: an empty text for success, else the
  // error's text (EStoreError's message).
  using TReport = std::function<void(const std::string& error)>;

  // storeFolder ends with the path delimiter.
  TStoreWriter(std::string storeFolder, TReport report);
  // Finish().
  ~TStoreWriter();
  TStoreWriter(const TStoreWriter&) = delete;
  TStoreWriter& operator=(const TStoreWriter&) = delete;

  // Records that may have changed since the last Save. Every record of the history that
  // is not named, and is the same object as at the last Save (or the seed), must hold
  // exactly what it held then; records created since then must be named, or be at an
  // address no record had then.
  using TChanged = std::vector<const TDLInfo*>;

  // Takes a snapshot of the state and queues it for writing, in place of one still waiting.
  // With `changed`, only the records named there, new records and records that moved are
  // compared with their copies.
  void Save(const THistory& history, const std::vector<std::string>& folders,
            const TOptions& options, const TChanged* changed = nullptr);

  // A copy of every record of `history`, made on any thread (where the history was read),
  // for UseSeed. Opaque to the caller.
  class TSeed {
   public:
    TSeed() = default;
    TSeed(TSeed&&) noexcept = default;
    TSeed& operator=(TSeed&&) noexcept = default;

   private:
    friend class TStoreWriter;
    struct TEntry {
      const TDLInfo* Record;
      std::unique_ptr<const TDLInfo> Copy;
    };
    std::vector<TEntry> Entries;  // oldest record first
    THistory::TMark Mark;         // the history's when the copies were made
  };
  static TSeed MakeSeed(const THistory& history);
  // The next Save starts from `seed`'s copies, so none is made then: the history is the
  // one the seed was made of, and has changed since only as the next Save says.
  void UseSeed(TSeed seed);
  // Waits until every snapshot handed over is written or skipped and its report made.
  void Flush();
  // Writes what is waiting and ends the thread. Saves after it are written at once, on the
  // caller's thread.
  void Finish();

 private:
  using TCopies = std::vector<std::unique_ptr<const TDLInfo>>;
  struct TSnapshot {
    TSharedHistory History;
    std::vector<std::string> Folders;
    TOptions Options;
    // Copies that had dropped out when it was taken: only earlier snapshots read them, and
    // those are written (or skipped) before this one.
    TCopies Retired;
  };
  // A history record and the copy of it the last snapshot holds (none for a new one).
  using TCopy = TSeed::TEntry;
  // The named records of a Save, looked up once per record of the history.
  class TNamed;
  TSharedHistory Share(const THistory& history, TCopies& retired, const TNamed* named);
  // Brings the copies of the records [from, to) (newest first) up to date; returns how
  // many of them are named.
  std::size_t ShareRange(const THistory& history, std::size_t from, std::size_t to,
                         TCopies& retired, const TNamed* named);
  // The copies in the history's order; the `kept` oldest are known to be in it already.
  void Reorder(const THistory& history, TCopies& retired, std::size_t kept);
  void Write(const TSnapshot& snapshot);
  void Run();

  const std::string StoreFolder;
  const TReport Report;
  // The last snapshot's copies in its order from the bottom (the oldest record first), so
  // that a record added or moved to the top changes only the end. The owner thread's alone.
  std::vector<TCopy> Copies;
  // The history's mark when Copies were last brought into its order, and the last
  // snapshot's runs, made of Copies as they are (none when not known to be).
  THistory::TMark CopiesMark;
  TSharedHistory::TRuns LastRuns;
  // Copies retired and not yet handed over with a snapshot.
  TCopies Unsent;

  std::mutex Mutex;
  std::condition_variable Wake;
  std::condition_variable Idle;
  std::unique_ptr<TSnapshot> Pending;
  bool Writing = false;
  bool Stopping = false;
  bool Finished = false;
  std::thread Thread;  // last: started when everything above exists
};
