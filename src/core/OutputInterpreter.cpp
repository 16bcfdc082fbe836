// The tool's output lines: what each known shape changes in the job's current record,
// its flags and its format table.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "core/OutputInterpreter.h"

#include "core/JobFiles.h"
#include "platform/Platform.h"
#include "util/TextUtil.h"

namespace {

constexpr int kBarMax = 1024;

// The rest of `s` from the 0-based `pos`; empty past the end instead of throwing.
std::string_view From(std::string_view s, std::size_t pos) {
  return pos < s.size() ? s.substr(pos) : std::string_view();
}

// "." is the separator whatever the locale; anything that is not a whole finite number,
// including "inf" and "nan" which from_chars would take, counts as 0.
double ToPercent(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return 0.0;
  return value;
}

// A progress line has one word before its "%": "45.3%" or "Unknown%", but not a
// title such as "Finished downloading playlist: 100% Hits".
bool IsOneWord(std::string_view text) {
  const std::string_view word = Text::TrimView(text);
  return std::none_of(word.begin(), word.end(), Text::IsBlank);
}

// "NAME has already been downloaded", also with youtube-dl's " and merged".
bool AlreadyDownloaded(std::string_view rest, std::string_view& name) {
  for (std::string_view suffix : {std::string_view(" has already been downloaded"),
                                  std::string_view(" has already been downloaded and merged")}) {
    if (rest.size() >= suffix.size() &&
        Text::SameTextAscii(rest.substr(rest.size() - suffix.size()), suffix)) {
      name = rest.substr(0, rest.size() - suffix.size());
      return true;
    }
  }
  return false;
}

// "N of M" with two whole numbers, N at least 1; false for anything else.
bool EntryOf(std::string_view text, int& number, int& count) {
  const auto number_at = [](std::string_view s, int& value) -> std::size_t {
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() ? std::size_t(ptr - s.data()) : 0;
  };
  const std::size_t first = number_at(text, number);
  if (first == 0 || number < 1) return false;
  text.remove_prefix(first);
  if (!Text::StartsWithText(text, " of ")) return false;
  text.remove_prefix(4);
  const std::size_t second = number_at(text, count);
  return second != 0 && second == text.size() && count >= number;
}

// The identifier before ": Downloading N format(s)", the line yt-dlp prints for every
// video it fetches, playlist entries of the generic extractor included; empty for none.
std::string_view FormatsIdentifier(std::string_view rest) {
  static constexpr std::string_view kDownloading = ": Downloading ";
  const std::size_t at = rest.find(kDownloading);
  if (at == std::string_view::npos || at == 0) return {};
  const std::string_view after = From(rest, at + kDownloading.size());
  std::size_t digits = 0;
  while (digits < after.size() && after[digits] >= '0' && after[digits] <= '9') ++digits;
  if (digits == 0 || !Text::StartsWithText(after.substr(digits), " format")) return {};
  return rest.substr(0, at);
}

// The length of a leading post-processor tag that announces a converted file, with its
// blank; 0 for any other line.
std::size_t PostProcessorTag(std::string_view line) {
  for (std::string_view tag :
       {std::string_view("[ExtractAudio] "), std::string_view("[VideoConvertor] "),
        std::string_view("[VideoRemuxer] ")})
    if (Text::StartsWithText(line, tag)) return tag.size();
  return 0;
}

}  // namespace

int BarPosition(double progress) {
  const double v = kBarMax * progress / 100.0;
  if (!(v > 0.0)) return 0;
  if (v >= kBarMax) return kBarMax;
  double whole = std::floor(v);
  const double fraction = v - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return int(whole);
}

TLineEffect TOutputInterpreter::Interpret(TJob& job, const std::string& line) const {
  TLineEffect effect;
  TDLInfo* item = job.Current();
  const std::string_view text(line);

  // A listing's JSON begins with its object and may come in several pieces, whatever
  // they begin with; the tool's own messages come before or after it.
  if (item->Kind == TJobKind::Listing &&
      (job.ListingOpen() || (!job.ListingDone() && !text.empty() && text.front() == '{'))) {
    job.AddListingPiece(text);
    effect.Listing = true;
    return effect;
  }

  if (Text::StartsWithText(text, "ERROR:")) {
    effect.Error = true;
  } else if (Text::StartsWithText(text, "[download] ")) {
    const std::string_view rest = From(text, 11);
    std::string_view name;
    if (Text::StartsWithText(rest, "destination:")) {
      const std::string path(From(rest, 13));
      // With subtitles requested in the user's configuration, a media job fetches them
      // first, under the name just announced: that transfer is not the job's file.
      job.SetSubtitleTransfer(item->Kind == TJobKind::Media && !job.SubtitlePath().empty() &&
                              path == job.SubtitlePath());
      if (!job.SubtitleTransfer()) SetFilename(job, path, effect);
    } else if (AlreadyDownloaded(rest, name)) {
      job.SetSubtitleTransfer(false);
      SetFilename(job, std::string(name), effect);
      MarkDownloaded(job);
    } else if (Text::StartsWithText(rest, "Downloading playlist: ") ||
               Text::StartsWithText(rest, "Downloading multi_video: ")) {
      job.MarkPlaylist();
      if (job.PlaylistTitle().empty())
        job.SetPlaylistTitle(std::string(From(rest, rest.find(": ") + 2)));
    } else if (Text::StartsWithText(rest, "Finished downloading playlist: ")) {
      effect.PlaylistEnd = true;
    } else if (int number = 0, count = 0;
               (Text::StartsWithText(rest, "Downloading item ") &&
                EntryOf(From(rest, 17), number, count)) ||
               (Text::StartsWithText(rest, "Downloading video ") &&
                EntryOf(From(rest, 18), number, count))) {
      job.MarkPlaylist();
      effect.EntryNumber = number;
      effect.EntryCount = count;
    } else if (const std::size_t percent = rest.find('%');
               percent != std::string_view::npos && IsOneWord(rest.substr(0, percent))) {
      if (!job.SubtitleTransfer() && !job.Keeps(item)) {
        item->Progress = ToPercent(Text::TrimView(rest.substr(0, percent)));
        effect.Progress = true;
      }
    }
  } else if (Text::StartsWithText(text, "[ffmpeg] ") || Text::StartsWithText(text, "[merger] ")) {
    const std::string_view rest = From(text, 9);
    static constexpr std::string_view kMerging = "Merging formats";
    if (const std::size_t at = rest.find(kMerging); at != std::string_view::npos) {
      const std::size_t quote = rest.find('"', at + kMerging.size());
      const std::size_t last = rest.size() - 1;
      // A lone quote at the end opens no name: the known file name must not be wiped.
      if (quote != std::string_view::npos && quote < last && rest[last] == '"') {
        SetFilename(job, std::string(rest.substr(quote + 1, last - quote - 1)), effect);
        MarkDownloaded(job);
      }
    } else if (Text::StartsWithText(text, "[ffmpeg] ")) {
      PostProcessedName(job, rest, effect);
    }
  } else if (const std::size_t tagEnd = PostProcessorTag(text); tagEnd != 0) {
    PostProcessedName(job, From(text, tagEnd), effect);
  } else if (Text::StartsWithText(text, "[MoveFiles] ")) {
    // Moving file "from" to "to": the file now lives at the second name.
    const std::string_view rest = From(text, 12);
    static constexpr std::string_view kMoving = "Moving file \"";
    static constexpr std::string_view kTo = "\" to \"";
    const std::size_t to = rest.find(kTo, kMoving.size());
    if (Text::StartsWithText(rest, kMoving) && to != std::string_view::npos &&
        to + kTo.size() < rest.size() - 1 && rest.back() == '"') {
      const std::size_t from = to + kTo.size();
      SetFilename(job, std::string(rest.substr(from, rest.size() - 1 - from)), effect);
    }
  } else if (Text::StartsWithText(text, "[info] ")) {
    const std::string_view rest = From(text, 7);
    static constexpr std::string_view kSubtitles = "Writing video subtitles to: ";
    if (const std::size_t at = rest.find(kSubtitles); at != std::string_view::npos) {
      const std::string path(rest.substr(at + kSubtitles.size()));
      // Beside the media the subtitles are only a side file; the media decides the job.
      if (item->Kind == TJobKind::Media) {
        job.SetSubtitlePath(path);
      } else {
        if (item->Kind == TJobKind::Subtitles) job.NoteSubtitleWritten(path);
        SetFilename(job, path, effect);
        MarkDownloaded(job);
      }
    }
    if (rest.find("Available formats for ") != std::string_view::npos) job.BeginFormatTable();
    if (const std::string_view id = FormatsIdentifier(rest); !id.empty())
      Identify(job, std::string(id), effect);
  } else if (Text::StartsWithText(text, "format code")) {
    job.BeginFormatTable();
  } else if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']', 1);
    if (close != std::string_view::npos) {
      const std::string_view tag = text.substr(1, close - 1);
      if (!(tag.size() >= 4 && Text::SameTextAscii(tag.substr(tag.size() - 4), ":tab"))) {
        if (item->Site.empty()) item->Site = std::string(tag);
        const std::string_view rest = From(text, close + 2);
        const std::size_t at = rest.find(": Downloading webpage");
        if (at != std::string_view::npos) Identify(job, std::string(rest.substr(0, at)), effect);
        static constexpr std::string_view kExtracting = "Extracting URL: ";
        if (Text::StartsWithText(rest, kExtracting) && rest.size() > kExtracting.size())
          effect.Extracting = std::string(rest.substr(kExtracting.size()));
      }
    }
  } else if (job.CapturingFormats()) {
    job.AddFormatLine(line);
  }
  return effect;
}

void TOutputInterpreter::Identify(TJob& job, const std::string& id, TLineEffect& effect) {
  TDLInfo* item = job.Current();
  if (item->ID.empty()) {
    item->ID = id;
    effect.Identified = true;
  } else if (item->ID != id && job.EntryNumber() == 0) {
    // Once the tool numbers its entries, a second identifier within one entry is the
    // same video reached through another extractor, not the next entry.
    effect.NextID = id;
  }
}

void TOutputInterpreter::PostProcessedName(TJob& job, std::string_view rest,
                                           TLineEffect& effect) const {
  // "Destination: NAME", or a conversion such as "Converting video from mp4 to avi;
  // Destination: NAME", whose formats hold no file name.
  static constexpr std::string_view kDestination = "Destination: ";
  std::size_t at = std::string_view::npos;
  if (Text::StartsWithText(rest, kDestination))
    at = 0;
  else if (Text::StartsWithText(rest, "Converting video from ") ||
           Text::StartsWithText(rest, "Remuxing video from "))
    at = rest.find(kDestination);
  if (at == std::string_view::npos || at + kDestination.size() >= rest.size()) return;
  SetFilename(job, std::string(rest.substr(at + kDestination.size())), effect);
}

void TOutputInterpreter::MarkDownloaded(TJob& job) {
  if (!job.Keeps(job.Current())) job.Current()->State = dlsDownloaded;
}

void TOutputInterpreter::SetFilename(TJob& job, const std::string& path,
                                     TLineEffect& effect) const {
  TDLInfo* item = job.Current();
  if (job.Keeps(item)) return;
  if (!IsSafeDestination(path)) return;
  // Once a playlist has entries its own record names no file: the files are theirs.
  if (item == job.Owner() && !job.EntryRecords().empty()) return;
  // Only a real change is saved: a repeated line must not rewrite the store each batch.
  const std::string folder = item->Folder, filename = item->Filename;
  if (Text::StartsWithText(path, item->Folder, item->Folder.size())) {
    item->Filename = path.substr(item->Folder.size());
  } else if (path.find(Platform::PathDelim) != std::string::npos) {
    // Only the platform's delimiter starts this rule, but the folder part then ends at
    // the last of all three separators the tool may write.
    const std::size_t cut = path.find_last_of("\\/:");
    item->Folder = path.substr(0, cut + 1);
    item->Filename = path.substr(cut + 1);
  } else {
    item->Filename = path;
  }
  if (item->Folder != folder || item->Filename != filename) effect.Changed = true;
  effect.Named = true;
}
