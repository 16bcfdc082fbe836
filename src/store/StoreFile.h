#pragma once
// The store file "morva_store.xml": everything the program remembers between runs
// (settings, history, folder list). GUI thread only.
//
// Errors: a missing folder or file means nothing was stored yet and is not an error.
// A file that exists but cannot be read, or cannot be written, throws EStoreError
// carrying the system's message; the caller shows it. A failed save leaves the
// previous file exactly as it was.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/DLInfo.h"
#include "store/History.h"
#include "engine/Options.h"

inline constexpr const char* kStoreFileName = "morva_store.xml";

// The records of a snapshot a save writes from (see StoreWriter.h), newest first: copies
// that stay unchanged, and alive, until the snapshot is written. They are held in runs of
// kRun records counted from the oldest, so that a snapshot shares with the one before it
// every run in which nothing changed (a job changes the top of a long history).
class TSharedHistory {
 public:
  static constexpr std::size_t kRun = 4096;
  using TRun = std::vector<const TDLInfo*>;  // oldest first
  using TRuns = std::vector<std::shared_ptr<const TRun>>;

  TSharedHistory() = default;
  // `records` newest first.
  explicit TSharedHistory(const std::vector<const TDLInfo*>& records);
  // Every run but the last holds kRun records; `count` in all.
  TSharedHistory(TRuns runs, std::size_t count) : Runs(std::move(runs)), Count(count) {}

  std::size_t size() const { return Count; }
  bool empty() const { return Count == 0; }
  const TDLInfo* operator[](std::size_t i) const {
    const std::size_t b = Count - 1 - i;
    return (*Runs[b / kRun])[b % kRun];
  }
  const TRuns& Shared() const { return Runs; }

  class const_iterator {
   public:
    const_iterator(const TSharedHistory* list, std::size_t at) : List(list), At(at) {}
    const TDLInfo* operator*() const { return (*List)[At]; }
    const_iterator& operator++() {
      ++At;
      return *this;
    }
    bool operator!=(const const_iterator& other) const { return At != other.At; }
    bool operator==(const const_iterator& other) const { return At == other.At; }

   private:
    const TSharedHistory* List;
    std::size_t At;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, Count}; }

 private:
  TRuns Runs;
  std::size_t Count = 0;
};
// A larger store file is not read (and so never saved over): it holds some millions of
// entries more than any real history, and reading it would take that much memory again.
inline constexpr uint64_t kStoreSizeLimit = uint64_t(2) << 30;

class EStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a load found besides the values.
struct TStoreLoad {
  bool Exists = false;   // there was a file
  bool Damaged = false;  // it was read with damage: broken structure, or no end tag
};

// Reads the store in storeFolder (ending with the delimiter). When the folder does not
// exist nothing changes; otherwise the settings keys present replace `options` (a key the
// file lacks takes its default, a key of another kind the getter's default), and history
// and folders are replaced by what the file holds (empty when no file). Only a regular
// file of at most kStoreSizeLimit bytes is read, with memory a small multiple of its size.
// When it throws (EStoreError only, also for a lack of memory), none of the three
// arguments has changed.
TStoreLoad LoadStore(const std::string& storeFolder, THistory& history,
                     std::vector<std::string>& folders, TOptions& options);

// Writes the whole state, creating the folder (and its parents) when missing. When the
// folder cannot be created nothing is written and nothing is reported.
void SaveStore(const std::string& storeFolder, const THistory& history,
               const std::vector<std::string>& folders, const TOptions& options);
// The same for a snapshot of the history (see StoreWriter.h); the bytes are the same.
void SaveStoreSnapshot(const std::string& storeFolder, const TSharedHistory& history,
                       const std::vector<std::string>& folders, const TOptions& options);

// What LoadStoreHead found.
enum TStoreHead {
  shRead,   // the head was read
  shSmall,  // no store, or one no larger than the head: best read at once
  shLarge   // a larger file (or not a regular one) whose head gave no whole record
};

// Reads no more than the first `headBytes` of the store: the settings and the newest
// records that lie wholly inside them, to be shown while the whole store is read. Unless
// shRead, nothing has changed. Never throws.
TStoreHead LoadStoreHead(const std::string& storeFolder, std::size_t headBytes,
                         THistory& history, TOptions& options);
