#pragma once
// The program's four settings. The main window's core owns the one record of them; it
// is read and written on the GUI thread only, and the downloader gets copies of
// Executable and OutputFormat when a job starts.

#include <cstdint>
#include <string>

#include "platform/Platform.h"

inline constexpr const char* kDefaultOutputFormat = "%(title).90s-%(id)s.%(ext)s";
inline constexpr const char* kDefaultExecutable = "youtube-dl";
// Taken instead at a first start when only this one is installed.
inline constexpr const char* kAlternativeExecutable = "yt-dlp";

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

  // The defaults: capped at 50, the usual template, youtube-dl.
  void SetDefaults() {
    LimitHistory = true;
    LimitHistoryCount = 50;
    OutputFormat = kDefaultOutputFormat;
    Executable = kDefaultExecutable;
  }
  bool operator==(const TOptions&) const = default;
};
