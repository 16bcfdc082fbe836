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

// The file at `path` (the record's Folder + Filename, maybe + ".part", or a subtitles
// file in its job's folder) is a plain file reached without a symbolic link below
// `folder`. The folder itself is the user's choice and may well be a link.
bool ReachedBelow(const std::string& folder, const std::string& path, Platform::TFileFacts& facts) {
  if (folder.empty() || !Platform::GetFileFacts(path, facts) || !facts.Regular) return false;
  if (path.compare(0, folder.size(), folder) != 0) return false;
  const std::string delims{Platform::PathDelim, '/'};
  Platform::TFileFacts step;
  for (std::size_t at = path.find_first_of(delims, folder.size()); at != std::string::npos;
       at = path.find_first_of(delims, at + 1)) {
    if (Platform::GetFileFacts(path.substr(0, at), step) && step.Link) return false;
  }
  return true;
}

bool ReachedDirectly(const TDLInfo& item, const std::string& path, Platform::TFileFacts& facts) {
  return ReachedBelow(item.Folder, path, facts);
}

bool InStoreFolder(const std::string& path, const std::string& storeFolder) {
  // Morva's own store is rewritten all through a job; it is never a download.
  return !storeFolder.empty() && path.compare(0, storeFolder.size(), storeFolder) == 0;
}

bool Pending(const TDLInfo& item) {
  return item.FileID.compare(0, kPendingFileID.size(), kPendingFileID) == 0;
}

// Not judged by a job's end: no verdict yet, or only what a running job found.
bool Unjudged(const TDLInfo& item) {
  return item.FileID.empty() || Pending(item);
}

// Whether a pending FileID holds `mark` (' -' or ' +') followed by `identity`.
bool PendingHolds(const TDLInfo& item, char mark, const std::string& identity) {
  if (!Pending(item) || identity.empty()) return false;
  const std::string token = std::string(" ") + mark + identity;
  for (std::size_t at = item.FileID.find(token); at != std::string::npos;
       at = item.FileID.find(token, at + 1)) {
    const std::size_t end = at + token.size();
    if (end == item.FileID.size() || item.FileID[end] == ' ') return true;
  }
  return false;
}

void AddPending(TDLInfo& item, char mark, const std::string& identity) {
  if (identity.empty() || PendingHolds(item, mark, identity)) return;
  if (!Pending(item)) item.FileID = std::string(kPendingFileID);
  item.FileID += std::string(" ") + mark + identity;
}

// The file came into being, and was last written, since `since` (an OLE date).
bool WrittenSince(const Platform::TFileFacts& facts, double since, const TFileRules& rules) {
  if (facts.Changed < since - rules.ClockSlack / kSecondsPerDay) return false;
  return facts.Born == 0 || facts.Born >= since - rules.BirthSlack / kSecondsPerDay;
}

// A record's subtitles are kept as "IDENTITY|PATH|IDENTITY|PATH...", with '%' and '|'
// written as "%25" and "%7C" so that no name can split an entry.
void PutEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c == '%')
      out += "%25";
    else if (c == '|')
      out += "%7C";
    else
      out += c;
  }
}

std::string Unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && text.substr(i + 1, 2) == "25") {
      out += '%';
      i += 2;
    } else if (text[i] == '%' && text.substr(i + 1, 2) == "7C") {
      out += '|';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::vector<TSubtitleFile> SubtitleFilesOf(const TDLInfo& item) {
  std::vector<TSubtitleFile> files;
  const std::string_view text(item.Subtitles);
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('|', start), text.size());
    parts.push_back(Unescaped(text.substr(start, end - start)));
    start = end + 1;
  }
  // A damaged value with an odd part or an empty one names nothing for that entry.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
    if (!parts[i].empty() && !parts[i + 1].empty()) files.push_back({parts[i + 1], parts[i]});
  return files;
}

void SetSubtitleFiles(TDLInfo& item, const std::vector<TSubtitleFile>& files) {
  item.Subtitles.clear();
  for (const TSubtitleFile& file : files) {
    if (!item.Subtitles.empty()) item.Subtitles += '|';
    PutEscaped(item.Subtitles, file.Identity);
    item.Subtitles += '|';
    PutEscaped(item.Subtitles, file.Path);
  }
}

std::vector<TSubtitleFile> JobSubtitleFiles(const TDLInfo& item, const TFileRules& rules) {
  std::vector<TSubtitleFile> files;
  for (TSubtitleFile& file : SubtitleFilesOf(item)) {
    // The identity was the job's file at its end; the same name now may be any file.
    Platform::TFileFacts facts;
    if (IsSafeDestination(file.Path) && !InStoreFolder(file.Path, rules.StoreFolder) &&
        Platform::GetFileFacts(file.Path, facts) && facts.Regular && !facts.Link &&
        facts.Identity == file.Identity)
      files.push_back(std::move(file));
  }
  return files;
}

bool JobFilePath(const TDLInfo& item, const TFileRules& rules, const TJobFiles* running,
                 std::string& path, bool& foreign) {
  foreign = false;
  if (!ItemFilePath(item, path)) return false;
  Platform::TFileFacts facts;
  bool mine = !InStoreFolder(path, rules.StoreFolder) && ReachedDirectly(item, path, facts);
  if (mine) {
    if (item.FileID == kNoJobFile) {
      mine = false;
    } else if (!Unjudged(item)) {
      mine = facts.Identity == item.FileID;
    } else if (PendingHolds(item, '+', facts.Identity)) {
      mine = true;  // an earlier job's file, found again by the job that runs now
    } else {
      // Not judged at a job's end: the file must have been written since the record's
      // last job began (since it was added, for a record older than that fact), and must
      // not be one that was there when the tool named it.
      const double since = item.Started > 0 ? item.Started : item.Added;
      mine = WrittenSince(facts, since, rules) && !PendingHolds(item, '-', facts.Identity);
      if (mine && running && running->FoundWhenNamed(facts.Identity)) mine = false;
    }
  }
  if (!mine) {
    foreign = true;
    path.clear();
  }
  return mine;
}

int JudgeUnended(THistory& history, const TFileRules& rules) {
  int judged = 0;
  for (const auto& record : history) {
    TDLInfo& item = *record;
    // A record never started by a job of this kind of Morva keeps the older rule.
    if (!Unjudged(item) || item.Started <= 0) continue;
    std::string path;
    Platform::TFileFacts facts;
    std::string verdict(kNoJobFile);
    if (ItemFilePath(item, path) && !InStoreFolder(path, rules.StoreFolder) &&
        ReachedDirectly(item, path, facts)) {
      if (PendingHolds(item, '+', facts.Identity) ||
          (WrittenSince(facts, item.Started, rules) && !PendingHolds(item, '-', facts.Identity)))
        verdict = facts.Identity;
    }
    item.FileID = verdict;
    ++judged;
  }
  return judged;
}

void TJobFiles::Begin(double startedAt) {
  RunStartedAt = startedAt;
  EarlierJobFiles.clear();
  FoundBeforeNaming.clear();
}

bool TJobFiles::NoteNamed(TDLInfo& item, const TFileRules& rules) {
  // The tool names a file before it writes it. A file that is there already and came
  // into being before the job belongs to someone else, however often it changes while
  // the job runs (a shell's history, a log), unless an earlier job wrote it ("has already
  // been downloaded"). One the job itself made may be named again. Where the file system
  // keeps no birth time, a file counts as someone else's when it looks older than the job.
  // Kept in the record too, for a start after a crash to judge by.
  Platform::TFileFacts facts;
  if (!Platform::GetFileFacts(item.Folder + item.Filename, facts) || facts.Identity.empty())
    return false;
  const double since = std::max(item.Started, RunStartedAt);
  const bool before = facts.Born != 0
                          ? facts.Born < since - rules.BirthSlack / kSecondsPerDay
                          : facts.Changed < since - rules.ClockSlack / kSecondsPerDay;
  if (!before) return false;
  FoundBeforeNaming.insert(facts.Identity);
  if (EarlierJobFiles.count(facts.Identity) || PendingHolds(item, '-', facts.Identity))
    return false;
  AddPending(item, '-', facts.Identity);
  return true;
}

void TJobFiles::NoteSubtitleNamed(const std::string& path, const TFileRules& rules) {
  Platform::TFileFacts facts;
  if (!Platform::GetFileFacts(path, facts) || facts.Identity.empty()) return;
  const bool before = facts.Born != 0
                          ? facts.Born < RunStartedAt - rules.BirthSlack / kSecondsPerDay
                          : facts.Changed < RunStartedAt - rules.ClockSlack / kSecondsPerDay;
  if (before) FoundBeforeNaming.insert(facts.Identity);
}

void TJobFiles::ConfirmSubtitles(TDLInfo& item, const std::string& folder,
                                 const std::vector<std::string>& written,
                                 const TFileRules& rules) const {
  std::vector<TSubtitleFile> kept;
  const auto holds = [&kept](const std::string& path) {
    return std::any_of(kept.begin(), kept.end(),
                       [&path](const TSubtitleFile& f) { return f.Path == path; });
  };
  // Judged like a record's own file: below the job's folder without a link, not Morva's
  // store, written since the run began, and not there before the tool named it.
  for (const std::string& path : written) {
    Platform::TFileFacts facts;
    if (holds(path) || !IsSafeDestination(path) || InStoreFolder(path, rules.StoreFolder) ||
        !ReachedBelow(folder, path, facts) || !WrittenSince(facts, RunStartedAt, rules) ||
        FoundBeforeNaming.count(facts.Identity))
      continue;
    kept.push_back({path, facts.Identity});
  }
  // An earlier subtitles job's files stay the record's while they are still the same.
  for (TSubtitleFile& earlier : JobSubtitleFiles(item, rules))
    if (!holds(earlier.Path)) kept.push_back(std::move(earlier));
  SetSubtitleFiles(item, kept);
}

void TJobFiles::NoteStart(TDLInfo& item) {
  // The file of an earlier job stays acceptable to this one ("has already been
  // downloaded"), but the record holds no verdict until this job's end: only that fact,
  // for a start after a crash.
  const std::string earlier =
      !Unjudged(item) && item.FileID != kNoJobFile ? item.FileID : std::string();
  item.FileID.clear();
  if (!earlier.empty()) {
    EarlierJobFiles.insert(earlier);
    AddPending(item, '+', earlier);
  }
  // When the run began, not when the GUI thread got to the record: the tool runs ahead,
  // and a playlist's entry may have its file before its announcement is read.
  item.Started = RunStartedAt > 0 ? RunStartedAt : Platform::NowOle();
}

void TJobFiles::Confirm(const THistory& history, const std::vector<TDLInfo*>& decided,
                        const TFileRules& rules) const {
  // Every record this job made current and wrote to: the current one and a playlist's
  // entries.
  std::unordered_set<std::string> known;
  bool knownFilled = false;
  for (TDLInfo* record : decided) {
    TDLInfo& item = *record;
    std::string path;
    Platform::TFileFacts facts;
    if (!ItemFilePath(item, path) || InStoreFolder(path, rules.StoreFolder) ||
        !ReachedDirectly(item, path, facts)) {
      item.FileID = std::string(kNoJobFile);
      continue;
    }
    const double since = std::max(item.Started, RunStartedAt);
    bool mine = WrittenSince(facts, since, rules) && !FoundBeforeNaming.count(facts.Identity) &&
                !PendingHolds(item, '-', facts.Identity);
    if (!mine && EarlierJobFiles.count(facts.Identity)) mine = true;
    if (!mine) {
      // A file confirmed for another record, for example one the tool found already
      // downloaded by an earlier job under another entry.
      if (!knownFilled) {
        for (const auto& other : history)
          if (other.get() != &item && !Unjudged(*other)) known.insert(other->FileID);
        knownFilled = true;
      }
      mine = known.count(facts.Identity) != 0;
    }
    item.FileID = mine ? facts.Identity : std::string(kNoJobFile);
  }
}
