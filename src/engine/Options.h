#pragma once
// The program's settings. The main window's core owns the one record of them; it is
// read and written on the GUI thread only, and the downloader gets copies of what a job
// needs when it starts.

#include <cstdint>
#include <string>

#include "platform/Platform.h"

inline constexpr const char* kDefaultOutputFormat = "%(title).90s-%(id)s.%(ext)s";
inline constexpr const char* kDefaultExecutable = "youtube-dl";
// Taken instead at a first start when only this one is installed.
inline constexpr const char* kAlternativeExecutable = "yt-dlp";
// How many downloads may run at once: the Options window offers 1 to 8.
inline constexpr int32_t kMinAtOnce = 1;
inline constexpr int32_t kMaxAtOnce = 8;

// The downloader a first start calls, and Defaults in the Options window: youtube-dl,
// unless it is not on the search path and yt-dlp is. Some systems package only yt-dlp,
// and a default that is not there fails the user's first download.
inline std::string InstalledDefaultExecutable() {
  if (!Platform::ProgramOnSearchPath(kDefaultExecutable) &&
      Platform::ProgramOnSearchPath(kAlternativeExecutable))
    return kAlternativeExecutable;
  return kDefaultExecutable;
}

struct TOptions {
  bool LimitHistory = false;
  int32_t LimitHistoryCount = 0;
  std::string OutputFormat;
  std::string Executable;
  // The Downloads choices (engine/ToolChoices.h says how each reaches the tool). Empty
  // and false are "not chosen", and so are the defaults.
  std::string CookiesBrowser;  // a browser's name as the tool knows it ("firefox")
  std::string CookiesFile;     // a cookies.txt file; only when no browser is chosen
  std::string SpeedLimit;      // as the tool reads it: "500K", "4.2M"
  bool EmbedSubtitles = false;
  bool EmbedThumbnail = false;
  bool EmbedMetadata = false;
  bool EmbedChapters = false;
  bool RemoveSponsors = false;
  std::string ExtraArguments;  // typed by the user, split as a shell would
  bool DailyToolCheck = false;
  double LastToolCheck = 0.0;  // OLE date of the last daily check; 0 before any
  // As stored; a hand-edited value out of range counts as its nearest (AtOnce).
  int32_t DownloadsAtOnce = 1;

  int32_t AtOnce() const {
    return DownloadsAtOnce < kMinAtOnce   ? kMinAtOnce
           : DownloadsAtOnce > kMaxAtOnce ? kMaxAtOnce
                                          : DownloadsAtOnce;
  }

  // The defaults: capped at 50, the usual template, youtube-dl, no Downloads choices,
  // one download at a time.
  void SetDefaults() {
    LimitHistory = true;
    LimitHistoryCount = 50;
    OutputFormat = kDefaultOutputFormat;
    Executable = kDefaultExecutable;
    CookiesBrowser.clear();
    CookiesFile.clear();
    SpeedLimit.clear();
    EmbedSubtitles = EmbedThumbnail = EmbedMetadata = EmbedChapters = RemoveSponsors = false;
    ExtraArguments.clear();
    DailyToolCheck = false;
    LastToolCheck = 0.0;
    DownloadsAtOnce = 1;
  }
  bool operator==(const TOptions&) const = default;
};
