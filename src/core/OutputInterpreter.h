#pragma once
// TOutputInterpreter reads the tool's output one line at a time for a job: what each
// known shape of line changes in the job's current record, the job's flags and its
// format table. It reports what changed and leaves the rest to its caller: the progress
// bar, the output log, the history's order and the records a playlist adds.
//
// Stateless: whatever a line leaves for the next one is kept in the job. GUI thread
// only, like the records.

#include <string>
#include <string_view>

#include "core/Job.h"

// What one line changed.
struct TLineEffect {
  // The current record's file name, folder or identity changed: worth a save.
  bool Changed = false;
  // The current record's progress was set: the bar follows it.
  bool Progress = false;
  // The tool named the current record's file (core/JobFiles.h: TJobFiles::NoteNamed).
  bool Named = false;
  // A new video identifier under the current record's address (a playlist moving on,
  // or an entry met again); empty for none. The record was left as it was.
  std::string NextID;
  // "Downloading item N of M" (yt-dlp) or "Downloading video N of M" (youtube-dl): the
  // playlist moves on to its entry N of M. 0 for none.
  int EntryNumber = 0;
  int EntryCount = 0;
  // "[site] Extracting URL: ADDRESS": the address the tool works on now; empty for none.
  std::string Extracting;
  // The current record got its first video identifier from this line.
  bool Identified = false;
  // "Finished downloading playlist: ": no later line is about its last entry.
  bool PlaylistEnd = false;
  // The tool reported an error ("ERROR: ...") about what it works on.
  bool Error = false;
  // A piece of a listing's JSON (core/Job.h: TJob::AddListingPiece): no line to log.
  bool Listing = false;
};

// The bar's position (0..1024) for a progress in per cent: nearest, halves to even.
int BarPosition(double progress);

class TOutputInterpreter {
 public:
  // `line` for `job`, whose current record must exist.
  TLineEffect Interpret(TJob& job, const std::string& line) const;

 private:
  // The tool names the file of the current record; a name that may not be one is ignored.
  void SetFilename(TJob& job, const std::string& path, TLineEffect& effect) const;
  // The name a post-processing line announces, through SetFilename.
  void PostProcessedName(TJob& job, std::string_view rest, TLineEffect& effect) const;
  // A video identifier for the current record: its first, or the next entry's.
  static void Identify(TJob& job, const std::string& id, TLineEffect& effect);
  // The current record is Downloaded, unless the job keeps it.
  static void MarkDownloaded(TJob& job);
};
