#pragma once
// TJob is one run of the downloader tool and what it has done so far: its worker, the
// records it created or restarted, the record its output lands on now, its flags and the
// format rows it captured. Job control holds one per slot (core/JobRunner.h).
//
// GUI thread only. The job owns its worker and is the only one that joins and releases
// it. It never owns records: the history does, and tells the job (Forget) when one goes.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/JobFiles.h"
#include "core/JobRequest.h"
#include "engine/DLInfo.h"
#include "store/History.h"
#include "engine/DownloaderThread.h"

class TJob {
 public:
  TJob() = default;
  // Shutdown().
  ~TJob();
  TJob(const TJob&) = delete;
  TJob& operator=(const TJob&) = delete;

  // ---- A run and its records ----
  // A new run of `request` begins at `startedAt` (OLE date): no records, no current
  // record, not a playlist, no subtitles file, no files noted. The previous worker must
  // have been released. Started, a launch error not yet shown and the format rows stay.
  void Begin(double startedAt, TJobRequest request = {});
  // What the run was asked to do; its playlist entries take their format and folder here.
  const TJobRequest& Request() const { return Asked; }
  void SetRequest(TJobRequest request) { Asked = std::move(request); }
  // The record the tool's output is about; null before the first one.
  TDLInfo* Current() const { return CurrentRecord; }
  // `item` becomes the current record without becoming one of the job's own records
  // (a playlist that meets an entry of its own again).
  void MakeCurrent(TDLInfo* item) {
    CurrentRecord = item;
    Met.insert(item);
  }
  // Every record the run may have changed so far: its own, the current one and those
  // made current on the way. Until Settle.
  std::vector<const TDLInfo*> Touched() const;
  // `item`, created or restarted for this run, becomes current and one of its records.
  // `keeps`: an existing record under a format or subtitles job, whose file name,
  // progress and state the job leaves alone.
  void AddRecord(TDLInfo& item, bool keeps);
  // Whether `item` is a record the job leaves alone (see AddRecord).
  bool Keeps(const TDLInfo* item) const;
  // Whether `item` is one of the job's records, kept or not.
  bool Holds(const TDLInfo* item) const { return MayHold(item) && Records.count(item) != 0; }
  // Whether `item` is one of the job's records whose outcome the job decides.
  bool Decides(const TDLInfo* item) const;
  // Those records, in `history`'s order. A job's records are at the top, so the walk
  // ends once it has met them all.
  std::vector<TDLInfo*> DecidedRecords(const THistory& history) const;
  // `item` left the history: the job forgets it, and no longer has a current record
  // when it was that one.
  void Forget(const TDLInfo* item);
  // Settles the run once the tool has ended: every record the job decides that is still
  // Downloading, in `history`'s order, Downloaded or Failed by its progress and whether
  // the tool succeeded; the current one whatever its state (unless kept). A playlist
  // whose entries were numbered sums them up in its own record instead: Downloaded when
  // every entry was, else Stopped after a stop that failed none, else Failed, its title
  // saying how many were downloaded. Then judges their files and forgets the records.
  // Marks the run settled; false, and nothing else, without a current record.
  bool Settle(THistory& history, const TFileRules& rules);
  // At a subtitles job's end (or when Morva closes during one): the record keeps the
  // subtitles files the job wrote. Not for a playlist, whose files are not told apart
  // by entry.
  void KeepSubtitles(const TFileRules& rules);

  // ---- The worker ----
  // Starts the worker for the run; the run is not settled. `ended` is posted to the GUI
  // thread as the worker's last act (TDownloader).
  void Launch(TJobValues values, TSynchronizer& sync, TDownloader::TCallback processLines,
              TDownloader::TCallback jobFinished, TDownloader::TCallback ended = {});
  // Released once its thread body has returned (keeping its launch error); true while a
  // worker exists.
  bool Reap();
  // A worker exists.
  bool HasWorker() const { return Worker != nullptr; }
  // A worker exists and its thread body has not returned: its output still comes.
  bool Running() const { return Worker && !Worker->Finished(); }
  TDownloader* Downloader() const { return Worker.get(); }
  // The tool ended by itself with exit code 0.
  bool Succeeded() const { return Worker && Worker->ExitCode() == 0; }
  void RequestStop();
  // Asks the worker to stop, joins it and releases it; ends the tool's tree.
  void Shutdown();
  // The worker's queued lines (none without a worker).
  std::vector<std::string> TakeLines();

  // ---- Flags ----
  // From a start until the frame work has seen the worker gone.
  bool Started() const { return IsStarted; }
  void SetStarted(bool started) { IsStarted = started; }
  // JobFinished has run for this worker; its thread may still be winding down.
  bool Settled() const { return IsSettled; }
  // Why the last start failed (none, or TDownloader::LaunchError named), until taken.
  TLaunchError LaunchError() const { return LaunchErr; }
  void SetLaunchError(TLaunchError error) { LaunchErr = error; }
  TLaunchError TakeLaunchError();
  // The tool announced a playlist: a new video identifier is a new entry.
  bool Playlist() const { return IsPlaylist; }
  void MarkPlaylist() { IsPlaylist = true; }

  // ---- A playlist's entries ----
  // The title the tool gave the playlist ("Downloading playlist: TITLE"); empty before.
  const std::string& PlaylistTitle() const { return Title; }
  void SetPlaylistTitle(std::string title) { Title = std::move(title); }
  // The entry the tool numbered last ("item N of M"), 0 before the first, and M.
  int EntryNumber() const { return Entry; }
  int EntryCount() const { return Entries; }
  void SetEntry(int number, int count) {
    Entry = number;
    Entries = count;
  }
  // The record of the address the run was started for (its first record): a playlist's
  // own record. Null before the first record and once the history dropped it; it stays
  // after the run is settled, until the next Begin.
  TDLInfo* Owner() const { return OwnerRecord; }
  // The records of the numbered entries, in the tool's order; one per entry.
  const std::vector<TDLInfo*>& EntryRecords() const { return EntryList; }
  void AddEntryRecord(TDLInfo& item) { EntryList.push_back(&item); }
  // `earlier` stands for the entry `fresh` stood for.
  void ReplaceEntryRecord(const TDLInfo* fresh, TDLInfo& earlier);
  // A stop was asked for this run.
  bool StopAsked() const { return Stopping; }

  // ---- A listing's JSON ----
  // A piece of the document: the first begins it, and it is complete once its outermost
  // object closes (strings and their escapes are followed, nothing else is parsed).
  void AddListingPiece(std::string_view piece);
  bool ListingOpen() const { return ListingDepth > 0; }
  bool ListingDone() const { return !ListingText.empty() && ListingDepth == 0; }
  // The document as it arrived; empty when the tool printed none.
  const std::string& Listing() const { return ListingText; }

  // ---- The format table ----
  // While true, lines that are no tool message are rows of a format table.
  bool CapturingFormats() const { return Capturing; }
  void SetCapturingFormats(bool capturing) { Capturing = capturing; }
  // A table begins: capturing, no rows.
  void BeginFormatTable();
  void AddFormatLine(const std::string& line) { FormatRows.push_back(line); }
  // The captured rows.
  const std::vector<std::string>& FormatLines() const { return FormatRows; }
  // Drops the table's header and its dashes from the rows; once removed they stay removed.
  void DropFormatHeader();
  void SetFormatLines(std::vector<std::string> lines) { FormatRows = std::move(lines); }

  // ---- Subtitles beside the media ----
  // In a media job: the last subtitles file announced, and whether the transfer under
  // way is that file's rather than the media's.
  const std::string& SubtitlePath() const { return SubtitleFile; }
  void SetSubtitlePath(std::string path) { SubtitleFile = std::move(path); }
  bool SubtitleTransfer() const { return InSubtitleTransfer; }
  // In a subtitles job: every subtitles file the tool said it wrote, in order.
  const std::vector<std::string>& SubtitlesWritten() const { return WrittenSubtitles; }
  void NoteSubtitleWritten(std::string path) { WrittenSubtitles.push_back(std::move(path)); }
  void SetSubtitleTransfer(bool transfer) { InSubtitleTransfer = transfer; }

  // ---- The job's files (core/JobFiles.h) ----
  TJobFiles& Files() { return JobFiles; }
  const TJobFiles& Files() const { return JobFiles; }

 private:
  // A playlist's own record from its entries' states (see Settle).
  void SumUpEntries(TDLInfo& owner) const;

  std::unique_ptr<TDownloader> Worker;
  TJobRequest Asked;
  // Every record the run created or restarted, with whether it keeps the record. Keys
  // are only compared, never followed: the history owns the records.
  std::unordered_map<const TDLInfo*, bool> Records;
  // A bit per slot of the records' addresses: settling walks the whole history asking
  // about each record, and most are answered here without a look-up.
  static constexpr std::size_t kRecordSlots = 1 << 14;
  static std::size_t RecordSlot(const TDLInfo* item) {
    return std::size_t((reinterpret_cast<std::uintptr_t>(item) >> 4) * 0x9E3779B97F4A7C15ull >>
                       50);
  }
  bool MayHold(const TDLInfo* item) const {
    const std::size_t slot = RecordSlot(item);
    return (RecordBits[slot / 64] >> (slot % 64) & 1) != 0;
  }
  std::array<uint64_t, kRecordSlots / 64> RecordBits{};
  // Records made current without being the run's own (MakeCurrent).
  std::unordered_set<const TDLInfo*> Met;
  TDLInfo* CurrentRecord = nullptr;
  bool IsStarted = false;
  bool IsSettled = false;
  TLaunchError LaunchErr;
  bool IsPlaylist = false;
  bool Capturing = false;
  std::vector<std::string> FormatRows;
  std::string SubtitleFile;
  bool InSubtitleTransfer = false;
  std::vector<std::string> WrittenSubtitles;
  std::string Title;
  int Entry = 0;
  int Entries = 0;
  TDLInfo* OwnerRecord = nullptr;
  std::vector<TDLInfo*> EntryList;
  bool Stopping = false;
  std::string ListingText;
  int ListingDepth = 0;
  bool ListingInString = false;
  bool ListingEscape = false;
  TJobFiles JobFiles;
};
