#pragma once
// What the tool's lines say about the tool itself: that it is probably out of date (the
// site changed and it no longer understands it), or that ffmpeg, which it needs for what
// it was asked, is missing. The core says each once per run (core/Jobs.cpp). Pure
// functions; any thread.

#include <string>
#include <string_view>

// Lines that, in a job that then fails, usually mean the downloader is out of date.
bool LooksOutdated(std::string_view line);
// Lines in which the tool says ffmpeg or ffprobe is missing.
bool SaysFfmpegMissing(std::string_view line);

// The label's second line after such a failure.
inline constexpr const char* kOutdatedHint =
    "The downloader may be out of date: Options, \"Get the latest yt-dlp\"";
// The one message about ffmpeg, with how to install it on this system.
std::string FfmpegMissingText();
