// The checks that tie a record to the file its job wrote.

#include "core/JobFiles.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "platform/Platform.h"
#include "util/TextUtil.h"

bool IsSafeDestination(std::string_view path) {
  for (const char c : path) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return false;
  }
  if (Text::HoldsHiddenControl(path)) return false;
  // A ".." between separators (or at either end), with both separators the tool may use.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find_first_of("/\\", start);
    const std::string_view part =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

namespace {

constexpr double kSecondsPerDay = 86400.0;

// The file at `path` (the record's Folder + Filename, maybe + ".part") is a plain file
// reached without a symbolic link below the record's folder. The folder itself is the
// user's choice and may well be a link.
bool ReachedDirectly(const TDLInfo& item, const std::string& path, Platform::TFileFacts& facts) {
  if (!Platform::GetFileFacts(path, facts) || !facts.Regular) return false;
  if (path.compare(0, item.Folder.size(), item.Folder) != 0) return false;
  const std::string delims{Platform::PathDelim, '/'};
  Platform::TFileFacts step;
  for (std::size_t at = path.find_first_of(delims, item.Folder.size()); at != std::string::npos;
       at = path.find_first_of(delims, at + 1)) {
    if (Platform::GetFileFacts(path.substr(0, at), step) && step.Link) return false;
  }
  return true;
}

bool InStoreFolder(const std::string& path, const std::string& storeFolder) {
  // Morva's own store is rewritten all through a job; it is never a download.
  return !storeFolder.empty() && path.compare(0, storeFolder.size(), storeFolder) == 0;
}

}  // namespace

bool JobFilePath(const TDLInfo& item, const TFileRules& rules, const TJobFiles* running,
                 std::string& path, bool& foreign) {
  foreign = false;
  if (!ItemFilePath(item, path)) return false;
  Platform::TFileFacts facts;
  bool mine = !InStoreFolder(path, rules.StoreFolder) && ReachedDirectly(item, path, facts);
  if (mine) {
    if (item.FileID == kNoJobFile) {
      mine = false;
    } else if (!item.FileID.empty()) {
      mine = facts.Identity == item.FileID;
    } else {
      // Not judged at a job's end: the file must have been written since the record's
      // last job began (since it was added, for a record older than that fact).
      const double since = item.Started > 0 ? item.Started : item.Added;
      mine = facts.Changed >= since - rules.ClockSlack / kSecondsPerDay;
      // While the job still runs, what was found when the tool named it counts as well.
      if (mine && running && running->FoundWhenNamed(facts.Identity)) mine = false;
    }
  }
  if (!mine) {
    foreign = true;
    path.clear();
  }
  return mine;
}

void TJobFiles::Begin(double startedAt) {
  RunStartedAt = startedAt;
  EarlierJobFiles.clear();
  FoundBeforeNaming.clear();
}

void TJobFiles::NoteNamed(const TDLInfo& item, double clockSlack) {
  // The tool names a file before it writes it. A file that is there already and came
  // into being before the job belongs to someone else, however often it changes while
  // the job runs (a shell's history, a log), unless an earlier job wrote it ("has already
  // been downloaded"). One the job itself made may be named again. Where the file system
  // keeps no birth time, a file counts as someone else's when it looks older than the job.
  Platform::TFileFacts facts;
  if (!Platform::GetFileFacts(item.Folder + item.Filename, facts)) return;
  const double before = RunStartedAt - clockSlack / kSecondsPerDay;
  if ((facts.Born != 0 ? facts.Born : facts.Changed) < before)
    FoundBeforeNaming.insert(facts.Identity);
}

void TJobFiles::NoteStart(TDLInfo& item) {
  // The file of an earlier job stays acceptable to this one ("has already been
  // downloaded"), but the record holds no verdict until this job's end.
  if (!item.FileID.empty() && item.FileID != kNoJobFile) EarlierJobFiles.insert(item.FileID);
  item.FileID.clear();
  item.Started = Platform::NowOle();
}

void TJobFiles::Confirm(THistory& history, const std::function<bool(const TDLInfo*)>& decided,
                        const TFileRules& rules) const {
  // Every record this job made current and wrote to: the current one and a playlist's
  // entries.
  std::unordered_set<std::string> known;
  bool knownFilled = false;
  for (const auto& record : history) {
    TDLInfo& item = *record;
    if (!decided(&item)) continue;
    std::string path;
    Platform::TFileFacts facts;
    if (!ItemFilePath(item, path) || InStoreFolder(path, rules.StoreFolder) ||
        !ReachedDirectly(item, path, facts)) {
      item.FileID = std::string(kNoJobFile);
      continue;
    }
    const double since = std::max(item.Started, RunStartedAt);
    bool mine = facts.Changed >= since - rules.ClockSlack / kSecondsPerDay &&
                !FoundBeforeNaming.count(facts.Identity);
    if (!mine && EarlierJobFiles.count(facts.Identity)) mine = true;
    if (!mine) {
      // A file confirmed for another record, for example one the tool found already
      // downloaded by an earlier job under another entry.
      if (!knownFilled) {
        for (const auto& other : history)
          if (other.get() != &item && !other->FileID.empty()) known.insert(other->FileID);
        knownFilled = true;
      }
      mine = known.count(facts.Identity) != 0;
    }
    item.FileID = mine ? facts.Identity : std::string(kNoJobFile);
  }
}
