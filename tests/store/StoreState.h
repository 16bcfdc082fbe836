#pragma once
// What the store file holds, and a comparison that names the first difference; shared by
// the store tests and the store fuzzers.

#include <cstring>
#include <string>
#include <vector>

#include "engine/DLInfo.h"
#include "engine/Options.h"

struct TStoreState {
  THistory History;
  std::vector<std::string> Folders;
  TOptions Options;
};

inline bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Empty when both hold the same, floats bit for bit; otherwise the first difference.
// Kind is not stored, so it is not compared.
inline std::string StateDifference(const TStoreState& a, const TStoreState& b) {
  if (!(a.Options == b.Options)) return "options";
  if (a.Folders != b.Folders) return "folders";
  if (a.History.size() != b.History.size())
    return "history size " + std::to_string(a.History.size()) + " vs " +
           std::to_string(b.History.size());
  for (std::size_t i = 0; i < a.History.size(); ++i) {
    const TDLInfo& x = *a.History[i];
    const TDLInfo& y = *b.History[i];
    const auto text = [i](const char* field, const std::string& p, const std::string& q) {
      return "item " + std::to_string(i) + " " + field + ": \"" + p + "\" vs \"" + q + "\"";
    };
    const auto number = [i](const char* field, double p, double q) {
      return "item " + std::to_string(i) + " " + field + ": " + std::to_string(p) + " vs " +
             std::to_string(q);
    };
    if (x.Address != y.Address) return text("Address", x.Address, y.Address);
    if (x.Folder != y.Folder) return text("Folder", x.Folder, y.Folder);
    if (x.Format != y.Format) return text("Format", x.Format, y.Format);
    if (x.Site != y.Site) return text("Site", x.Site, y.Site);
    if (x.ID != y.ID) return text("ID", x.ID, y.ID);
    if (x.Filename != y.Filename) return text("Filename", x.Filename, y.Filename);
    if (x.State != y.State) return number("State", x.State, y.State);
    if (x.Watched != y.Watched) return number("Watched", x.Watched, y.Watched);
    if (!SameBits(x.Progress, y.Progress)) return number("Progress", x.Progress, y.Progress);
    if (!SameBits(x.Created, y.Created)) return number("Created", x.Created, y.Created);
    if (!SameBits(x.Added, y.Added)) return number("Added", x.Added, y.Added);
    if (!SameBits(x.Started, y.Started)) return number("Started", x.Started, y.Started);
    if (x.FileID != y.FileID) return text("FileID", x.FileID, y.FileID);
  }
  return {};
}
