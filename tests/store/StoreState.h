#pragma once
// What the store file holds, and a comparison that names the first difference; shared by
// the store tests and the store fuzzers.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/DLInfo.h"
#include "store/History.h"
#include "engine/Options.h"
#include "store/StoreSchema.h"
#include "util/TextUtil.h"
#ifdef _WIN32
#include "platform/Platform.h"
#endif

struct TStoreState {
  THistory History;
  std::vector<std::string> Folders;
  TOptions Options;
};

inline bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The first field of a record at place P that differs, as "name: a vs b"; empty when none.
template <StoreSchema::TPlace P, class R>
std::string RecordDifference(const R& a, const R& b) {
  std::string diff;
  StoreSchema::AllFields<P>([&](const auto& field, StoreSchema::TFieldId) {
    const auto& x = field.Of(a);
    const auto& y = field.Of(b);
    using T = std::remove_cvref_t<decltype(x)>;
    if constexpr (std::is_same_v<T, std::string>) {
      if (x == y) return true;
      diff = std::string(field.Name) + ": \"" + x + "\" vs \"" + y + "\"";
    } else if constexpr (std::is_same_v<T, double>) {
      if (SameBits(x, y)) return true;
      diff = std::string(field.Name) + ": " + std::to_string(x) + " vs " + std::to_string(y);
    } else {
      if (x == y) return true;
      diff = std::string(field.Name) + ": " + std::to_string(int64_t(x)) + " vs " +
             std::to_string(int64_t(y));
    }
    return false;
  });
  return diff;
}

// The texts of a state as a load on this system reads them back. On Windows a text that
// is no valid UTF-8 was written in the ANSI code page and is read in it; elsewhere the
// bytes come back as they are.
inline TStoreState ReadBackHere(const TStoreState& s) {
  TStoreState r;
  r.Options = s.Options;
  r.Folders = s.Folders;
  for (const auto& item : s.History) r.History.push_back(std::make_unique<TDLInfo>(*item));
#ifdef _WIN32
  auto read = [](std::string& text) {
    if (!Text::IsUtf8(text)) text = Platform::FromCodePage(text, 0);
  };
  auto readAll = [&](auto& record, auto place) {
    StoreSchema::ForEachField<decltype(place)::value>([&](const auto& field, StoreSchema::TFieldId) {
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field.Of(record))>, std::string>)
        read(field.Of(record));
    });
  };
  readAll(r.Options, std::integral_constant<StoreSchema::TPlace, StoreSchema::plOptions>{});
  for (auto& f : r.Folders) read(f);
  for (auto& item : r.History)
    readAll(*item, std::integral_constant<StoreSchema::TPlace, StoreSchema::plHistoryItem>{});
#endif
  return r;
}

// Empty when both hold the same, floats bit for bit; otherwise the first difference.
// Kind is not stored, so it is not compared. Each side is taken as it reads back here.
inline std::string StateDifference(const TStoreState& x, const TStoreState& y) {
#ifdef _WIN32
  const TStoreState a = ReadBackHere(x), b = ReadBackHere(y);
#else
  const TStoreState& a = x;
  const TStoreState& b = y;
#endif
  if (std::string d = RecordDifference<StoreSchema::plOptions>(a.Options, b.Options); !d.empty())
    return "options " + d;
  if (a.Folders != b.Folders) return "folders";
  if (a.History.size() != b.History.size())
    return "history size " + std::to_string(a.History.size()) + " vs " +
           std::to_string(b.History.size());
  for (std::size_t i = 0; i < a.History.size(); ++i) {
    const std::string d =
        RecordDifference<StoreSchema::plHistoryItem>(*a.History[i], *b.History[i]);
    if (!d.empty()) return "item " + std::to_string(i) + " " + d;
  }
  return {};
}
