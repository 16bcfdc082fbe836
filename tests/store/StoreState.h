#pragma once
// What the store file holds, and a comparison that names the first difference; shared by
// the store tests and the store fuzzers.

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/DLInfo.h"
#include "engine/Options.h"
#include "store/StoreSchema.h"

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

// Empty when both hold the same, floats bit for bit; otherwise the first difference.
// Kind is not stored, so it is not compared.
inline std::string StateDifference(const TStoreState& a, const TStoreState& b) {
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
