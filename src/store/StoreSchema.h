#pragma once
// What the store file holds, written down once: the settings, the fields of a history
// record and of a folder entry, each as its element name and the member that holds it.
// Everything that writes or reads the file walks these tables: the general way
// (FillStore, ReadStore), the direct writer and reader (StoreText, ParseStoreText), the
// bounded loader, and the tests' comparison and state generator. A new stored value is a
// member of its record and one line here, marked kLater when stores without it exist
// (a member of a new enum type also needs its TStored rule).
//
// A field's kind in the file follows from its member's type: bool and int32_t are
// integers (kind 1; a bool reads true above 0), double a float (2), std::string a string
// (3), and TDLState and TJobKind integers read back limited to the known values. The file
// holds the fields in table order. Store code and its tests only.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/DLInfo.h"
#include "engine/Options.h"
#include "store/xmlStore.h"

namespace StoreSchema {

// ---- how a member's type is stored -----------------------------------------------------

// The type the store's setters and getters take for T, and the way there and back.
template <class T>
struct TStored {
  using Type = T;
  static const T& Put(const T& v) { return v; }
};
template <>
struct TStored<TDLState> {
  using Type = int32_t;
  static int32_t Put(TDLState s) { return int32_t(s); }
  // A state beyond the known ones (edited by hand, or written by a later version) is
  // limited (engine/DLInfo.h), never to Queued.
  static TDLState Take(int32_t v) { return StoredState(v); }
};

// Kinds a later version may add read as a download, as in a store without the field.
template <>
struct TStored<TJobKind> {
  using Type = int32_t;
  static int32_t Put(TJobKind k) { return int32_t(k); }
  static TJobKind Take(int32_t v) {
    return v > int32_t(TJobKind::Media) && v <= int32_t(TJobKind::Listing) ? TJobKind(v)
                                                                           : TJobKind::Media;
  }
};

template <class T>
using TStoredType = typename TStored<T>::Type;

// The member's value from its stored value.
template <class T>
T FromStored(TStoredType<T>&& v) {
  if constexpr (std::is_same_v<TStoredType<T>, T>)
    return std::move(v);
  else
    return TStored<T>::Take(v);
}

// The value kind written in the "type" attribute.
template <class T>
constexpr int32_t KindOf() {
  using S = TStoredType<T>;
  if constexpr (std::is_same_v<S, std::string>) {
    return vkString;
  } else if constexpr (std::is_same_v<S, double>) {
    return vkFloat;
  } else {
    static_assert(std::is_same_v<S, bool> || std::is_same_v<S, int32_t>, "no stored kind");
    return vkInt;
  }
}

// What the getters give for a key that is missing or holds another kind.
template <class T>
T Absent() {
  if constexpr (std::is_same_v<TStoredType<T>, int32_t>)
    return FromStored<T>(-1);
  else
    return FromStored<T>(TStoredType<T>{});
}

// ---- fields ---------------------------------------------------------------------------

template <class R, class T>
struct TField {
  using TRecord = R;
  using TValue = T;
  std::string_view Name;
  T R::*Member;
  // Stores were written before the field existed: the direct reader takes items that
  // lack it (the general reader never needs the field to be there).
  bool Later;
  T& Of(R& r) const { return r.*Member; }
  const T& Of(const R& r) const { return r.*Member; }
};

template <class R, class T>
constexpr TField<R, T> Field(std::string_view name, T R::*member, bool later = false) {
  return {name, member, later};
}

// A record that is a single value: a folder list entry.
template <class T>
struct TWhole {
  using TRecord = T;
  using TValue = T;
  std::string_view Name;
  bool Later = false;
  T& Of(T& r) const { return r; }
  const T& Of(const T& r) const { return r; }
};

inline constexpr bool kLater = true;

// clang-format off
inline constexpr auto kOptionFields = std::make_tuple(
    Field("LimitHistory",      &TOptions::LimitHistory),
    Field("LimitHistoryCount", &TOptions::LimitHistoryCount),
    Field("OutputFormat",      &TOptions::OutputFormat),
    Field("Executable",        &TOptions::Executable),
    Field("CookiesBrowser",    &TOptions::CookiesBrowser, kLater),
    Field("CookiesFile",       &TOptions::CookiesFile,    kLater),
    Field("SpeedLimit",        &TOptions::SpeedLimit,     kLater),
    Field("EmbedSubtitles",    &TOptions::EmbedSubtitles, kLater),
    Field("EmbedThumbnail",    &TOptions::EmbedThumbnail, kLater),
    Field("EmbedMetadata",     &TOptions::EmbedMetadata,  kLater),
    Field("EmbedChapters",     &TOptions::EmbedChapters,  kLater),
    Field("RemoveSponsors",    &TOptions::RemoveSponsors, kLater),
    Field("ExtraArguments",    &TOptions::ExtraArguments, kLater),
    Field("DailyToolCheck",    &TOptions::DailyToolCheck, kLater),
    Field("LastToolCheck",     &TOptions::LastToolCheck,  kLater),
    Field("DownloadsAtOnce",   &TOptions::DownloadsAtOnce, kLater));

inline constexpr auto kItemFields = std::make_tuple(
    Field("address",  &TDLInfo::Address),
    Field("folder",   &TDLInfo::Folder),
    Field("format",   &TDLInfo::Format),
    Field("site",     &TDLInfo::Site),
    Field("ID",       &TDLInfo::ID),
    Field("state",    &TDLInfo::State),
    Field("watched",  &TDLInfo::Watched),
    Field("filename", &TDLInfo::Filename),
    Field("progress", &TDLInfo::Progress),
    Field("created",  &TDLInfo::Created),
    Field("added",    &TDLInfo::Added),
    Field("started",  &TDLInfo::Started, kLater),
    Field("fileid",   &TDLInfo::FileID,  kLater),
    Field("subtitles", &TDLInfo::Subtitles, kLater),
    Field("jobkind",  &TDLInfo::QueuedKind, kLater),
    Field("keptstate", &TDLInfo::KeptState, kLater));

inline constexpr auto kFolderFields = std::make_tuple(
    TWhole<std::string>{"location"});
// clang-format on

// ---- the file's layout ----------------------------------------------------------------

inline constexpr std::string_view kRootName = "store";
inline constexpr std::string_view kOptionsName = "options";
inline constexpr std::string_view kHistoryName = "history";
inline constexpr std::string_view kFoldersName = "folders";
inline constexpr std::string_view kItemsName = "items";
inline constexpr std::string_view kItemName = "item";
inline constexpr std::string_view kCountName = "count";

// Where a value lives: the settings, a list's own value (its count), or one of its items.
enum TPlace : uint8_t { plOptions, plHistory, plHistoryItem, plFolders, plFolderItem };

// The path of a place's values below the root element; an item's values carry its index
// as the id of their container.
struct TPathNames {
  std::array<std::string_view, 3> Names;
  std::size_t Length;
};
inline constexpr TPathNames kPaths[] = {{{kOptionsName}, 1},
                                        {{kHistoryName, kItemsName}, 2},
                                        {{kHistoryName, kItemsName, kItemName}, 3},
                                        {{kFoldersName, kItemsName}, 2},
                                        {{kFoldersName, kItemsName, kItemName}, 3}};

constexpr std::size_t PathLength(TPlace p) {
  return kPaths[p].Length;
}

inline const TStringArr& PathOf(TPlace p) {
  static const auto paths = [] {
    std::array<TStringArr, std::size(kPaths)> all;
    for (std::size_t k = 0; k < all.size(); ++k)
      for (std::size_t e = 0; e < kPaths[k].Length; ++e) all[k].emplace_back(kPaths[k].Names[e]);
    return all;
  }();
  return paths[p];
}

// ---- field ids: every field of every place numbered, for readers that keep values --

using TFieldId = uint8_t;

inline constexpr std::size_t kOptionCount = std::tuple_size_v<decltype(kOptionFields)>;
inline constexpr std::size_t kItemCount = std::tuple_size_v<decltype(kItemFields)>;
inline constexpr std::size_t kFolderCount = std::tuple_size_v<decltype(kFolderFields)>;

inline constexpr TFieldId fFirstOption = 0;
inline constexpr TFieldId fCount = TFieldId(fFirstOption + kOptionCount);
inline constexpr TFieldId fFirstItem = TFieldId(fCount + 1);
inline constexpr TFieldId fFirstFolder = TFieldId(fFirstItem + kItemCount);
inline constexpr TFieldId fNone = TFieldId(fFirstFolder + kFolderCount);

// The fields of the places that hold records, and the id of the first.
template <TPlace P>
struct TRecordPlace;
template <>
struct TRecordPlace<plOptions> {
  static constexpr const auto& Fields = kOptionFields;
  static constexpr TFieldId First = fFirstOption;
};
template <>
struct TRecordPlace<plHistoryItem> {
  static constexpr const auto& Fields = kItemFields;
  static constexpr TFieldId First = fFirstItem;
};
template <>
struct TRecordPlace<plFolderItem> {
  static constexpr const auto& Fields = kFolderFields;
  static constexpr TFieldId First = fFirstFolder;
};

// Calls f(field, id) for each field of place P in table order while it returns true;
// true when every call did.
template <TPlace P, class F>
constexpr bool AllFields(F&& f) {
  using TPlaceOf = TRecordPlace<P>;
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(TPlaceOf::Fields)>>;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (f(std::get<I>(TPlaceOf::Fields), TFieldId(TPlaceOf::First + I)) && ...);
  }
  (std::make_index_sequence<n>{});
}

template <TPlace P, class F>
constexpr void ForEachField(F&& f) {
  AllFields<P>([&](const auto& field, TFieldId id) {
    f(field, id);
    return true;
  });
}

// Element names by field id.
inline constexpr std::array<std::string_view, fNone> kFieldNames = [] {
  std::array<std::string_view, fNone> names{};
  const auto put = [&](const auto& field, TFieldId id) {
    names[id] = field.Name;
    return true;
  };
  AllFields<plOptions>(put);
  names[fCount] = kCountName;
  AllFields<plHistoryItem>(put);
  AllFields<plFolderItem>(put);
  return names;
}();

// The field among [First, End) with that name, or fNone. The bounds are constants, so
// that the loop unrolls and each name is compared as a constant.
template <TFieldId First, TFieldId End>
TFieldId FieldAmong(std::string_view name) {
  for (TFieldId f = First; f < End; ++f)
    if (name == kFieldNames[f]) return f;
  return fNone;
}

// The field of that name a value at `place` can be, or fNone.
inline TFieldId FieldOf(std::string_view name, TPlace place) {
  switch (place) {
    case plOptions:
      return FieldAmong<fFirstOption, fCount>(name);
    case plHistory:
    case plFolders:
      return FieldAmong<fCount, fFirstItem>(name);
    case plHistoryItem:
      return FieldAmong<fFirstItem, fFirstFolder>(name);
    case plFolderItem:
      return FieldAmong<fFirstFolder, fNone>(name);
  }
  return fNone;
}

// The settings a key the file lacks takes.
inline const TOptions& DefaultOptions() {
  static const TOptions defaults = [] {
    TOptions o;
    o.SetDefaults();
    return o;
  }();
  return defaults;
}

}  // namespace StoreSchema
