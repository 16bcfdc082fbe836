/*
 * Turns the user's download settings into command-line arguments for yt-dlp or youtube-dl, and
 * finds out which of the two a program is by running it and reading its output. Settings are
 * copied into TDownloadChoices, and ChoiceArguments builds the argument list from those and a
 * TToolKind, checking the typed texts with the splitter and the speed limit test defined before
 * it. The kind comes from ToolKindOf, which looks in a map guarded by a mutex and on a miss has
 * ProbeTool run the program and ParseToolFacts read what it wrote. That map is the only state kept
 * between calls.
 */
#include "engine/ToolChoices.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include "engine/ChildProcess.h"
#include "util/DateTime.h"
#include "util/TextUtil.h"

// The codec is what follows the first blank, so "audio: mp3" gives "mp3". Only an exact match with
// a listed choice counts.
std::string AudioCodecOf(std::string_view format) {
  for (const std::string_view choice : kAudioChoices)
    if (format == choice) return std::string(choice.substr(choice.find(' ') + 1));
  return {};
}

namespace {

// Each choice beside the setting it is kept in, named once for both directions.
template <class Choices, class Options, class Copy>
void EachChoice(Choices& c, Options& o, Copy copy) {
  // The choice is passed first and the setting second whichever way the copy goes; Of and ApplyTo
  // differ only in their lambda. A field added to TDownloadChoices needs a line here, or both
  // directions leave it out.
  copy(c.CookiesBrowser, o.CookiesBrowser);
  copy(c.CookiesFile, o.CookiesFile);
  copy(c.SpeedLimit, o.SpeedLimit);
  copy(c.EmbedSubtitles, o.EmbedSubtitles);
  copy(c.EmbedThumbnail, o.EmbedThumbnail);
  copy(c.EmbedMetadata, o.EmbedMetadata);
  copy(c.EmbedChapters, o.EmbedChapters);
  copy(c.RemoveSponsors, o.RemoveSponsors);
  copy(c.ExtraArguments, o.ExtraArguments);
}

}  // namespace

TDownloadChoices TDownloadChoices::Of(const TOptions& o) {
  TDownloadChoices c;
  EachChoice(c, o, [](auto& choice, const auto& setting) { choice = setting; });
  return c;
}

void TDownloadChoices::ApplyTo(TOptions& o) const {
  EachChoice(*this, o, [](const auto& choice, auto& setting) { setting = choice; });
}

// A new choice that ChoiceArguments tests against the kind belongs in this list too.
bool TDownloadChoices::NeedKind() const {
  return !CookiesBrowser.empty() || !CookiesFile.empty() || !SpeedLimit.empty() || EmbedSubtitles ||
         EmbedThumbnail || EmbedMetadata || EmbedChapters || RemoveSponsors;
}

// Builds up `word` character by character and pushes it at a blank or at the end. Quoted and bare
// pieces that touch join, so a'b c'd gives the one word "ab cd". When a quote is open, the words
// finished before it stay in `words`, so they count only when the result is true.
bool SplitArguments(std::string_view text, std::vector<std::string>& words, std::string& error) {
  words.clear();
  error.clear();
  std::string word;
  // Tells an empty quoted word from no word at all: '' sets it while `word` stays empty, and an
  // empty argument is pushed, whereas two blanks in a row push nothing.
  bool inWord = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      const std::size_t end = text.find('\'', i + 1);
      if (end == std::string_view::npos) {
        error = "A single quote is not closed";
        return false;
      }
      word.append(text.substr(i + 1, end - i - 1));
      inWord = true;
      // Leaves i on the closing quote; the loop's ++i steps past it.
      i = end;
    } else if (c == '"') {
      std::size_t j = i + 1;
      for (;; ++j) {
        if (j >= text.size()) {
          error = "A double quote is not closed";
          return false;
        }
        if (text[j] == '"') break;
        // Before any character not handled here the backslash itself is kept by the append below:
        // "a\d" stays a\d, while "a\$" becomes a$.
        if (text[j] == '\\' && j + 1 < text.size()) {
          const char n = text[j + 1];
          if (n == '"' || n == '\\' || n == '$' || n == '`') {
            word += n;
            ++j;
            continue;
          }
          if (n == '\n') {
            ++j;
            continue;
          }
        }
        word += text[j];
      }
      inWord = true;
      i = j;
    } else if (c == '\\') {
      if (i + 1 < text.size()) {
        if (text[i + 1] != '\n') word += text[i + 1];
        ++i;
      }
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return true;
}

std::string ExtraArgumentsProblem(std::string_view text) {
  std::vector<std::string> words;
  std::string error;
  if (!SplitArguments(text, words, error)) return error;
  // Compared after splitting, so a quoted '--' is caught as well, while a longer word that merely
  // begins with two dashes passes.
  if (std::find(words.begin(), words.end(), "--") != words.end())
    return "\"--\" may not be among them: Morva puts it before the address itself";
  return {};
}

bool ValidSpeedLimit(std::string_view text) {
  if (text.empty()) return true;
  std::size_t i = 0, digits = 0;
  bool point = false;
  // Stops at the first character that is neither a digit nor the first point. "1.5M" stops at i =
  // 3 with two digits, leaving just the unit; "1.5.2" also stops at 3, on a second point that is
  // no unit, and is refused.
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i == text.size()) return true;
  const char unit = Text::AsciiLower(text[i]);
  return i + 1 == text.size() && (unit == 'k' || unit == 'm' || unit == 'g');
}

std::vector<std::string> ChoiceArguments(const TDownloadChoices& c, TToolKind kind, bool media,
                                         std::vector<std::string>* notTaken) {
  std::vector<std::string> args;
  const bool ytdlp = kind == TToolKind::YtDlp;
  const bool family = ytdlp || kind == TToolKind::YoutubeDl;
  // `chosen` means the user asked for it, `taken` that it can be given to this tool. A choice that
  // is chosen but not taken adds no argument and is reported by name if the caller passed a list.
  const auto choice = [&](bool chosen, bool taken, const char* name,
                          std::initializer_list<std::string> given) {
    if (!chosen) return;
    if (taken)
      args.insert(args.end(), given);
    else if (notTaken)
      notTaken->push_back(name);
  };
  const bool knownBrowser = std::find(kCookieBrowsers.begin(), kCookieBrowsers.end(),
                                      c.CookiesBrowser) != kCookieBrowsers.end();
  choice(!c.CookiesBrowser.empty(), ytdlp && knownBrowser, "cookies from a browser",
         {"--cookies-from-browser=" + c.CookiesBrowser});
  // A browser wins over a file: with both set, the file is neither given nor reported.
  choice(c.CookiesBrowser.empty() && !c.CookiesFile.empty(), family, "a cookies file",
         {"--cookies=" + c.CookiesFile});
  // A limit that is not well formed is reported like one the tool does not know, so the tool never
  // sees it.
  choice(!c.SpeedLimit.empty(), family && ValidSpeedLimit(c.SpeedLimit), "a speed limit",
         {"--limit-rate=" + c.SpeedLimit});
  // For other jobs these choices are neither given nor reported as not taken.
  if (media) {
    choice(c.EmbedSubtitles, family, "embedded subtitles",
           ytdlp ? std::initializer_list<std::string>{"--embed-subs"}
                 : std::initializer_list<std::string>{"--write-sub", "--embed-subs"});
    choice(c.EmbedThumbnail, family, "an embedded thumbnail", {"--embed-thumbnail"});
    choice(c.EmbedMetadata, family, "embedded metadata",
           {ytdlp ? "--embed-metadata" : "--add-metadata"});
    choice(c.EmbedChapters, ytdlp, "embedded chapters", {"--embed-chapters"});
    choice(c.RemoveSponsors, ytdlp, "SponsorBlock", {"--sponsorblock-remove=sponsor"});
  }
  // Typed by the user for this tool: given as they are, checked only for what would let
  // them reach past Morva's "--".
  if (ExtraArgumentsProblem(c.ExtraArguments).empty()) {
    std::vector<std::string> words;
    std::string error;
    // Cannot fail here: ExtraArgumentsProblem has just split the same text without an error.
    SplitArguments(c.ExtraArguments, words, error);
    args.insert(args.end(), words.begin(), words.end());
  } else if (notTaken) {
    notTaken->push_back("the extra arguments");
  }
  return args;
}

namespace {

// "[debug] yt-dlp version stable@2023.03.04 [392389b7d] (debian*)" gives the kind and
// "2023.03.04".
bool ReadVersionLine(std::string_view line, TToolFacts& facts) {
  constexpr std::string_view kDebug = "[debug] ";
  if (line.substr(0, kDebug.size()) != kDebug) return false;
  line.remove_prefix(kDebug.size());
  TToolKind kind;
  constexpr std::string_view kYtDlp = "yt-dlp version ", kYoutubeDl = "youtube-dl version ";
  if (line.substr(0, kYtDlp.size()) == kYtDlp) {
    kind = TToolKind::YtDlp;
    line.remove_prefix(kYtDlp.size());
  } else if (line.substr(0, kYoutubeDl.size()) == kYoutubeDl) {
    kind = TToolKind::YoutubeDl;
    line.remove_prefix(kYoutubeDl.size());
  } else {
    return false;
  }
  line = line.substr(0, line.find(' '));
  if (const std::size_t at = line.find('@'); at != std::string_view::npos)
    line.remove_prefix(at + 1);
  // Set only after the whole prefix matched, so a line that is refused leaves the facts untouched.
  facts.Kind = kind;
  facts.Version = std::string(line);
  return true;
}

}  // namespace

TToolFacts ParseToolFacts(std::string_view verbose, std::string_view versionOutput) {
  TToolFacts facts;
  facts.Answered = !Text::TrimView(verbose).empty() || !Text::TrimView(versionOutput).empty();
  bool named = false;
  std::size_t start = 0;
  while (start <= verbose.size()) {
    // Either character ends a line, so "\r\n" yields an extra empty line, which matches nothing
    // below.
    std::size_t end = verbose.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = verbose.size();
    const std::string_view line = Text::TrimView(verbose.substr(start, end - start));
    if (!named) named = ReadVersionLine(line, facts);
    constexpr std::string_view kExe = "[debug] exe versions:";
    if (line.substr(0, kExe.size()) == kExe &&
        line.substr(kExe.size()).find("ffmpeg") != std::string_view::npos)
      facts.FfmpegFound = true;
    start = end + 1;
  }
  if (!named) {
    // Fills in the version alone; Kind stays Unknown, since this output is not searched for a
    // program's name.
    const std::string_view v = Text::TrimView(versionOutput);
    facts.Version = std::string(Text::TrimView(v.substr(0, v.find_first_of("\r\n"))));
  }
  return facts;
}

double VersionDate(std::string_view v) {
  // YYYY.MM.DD, each part its digits only.
  if (v.size() < 10 || v[4] != '.' || v[7] != '.') return 0.0;
  // For "2023.03.04" the parts start at 0, 5 and 8 and become 2023, 3 and 4.
  int parts[3] = {0, 0, 0};
  const std::size_t at[3] = {0, 5, 8}, len[3] = {4, 2, 2};
  for (int k = 0; k < 3; ++k)
    for (std::size_t i = at[k]; i < at[k] + len[k]; ++i) {
      if (v[i] < '0' || v[i] > '9') return 0.0;
      parts[k] = parts[k] * 10 + (v[i] - '0');
    }
  // Only a further dotted part may follow: "2024.10.22.232701" passes, "2023.03.045" does not.
  if (v.size() > 10 && v[10] != '.') return 0.0;
  if (parts[0] < 2000 || parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31) return 0.0;
  return EncodeOleDate({parts[0], parts[1], parts[2], 0, 0, 0, 0});
}

bool ToolLooksOld(const TToolFacts& facts, double nowOle) {
  const double date = VersionDate(facts.Version);
  // Without the test for 0, a version that has no date would count as tens of thousands of days
  // old.
  return facts.Kind == TToolKind::YtDlp && date > 0 && nowOle - date > kOldToolDays;
}

namespace {

constexpr std::size_t kProbeOutputLimit = 256 * 1024;

// The tool's merged output for these arguments, up to the limit; false when it could not
// be started (the code in `error`) or was stopped.
bool RunForOutput(const std::string& exe, const std::vector<std::string>& args, const TWakeup* stop,
                  int timeoutMs, std::string& out, int32_t& error) {
  TChildProcess process;
  error = process.Start(exe, args);
  if (error != 0) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[4096];
  for (;;) {
    if (stop && stop->Raised()) {
      process.Terminate();
      return false;
    }
    // Rounded up, so that a remainder under a millisecond still waits 1 ms instead of turning into
    // 0 and ending the loop early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const std::ptrdiff_t n = process.Read(buffer, sizeof buffer, int(left.count()), stop);
    if (n == 0) break;
    // Past the limit output is still read but dropped, so the loop goes on to the end of the
    // output or the deadline. The last append may overshoot the limit by less than one buffer.
    if (n > 0 && out.size() < kProbeOutputLimit) out.append(buffer, std::size_t(n));
  }
  // Reached at the end of the output and at the deadline alike; a run that timed out still returns
  // true with what it had written.
  process.Terminate();
  return true;
}

std::mutex KindsLock;
std::map<std::string, TToolKind> Kinds;

}  // namespace

TToolFacts ProbeTool(const std::string& executable, const TWakeup* stop, int timeoutMs) {
  std::string verbose, version;
  int32_t error = 0;
  // No configuration file may add an address or an option to a question about the tool.
  if (!RunForOutput(executable, {"--ignore-config", "--verbose"}, stop, timeoutMs, verbose,
                    error)) {
    TToolFacts facts;
    // Stays 0 when the run was stopped rather than refused by the system.
    facts.StartError = error;
    return facts;
  }
  TToolFacts facts = ParseToolFacts(verbose, {});
  // A second run, with its own full timeout, is made only when the first did not name the tool. If
  // it fails, the facts of the first stand.
  if (facts.Kind == TToolKind::Unknown &&
      RunForOutput(executable, {"--version"}, stop, timeoutMs, version, error))
    facts = ParseToolFacts(verbose, version);
  return facts;
}

TToolKind ToolKindOf(const std::string& executable, const TWakeup* stop) {
  {
    std::lock_guard<std::mutex> lock(KindsLock);
    if (const auto found = Kinds.find(executable); found != Kinds.end()) return found->second;
  }
  // Probed without the lock, so a slow tool does not hold up lookups of others. Two threads may
  // then probe the same tool at once, and the later one overwrites the entry.
  const TToolFacts facts = ProbeTool(executable, stop);
  if (stop && stop->Raised()) return facts.Kind;
  std::lock_guard<std::mutex> lock(KindsLock);
  // Unknown is kept like any other answer, so such a program is not run again until
  // ForgetToolKinds.
  Kinds[executable] = facts.Kind;
  return facts.Kind;
}

void ForgetToolKinds() {
  std::lock_guard<std::mutex> lock(KindsLock);
  Kinds.clear();
}
