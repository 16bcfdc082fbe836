#pragma once
// The download job record, which is also one entry of the history (store/History.h).
// GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum TDLState : int32_t {
  dlsNone = 0,
  dlsDownloading = 1,
  dlsDownloaded = 2,
  dlsStopped = 3,
  dlsFailed = 4,
  dlsQueued = 5,  // waiting for the running job to end
};

// The state a stored value names: 0 to 5 as they are; a value below the range is None,
// one above it Failed, so a damaged value never queues a download.
constexpr TDLState StoredState(int32_t value) {
  return value < dlsNone ? dlsNone : value > dlsQueued ? dlsFailed : TDLState(value);
}

// What a job asks of the tool: the media, the list of formats, every subtitle without
// the media, or the entries of a playlist without downloading them (a machine-readable
// listing for the window that picks entries).
enum class TJobKind : int32_t { Media = 0, Formats = 1, Subtitles = 2, Listing = 3 };

struct TDLInfo {
  std::string Address;
  std::string Folder;    // always stored with a trailing delimiter
  std::string Filename;  // relative to Folder; may contain subfolders
  std::string Format;
  std::string Site;
  std::string ID;
  double Progress = 0.0;
  TDLState State = dlsNone;
  // Watched and Created are part of every stored record, but nothing in Morva sets them:
  // they are read and written back as they are, so a store that holds them (written by
  // hand, by a tool or by a later Morva) loses nothing by being saved, and every record
  // keeps the stored layout.
  bool Watched = false;
  double Added = 0.0;    // OLE Automation date, local time
  double Created = 0.0;  // OLE Automation date, local time
  double Started = 0.0;  // OLE date when its last job began; 0 before any (older stores)
  std::string FileID;    // what its last job's end found on disk (core/JobFiles.h)
  std::string Subtitles;  // the subtitles files its subtitles jobs wrote (core/JobFiles.h)
  // What the record's last job asked of the tool; not stored.
  TJobKind Kind = TJobKind::Media;
  // While the record is Queued, what its job asks, and for a record that job leaves alone
  // the state it gives back (-1: none); stored, so that a restart queues the job as it was
  // asked. Media and -1 otherwise (core/JobQueue.h keeps them).
  TJobKind QueuedKind = TJobKind::Media;
  int32_t KeptState = -1;
  // What the Title column shows while the record names no file: a playlist's title and
  // how many of its entries were downloaded, or which entry of which playlist a record
  // stands for; empty for the address. Set by a job while Morva runs; not stored.
  std::string Title;

  bool operator==(const TDLInfo&) const = default;
};

// The state's name without its "dls" prefix: "None", "Downloading", ...
const char* StateName(TDLState state);

// Folder + Filename when that file exists, else the same with ".part" when that exists;
// a folder does not count. False with an empty path when neither exists.
bool ItemFilePath(const TDLInfo& item, std::string& path);
