#pragma once
// What a load of the store file reads, over the two places its values come from: the
// general store's getters (TXMLStore) and the bounded loader, which keeps only these
// values while it reads. Store code only.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/DLInfo.h"
#include "store/History.h"
#include "engine/Options.h"
#include "store/StoreSchema.h"

namespace StoreRead {

using namespace StoreSchema;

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

// Asks the source for one stored value into a member, converted from its stored type.
template <class TSource, class T>
bool Read(TSource& src, TFieldId f, TPlace p, int32_t id, T& out) {
  using S = TStoredType<T>;
  if constexpr (!std::is_same_v<S, T>) {
    S v{};
    const bool found = Read(src, f, p, id, v);
    out = FromStored<T>(std::move(v));
    return found;
  } else if constexpr (std::is_same_v<T, bool>) {
    return src.Bool(f, p, id, out);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return src.Int(f, p, id, out);
  } else if constexpr (std::is_same_v<T, double>) {
    return src.Float(f, p, id, out);
  } else {
    return src.String(f, p, id, out);
  }
}

// One item of a list: every field of the place, then the source may let the item go.
template <TPlace P, class TSource, class R>
void ReadItem(TSource& src, int32_t index, R& record) {
  ForEachField<P>([&](const auto& field, TFieldId f) { Read(src, f, P, index, field.Of(record)); });
  src.Release(P, index);
}

// The getters' rules over a source of values. TSource provides, with the getters' results
// (true when a value exists, also of another kind; `value` the default unless the value
// has the asked kind), for `id` -1 (no id) or an item index:
//   bool Bool(TFieldId, TPlace, int32_t id, bool&), Int(..., int32_t&), Float(..., double&),
//   String(..., std::string&) (may move the value out: each is asked for once),
//   std::vector<int32_t> PresentIds(TPlace item place, int32_t count): sorted ids below
//   the count that hold a value of that place, and Release(TPlace, int32_t id) once an
//   item is read.
template <class TSource>
void ReadFrom(TSource& src, THistory& history, std::vector<std::string>& folders,
              TOptions& options) {
  // A setting the file lacks takes its default; one of another kind the getter's.
  ForEachField<plOptions>([&](const auto& field, TFieldId f) {
    if (!Read(src, f, plOptions, -1, field.Of(options)))
      field.Of(options) = field.Of(DefaultOptions());
  });

  history.clear();
  int32_t n = -1;
  src.Int(fCount, plHistory, -1, n);
  const std::vector<int32_t> items = src.PresentIds(plHistoryItem, n);
  history.reserve(items.size());
  ForEachIndex(items, n, [&](int32_t i) {
    auto item = std::make_unique<TDLInfo>();
    ReadItem<plHistoryItem>(src, i, *item);
    history.push_back(std::move(item));
  });

  folders.clear();
  int32_t m = -1;
  src.Int(fCount, plFolders, -1, m);
  const std::vector<int32_t> locations = src.PresentIds(plFolderItem, m);
  folders.reserve(locations.size());
  ForEachIndex(locations, m, [&](int32_t i) {
    std::string location;
    ReadItem<plFolderItem>(src, i, location);
    folders.push_back(std::move(location));
  });
}

}  // namespace StoreRead
