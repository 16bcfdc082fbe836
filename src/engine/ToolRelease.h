#pragma once
// Where Morva gets the current yt-dlp and how it checks what it got: the release
// address (fixed in the program), the file of the release that runs on this machine, and
// that file's SHA-256 from the release's "SHA2-256SUMS". The download itself is the
// window's (dialogs/ToolUpdater.h). Pure functions; any thread.

#include <string>
#include <string_view>

namespace ToolRelease {

// The yt-dlp project's downloads of its latest release.
inline constexpr std::string_view kReleaseBase =
    "https://github.com/yt-dlp/yt-dlp/releases/latest/download/";
inline constexpr std::string_view kSumsName = "SHA2-256SUMS";
// For tests only: names a release folder on a server of this machine, "http://127.0.0.1:PORT/..."
// (or https). Any other value is ignored, so it cannot send Morva anywhere else.
inline constexpr const char* kTestServerVariable = "MORVA_TEST_RELEASE_URL";

// The release folder, ending in '/': the variable's value when it names 127.0.0.1 as said,
// else kReleaseBase.
std::string ReleaseBase(std::string_view variableValue);

// The release file for a system ("linux", "windows", "darwin") and processor ("x86_64",
// "arm64", "arm", "i386"), as Qt's QSysInfo names them: the standalone build where there
// is one, else on Linux the Python zip program when Python 3 is there; empty when none
// fits.
std::string AssetFor(std::string_view system, std::string_view cpu, bool python3);

// The SHA-256 the sums file gives for `asset`, in lower-case hex; empty when it lists none
// (or a malformed one).
std::string ExpectedSum(std::string_view sums, std::string_view asset);

// Where Morva keeps its copy: the store folder's "tools" folder.
std::string KeptFolder(const std::string& storeFolder, char delim);
std::string KeptToolPath(const std::string& storeFolder, char delim, bool windows);

}  // namespace ToolRelease
