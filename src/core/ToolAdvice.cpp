#include "core/ToolAdvice.h"

#include "util/TextUtil.h"

namespace {

bool Contains(std::string_view line, std::string_view part) {
  return Text::AsciiLowerCase(line).find(part) != std::string::npos;
}

}  // namespace

bool LooksOutdated(std::string_view line) {
  // Only the tool's own errors: a title or a file name may say anything.
  if (!Text::StartsWithText(line, "ERROR:")) return false;
  for (const std::string_view part :
       {"unable to extract", "nsig extraction failed", "sign in to confirm", "http error 403",
        "please report this issue"})
    if (Contains(line, part)) return true;
  return false;
}

bool SaysFfmpegMissing(std::string_view line) {
  if (!Text::StartsWithText(line, "ERROR:") && !Text::StartsWithText(line, "WARNING:"))
    return false;
  return (Contains(line, "ffmpeg") || Contains(line, "ffprobe")) &&
         (Contains(line, "not found") || Contains(line, "not installed"));
}

std::string FfmpegMissingText() {
#ifdef _WIN32
  return "ffmpeg is missing: the downloader needs it (with ffprobe) to merge formats, to "
         "extract audio and to embed subtitles, thumbnails, metadata and chapters. Download "
         "ffmpeg from ffmpeg.org and put ffmpeg.exe and ffprobe.exe beside the downloader or "
         "in a folder on the PATH.";
#elif defined(__APPLE__)
  return "ffmpeg is missing: the downloader needs it (with ffprobe) to merge formats, to "
         "extract audio and to embed subtitles, thumbnails, metadata and chapters. Install it "
         "with \"brew install ffmpeg\".";
#else
  return "ffmpeg is missing: the downloader needs it (with ffprobe) to merge formats, to "
         "extract audio and to embed subtitles, thumbnails, metadata and chapters. Install it "
         "with your system's packages, for example \"sudo apt install ffmpeg\".";
#endif
}
