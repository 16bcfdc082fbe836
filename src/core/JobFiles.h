#pragma once
// Which file on disk belongs to a job. The tool's output carries text of the web page
// (a title may hold line breaks and a whole forged "Destination" line), so a name it
// reports is only a claim: a record's file is acted on (opened, moved, deleted) only
// when the file system confirms that the job wrote it.
//
// A record keeps two facts for this, both stored with it: `Started`, when its last job
// began, and `FileID`, what that job found. FileID is the identity of the file confirmed
// as the job's, kNoJobFile when the job ended without one, and empty when no job end has
// judged it yet (a record written before these facts existed). While a job runs, FileID
// holds what is found on the way (kPendingFileID and the identities that follow it: files
// that were there before the tool named them, and an earlier job's file), so that a job
// that never ended because Morva was killed is judged by them at the next start
// (JudgeUnended). Closing Morva during a job judges its records at once.
//
// A file counts as written by a job only when it was changed since the job began (less
// the clock slack), and, where the file system keeps a birth time, when it came into
// being after the job began: a file made just before is not the job's, whatever the slack.
//
// GUI thread only, like the records.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/DLInfo.h"
#include "store/History.h"

// FileID of a record whose job ended without a file of its own.
inline constexpr std::string_view kNoJobFile = "-";
// FileID of a record whose job has not been judged yet, followed by what the job found:
// " -IDENTITY" for a file that was there before the tool named it, " +IDENTITY" for the
// file an earlier job of the record wrote ("has already been downloaded").
inline constexpr std::string_view kPendingFileID = "?";

// Whether a reported destination may become a record's file name: no control byte
// (a NUL would cut the name short where it reaches the system, a line break never belongs
// to a name the tool writes), no character that hides itself or turns the text around it
// (Text::IsHiddenControl; the names the tool writes for Morva never hold one) and no ".."
// step, which would lead out of the job's folder.
bool IsSafeDestination(std::string_view path);

// What the checks need to know besides the record.
struct TFileRules {
  // Morva's own store folder: no file in it is ever a job's.
  std::string StoreFolder;
  // How much older than a job's start a file may look and still count as written by it
  // (seconds): file times come from a coarser clock, or from a file server's own.
  double ClockSlack = 2.0;
  // The same for a birth time: only the tick by which the system's file clock lags.
  double BirthSlack = 0.05;
};

class TJobFiles;

// A subtitles file a record's subtitles job wrote: its whole path (the job writes to the
// folder chosen for it, which may not be the record's) and the identity it had at the
// job's end. A record keeps them in `Subtitles`.
struct TSubtitleFile {
  std::string Path;
  std::string Identity;
  bool operator==(const TSubtitleFile&) const = default;
};
std::vector<TSubtitleFile> SubtitleFilesOf(const TDLInfo& item);
void SetSubtitleFiles(TDLInfo& item, const std::vector<TSubtitleFile>& files);

// The subtitles files of `item` that are still the very files its job wrote, in order;
// one replaced or turned into a link since is left out, and so left alone.
std::vector<TSubtitleFile> JobSubtitleFiles(const TDLInfo& item, const TFileRules& rules);

// ItemFilePath, and only when that file is confirmed as one the record's job wrote.
// `foreign` tells a file that exists but is not the job's from no file at all.
// `running`: the files of the job that runs for `item` now, null when none does.
bool JobFilePath(const TDLInfo& item, const TFileRules& rules, const TJobFiles* running,
                 std::string& path, bool& foreign);

// Judges every record whose job began and never ended (Morva was killed while it ran) by
// what the record kept: its start, the files found when the tool named them, and the file
// system's facts as they are now. Returns how many records were judged.
int JudgeUnended(THistory& history, const TFileRules& rules);

// What one run knows of files: when it began and which files its records held from
// earlier jobs.
class TJobFiles {
 public:
  // A run begins at `startedAt` (OLE date), knowing no files.
  void Begin(double startedAt);
  // The run takes on `item`: its start time, no verdict yet.
  void NoteStart(TDLInfo& item);
  // The tool just named `item`'s file: a file already there is not one the job writes.
  // The fact is kept in the record's FileID; true when that changed and is worth saving.
  bool NoteNamed(TDLInfo& item, const TFileRules& rules);
  // The tool just named a subtitles file it writes: one already there, made before the
  // run, is not the job's.
  void NoteSubtitleNamed(const std::string& path, const TFileRules& rules);
  // A subtitles job ended in `folder` having named `written`: the record keeps those the
  // job did write, with those of its earlier subtitles jobs that are still there.
  void ConfirmSubtitles(TDLInfo& item, const std::string& folder,
                        const std::vector<std::string>& written, const TFileRules& rules) const;
  // Whether the file of this identity was there before the run when the tool named it.
  bool FoundWhenNamed(const std::string& identity) const {
    return FoundBeforeNaming.count(identity) != 0;
  }
  // The run ended: judges the file of every record of `decided`, records of `history` in
  // its order (the records the run made current and wrote to). A record it only read (a
  // format list of an earlier download) keeps its own verdict.
  void Confirm(const THistory& history, const std::vector<TDLInfo*>& decided,
               const TFileRules& rules) const;

 private:
  double RunStartedAt = 0.0;
  std::unordered_set<std::string> EarlierJobFiles;
  // Files that were already there when the tool named them during this run.
  std::unordered_set<std::string> FoundBeforeNaming;
};
