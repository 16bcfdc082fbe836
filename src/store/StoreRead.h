#pragma once
// What a load of the store file reads, written once for the two places its values come
// from: the general store's getters (TXMLStore) and the bounded loader, which keeps only
// these values while it reads. Store code only.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DLInfo.h"
#include "engine/Options.h"

namespace StoreRead {

// The values a load asks for, by their element names.
enum TField : uint8_t {
  fLimitHistory,
  fLimitHistoryCount,
  fOutputFormat,
  fExecutable,
  fCount,
  fAddress,
  fFolder,
  fFormat,
  fSite,
  fID,
  fState,
  fWatched,
  fFilename,
  fProgress,
  fCreated,
  fAdded,
  fStarted,
  fFileID,
  fLocation,
  fNone
};
inline constexpr const char* kFieldNames[fNone] = {"LimitHistory", "LimitHistoryCount",
                                                   "OutputFormat", "Executable",
                                                   "count",        "address",
                                                   "folder",       "format",
                                                   "site",         "ID",
                                                   "state",        "watched",
                                                   "filename",     "progress",
                                                   "created",      "added",
                                                   "started",      "fileid",
                                                   "location"};

// Where a value lives: the settings, a list's own values (its count), or one of its items.
enum TPlace : uint8_t { plOptions, plHistory, plHistoryItem, plFolders, plFolderItem };

// The field of that name a value at `place` can be, or fNone.
inline TField FieldOf(std::string_view name, TPlace place) {
  const auto is = [&](TField f) { return name == kFieldNames[f]; };
  switch (place) {
    case plOptions:
      for (TField f : {fLimitHistory, fLimitHistoryCount, fOutputFormat, fExecutable})
        if (is(f)) return f;
      return fNone;
    case plHistory:
    case plFolders:
      return is(fCount) ? fCount : fNone;
    case plHistoryItem:
      for (int f = fAddress; f <= fFileID; ++f)
        if (is(TField(f))) return TField(f);
      return fNone;
    case plFolderItem:
      return is(fLocation) ? fLocation : fNone;
  }
  return fNone;
}

// An item id as the loader asks for it: the decimal form of an index, nothing else.
inline bool ParseIndex(std::string_view id, int32_t& index) {
  if (id.empty() || id.size() > 10 || (id[0] == '0' && id.size() > 1)) return false;
  int64_t v = 0;
  for (const char c : id) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > INT32_MAX) return false;
  index = int32_t(v);
  return true;
}

// Indexes beyond the file's items that still become records, each an empty one, where the
// ids leave gaps: enough for a hand-deleted item, too few for a damaged id to matter.
inline constexpr int32_t kEmptyRecords = 1024;

// Calls f(i) for every index a list of `count` items reads: up to the highest id present
// (sorted, all below the count), with at most kEmptyRecords indexes that hold nothing. A
// count larger than the items thus loses nothing and creates no records by the million.
template <class F>
void ForEachIndex(const std::vector<int32_t>& present, int32_t count, F f) {
  if (count <= 0 || present.empty()) return;
  const int32_t n = std::min(count, present.back() + 1);
  int32_t empties = kEmptyRecords;
  std::size_t next = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (present[next] == i) {
      ++next;
      f(i);
    } else if (empties > 0) {
      --empties;
      f(i);
    } else {
      i = present[next] - 1;  // the rest of the gap holds nothing
    }
  }
}

// The getters' rules over a source of values. TSource provides, with the getters' results
// (true when a value exists, also of another kind; `value` the default unless the value
// has the asked kind), for `id` -1 (no id) or an item index:
//   bool Bool(TField, TPlace, int32_t id, bool&), Int(..., int32_t&), Float(..., double&),
//   String(..., std::string&) (may move the value out: each is asked for once),
//   std::vector<int32_t> PresentIds(TPlace item place, int32_t count): sorted ids below
//   the count that hold a value of that place, and Release(TPlace, int32_t id) once an
//   item is read.
template <class TSource>
void ReadFrom(TSource& src, THistory& history, std::vector<std::string>& folders,
              TOptions& options) {
  if (!src.Bool(fLimitHistory, plOptions, -1, options.LimitHistory)) options.LimitHistory = true;
  if (!src.Int(fLimitHistoryCount, plOptions, -1, options.LimitHistoryCount))
    options.LimitHistoryCount = 50;
  if (!src.String(fOutputFormat, plOptions, -1, options.OutputFormat))
    options.OutputFormat = kDefaultOutputFormat;
  if (!src.String(fExecutable, plOptions, -1, options.Executable))
    options.Executable = kDefaultExecutable;

  history.clear();
  int32_t n = -1;
  src.Int(fCount, plHistory, -1, n);
  const std::vector<int32_t> items = src.PresentIds(plHistoryItem, n);
  history.reserve(items.size());
  ForEachIndex(items, n, [&](int32_t i) {
    auto item = std::make_unique<TDLInfo>();
    src.String(fAddress, plHistoryItem, i, item->Address);
    src.String(fFolder, plHistoryItem, i, item->Folder);
    src.String(fFormat, plHistoryItem, i, item->Format);
    src.String(fSite, plHistoryItem, i, item->Site);
    src.String(fID, plHistoryItem, i, item->ID);
    int32_t state = 0;
    src.Int(fState, plHistoryItem, i, state);
    item->State = TDLState(std::clamp<int32_t>(state, dlsNone, dlsFailed));
    src.Bool(fWatched, plHistoryItem, i, item->Watched);
    src.String(fFilename, plHistoryItem, i, item->Filename);
    src.Float(fProgress, plHistoryItem, i, item->Progress);
    src.Float(fCreated, plHistoryItem, i, item->Created);
    src.Float(fAdded, plHistoryItem, i, item->Added);
    src.Float(fStarted, plHistoryItem, i, item->Started);
    src.String(fFileID, plHistoryItem, i, item->FileID);
    src.Release(plHistoryItem, i);
    history.push_back(std::move(item));
  });

  folders.clear();
  int32_t m = -1;
  src.Int(fCount, plFolders, -1, m);
  const std::vector<int32_t> locations = src.PresentIds(plFolderItem, m);
  folders.reserve(locations.size());
  ForEachIndex(locations, m, [&](int32_t i) {
    std::string location;
    src.String(fLocation, plFolderItem, i, location);
    src.Release(plFolderItem, i);
    folders.push_back(std::move(location));
  });
}

}  // namespace StoreRead
