/*
 * Works out where a yt-dlp release is fetched from, which of its files suits this machine, what
 * checksum that file must have and where the copy is kept. The functions share no state and do no
 * input or output: each maps the texts it is given to a text. AssetFor's name is the key
 * ExpectedSum looks up, and an empty result from either means there is nothing to use.
 */
#include "engine/ToolRelease.h"

#include "util/TextUtil.h"

namespace ToolRelease {

std::string ReleaseBase(std::string_view v) {
  // Only the loop-back address, spelt out, and a port; "127.0.0.1.example.org" or
  // "127.0.0.1@host" are other hosts.
  for (const std::string_view scheme :
       {std::string_view("http://"), std::string_view("https://")}) {
    const std::string_view host = "127.0.0.1";
    if (v.substr(0, scheme.size()) != scheme) continue;
    std::string_view rest = v.substr(scheme.size());
    if (rest.substr(0, host.size()) != host) break;
    rest.remove_prefix(host.size());
    if (!rest.empty() && rest[0] == ':') {
      std::size_t i = 1;
      while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
      if (i == 1) break;
      rest.remove_prefix(i);
    }
    if (!rest.empty() && rest[0] != '/') break;
    // Each `break` ends in the fixed address below; only a scheme that does not match goes on to
    // the next one.
    if (rest.find_first_of("@\\?#") != std::string_view::npos) break;
    std::string base(v);
    if (base.back() != '/') base += '/';
    return base;
  }
  return std::string(kReleaseBase);
}

std::string AssetFor(std::string_view system, std::string_view cpu, bool python3) {
  // Every processor but "i386" gets the same file here.
  if (system == "windows") return cpu == "i386" ? "yt-dlp_x86.exe" : "yt-dlp.exe";
  if (system == "darwin") return "yt-dlp_macos";
  if (system == "linux") {
    if (cpu == "x86_64") return "yt-dlp_linux";
    if (cpu == "arm64") return "yt-dlp_linux_aarch64";
    if (cpu == "arm") return "yt-dlp_linux_armv7l";
  }
  // Reached by Linux on a processor not listed above, and by systems not named here.
  return python3 && system != "windows" ? "yt-dlp" : "";
}

std::string ExpectedSum(std::string_view sums, std::string_view asset) {
  std::size_t start = 0;
  while (start < sums.size()) {
    std::size_t end = sums.find('\n', start);
    if (end == std::string_view::npos) end = sums.size();
    std::string_view line = Text::TrimView(sums.substr(start, end - start));
    start = end + 1;
    // "<64 hex digits>  <name>", the name after a '*' in binary mode.
    if (line.size() < 66) continue;
    const std::string_view hash = line.substr(0, 64);
    std::string_view name = Text::TrimView(line.substr(64));
    // The length test above makes index 64 valid.
    if (line[64] != ' ' && line[64] != '\t') continue;
    if (!name.empty() && name[0] == '*') name.remove_prefix(1);
    // The whole name must match, so "yt-dlp" does not pick the line of "yt-dlp.exe".
    if (name != asset) continue;
    std::string lower;
    for (const char c : hash) {
      const char l = Text::AsciiLower(c);
      // A bad digit in the matching line ends the search; later lines for the same name are not
      // tried.
      if (!((l >= '0' && l <= '9') || (l >= 'a' && l <= 'f'))) return {};
      lower += l;
    }
    return lower;
  }
  return {};
}

std::string KeptFolder(const std::string& storeFolder, char delim) {
  // `storeFolder` must already end with the delimiter, as none is put between: "/a/" gives
  // "/a/tools/".
  return storeFolder + "tools" + delim;
}

std::string KeptToolPath(const std::string& storeFolder, char delim, bool windows) {
  return KeptFolder(storeFolder, delim) + (windows ? "yt-dlp.exe" : "yt-dlp");
}

}  // namespace ToolRelease
