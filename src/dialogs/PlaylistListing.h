#pragma once
// What the tool's machine-readable listing of an address holds (yt-dlp or youtube-dl
// with --flat-playlist -J): the playlist's title and one entry per video, in playlist
// order, each with the address a job of its own is given. Qt's JSON reader does the
// parsing, so this lives with the windows; any thread.

#include <string>
#include <string_view>
#include <vector>

struct TPlaylistEntry {
  int Number = 0;         // 1-based, in playlist order
  std::string Title;      // the entry's title, else its identifier, else its address
  double Duration = -1;   // seconds; below 0 when the tool did not say
  std::string Address;    // what the tool is given to fetch this entry alone; may be empty
};

struct TPlaylistListing {
  std::string Title;  // the playlist's (or the single video's) title; may be empty
  bool IsPlaylist = false;
  std::vector<TPlaylistEntry> Entries;
};

// Reads `json`, the tool's listing of `listed`. A listing that is no playlist is the
// video itself: one entry whose address is `listed`. False, with a sentence for the user
// in `error`, when the text is no JSON object.
bool ReadPlaylistListing(std::string_view json, const std::string& listed,
                         TPlaylistListing& listing, std::string& error);

// "3:07", "1:02:03"; empty for an unknown duration.
std::string DurationText(double seconds);
