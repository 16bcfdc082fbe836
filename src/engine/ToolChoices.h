#pragma once
// The choices a user makes once in Options (cookies, a speed limit, what to embed,
// SponsorBlock, extra arguments) and the audio-only choices of the format box, turned
// into the tool's arguments; and what Morva learns about a tool by running it (its kind,
// version, whether it finds ffmpeg).
//
// Every choice travels as one argument ("--limit-rate=500K"), so no value of a setting can
// be read as an option of its own, and every address still comes after "--". Only the
// extra arguments are options the user types; they go before "--".
//
// The pure functions may be called from any thread. ProbeTool runs the tool and blocks:
// never on the GUI thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Options.h"

class TWakeup;

// Which downloader a program is, by what it says of itself.
enum class TToolKind : int32_t { Unknown = 0, YtDlp = 1, YoutubeDl = 2 };

// The browsers whose cookies yt-dlp reads, by the names it takes.
inline constexpr std::array<std::string_view, 8> kCookieBrowsers = {
    "brave", "chrome", "chromium", "edge", "firefox", "opera", "safari", "vivaldi"};

// The format box's audio-only choices, as shown and stored in a record's Format.
inline constexpr std::array<std::string_view, 4> kAudioChoices = {"audio: mp3", "audio: m4a",
                                                                  "audio: opus", "audio: best"};
// The codec an audio choice asks for ("mp3", "m4a", "opus"; "best" keeps what comes),
// or empty when `format` is a format code.
std::string AudioCodecOf(std::string_view format);

// The Downloads choices a job takes from the settings.
struct TDownloadChoices {
  std::string CookiesBrowser;
  std::string CookiesFile;
  std::string SpeedLimit;
  bool EmbedSubtitles = false;
  bool EmbedThumbnail = false;
  bool EmbedMetadata = false;
  bool EmbedChapters = false;
  bool RemoveSponsors = false;
  std::string ExtraArguments;

  static TDownloadChoices Of(const TOptions& options);
  // Puts these choices into `options`, the inverse of Of.
  void ApplyTo(TOptions& options) const;
  // Whether any choice's argument depends on the tool's kind (extra arguments do not).
  bool NeedKind() const;
  bool operator==(const TDownloadChoices&) const = default;
};

// Splits text as a POSIX shell splits words: blanks separate, '...' keeps everything,
// "..." keeps all but \" \\ \$ \` (and a backslash before a line end joins lines), a
// backslash outside quotes keeps the next character. Nothing is expanded. False with
// `error` said in words when a quote is left open.
bool SplitArguments(std::string_view text, std::vector<std::string>& words, std::string& error);

// The problem with the extra arguments as the user typed them, or empty when they can be
// used: an open quote, or a "--" of their own (Morva's "--" must be the one before the
// address).
std::string ExtraArgumentsProblem(std::string_view text);
// A speed limit the tool reads: digits, at most one '.', then nothing or one of K, M, G
// (either case). Empty is no limit and valid.
bool ValidSpeedLimit(std::string_view text);

// The arguments the choices give a tool of `kind` for a job of `media` (a download of the
// media: the embeds, SponsorBlock) or another kind (cookies, limit and extra arguments
// only), extra arguments last. `notTaken`, when given, receives the names of the chosen
// choices the tool cannot take, in the Options window's words.
std::vector<std::string> ChoiceArguments(const TDownloadChoices& choices, TToolKind kind,
                                         bool media, std::vector<std::string>* notTaken = nullptr);

// What a tool says about itself.
struct TToolFacts {
  bool Answered = false;  // it started and wrote something
  TToolKind Kind = TToolKind::Unknown;
  std::string Version;       // "2023.03.04", without a channel ("stable@") or build hash
  bool FfmpegFound = false;  // the tool reported an ffmpeg it will use
  int32_t StartError = 0;    // the system's code when it could not be started
};

// The facts from the output of `TOOL --ignore-config --verbose` (a yt-dlp or youtube-dl
// writes its name, version and the programs it found in its "[debug]" lines) and, for a
// tool that wrote none, the first line of its `--version`.
TToolFacts ParseToolFacts(std::string_view verboseOutput, std::string_view versionOutput);
// The version's date as an OLE date (local midnight), 0 when it does not begin with one
// ("2023.03.04", "2024.10.22.232701").
double VersionDate(std::string_view version);
// Whether a yt-dlp of this version is old enough that sites may refuse it.
inline constexpr double kOldToolDays = 60.0;
bool ToolLooksOld(const TToolFacts& facts, double nowOle);

// Runs the tool (without a shell, with the arguments above) and reads what it says.
// Each run is given at most `timeoutMs`; a raised `stop` ends it at once. Blocks.
TToolFacts ProbeTool(const std::string& executable, const TWakeup* stop = nullptr,
                     int timeoutMs = 15000);
// The kind of `executable`, probed once per run of Morva and kept; any thread. A probe
// that was stopped is not kept. ForgetToolKinds drops what was kept (a tool replaced).
TToolKind ToolKindOf(const std::string& executable, const TWakeup* stop = nullptr);
void ForgetToolKinds();
