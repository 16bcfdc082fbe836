#pragma once
// The few facts that differ between operating systems. Text is bytes: UTF-8 on Windows
// (converted here for the system's wide calls), the local 8-bit encoding elsewhere, where
// no conversion happens.
// Unless a function says otherwise it may be called from any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

#ifdef _WIN32
inline constexpr char PathDelim = '\\';
#else
inline constexpr char PathDelim = '/';
#endif

// Value of the environment variable whose name equals `name` ignoring ASCII case;
// empty when none is set.
std::string GetEnvIgnoreCase(const std::string& name);

// The folder of the store file, always ending with PathDelim: "localAppData" (any case),
// else on POSIX $XDG_DATA_HOME, else $HOME/.local/share; then "Brambleway". On Windows a
// file named "portable" beside the program puts it in "Brambleway" beside the program
// instead (PortableStoreFolder). Creates nothing.
std::string ComputeStoreFolder();

#ifdef _WIN32
// "<programFolder>Brambleway\" when a plain file named "portable" is in `programFolder`
// (which ends with PathDelim), else empty.
std::string PortableStoreFolder(const std::string& programFolder);
// The folder of the running program, ending with PathDelim; empty when unknown.
std::string ProgramFolder();
#endif

// The user's profile (home) folder with a trailing PathDelim, created when missing;
// empty when the system cannot supply one. $HOME on POSIX, %USERPROFILE% on Windows,
// when set to a folder; else what the system's user database or shell says.
std::string ProfileFolder();

// Every function here that takes a path refuses one with a NUL byte (false, or no
// facts): the system would read it cut short and act on another file.

// True for an existing regular file (a folder does not count).
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the folder and its missing parents. True when it exists afterwards.
bool ForceDirectories(const std::string& path);
// Moves a file, also across file systems (copy, then delete). Refused, returning false,
// when the target exists or the source cannot be moved; nothing changes then.
bool MoveFile(const std::string& from, const std::string& to);
bool DeleteFile(const std::string& path);

// True when `name` (no path) would be found as a program to run: on POSIX an executable
// regular file on $PATH, on Windows what SearchPath finds, ".exe" added.
bool ProgramOnSearchPath(const std::string& name);

// The system's message for one of its error codes (errno, or GetLastError on Windows).
// Windows' messages may name the object they are about ("%1 is not a valid Win32
// application"); `subject` takes that place.
std::string SystemErrorText(int code, const std::string& subject = {});

// What the file system says about one path, without following a symbolic link at its end.
struct TFileFacts {
  bool Regular = false;  // a plain file, not a link, folder, device or pipe
  bool Link = false;     // the path itself is a symbolic link (or on Windows a reparse point)
  // Names the file itself for as long as it exists, whatever its name: device and file
  // number. Empty when the system gives none.
  std::string Identity;
  // The latest of its creation, its last write and its last change of state, as an OLE
  // date in local time like NowOle. A change of state covers renames and new links and
  // cannot be set back by a program, so a file the downloader backdates still shows when
  // it was written.
  double Changed = 0.0;
  // When the file itself came into being (a rename keeps it), in the same form; 0 when
  // the file system does not tell.
  double Born = 0.0;
};
// False when nothing exists at the path (or it cannot be examined).
bool GetFileFacts(const std::string& path, TFileFacts& facts);

// Locale facts, from the user's regional settings (the process locale on POSIX).
// month is 1..12; the full name, e.g. "March".
std::string MonthName(int month);
char DecimalSeparator();
// Case-insensitive comparison by the user's locale rules: <0, 0, >0.
int CompareTextLocale(const std::string& a, const std::string& b);
inline bool SameTextLocale(const std::string& a, const std::string& b) {
  return CompareTextLocale(a, b) == 0;
}

// The current local date and time as an OLE Automation date (days since 1899-12-30).
double NowOle();

// The program's command-line arguments after its name, as Morva's text. Windows' narrow
// argv is in the ANSI code page and loses what it lacks; there they come from the wide
// command line.
std::vector<std::string> CommandLineArguments(int argc, char* argv[]);

#ifdef _WIN32
// Morva's text as the system's wide calls take it. Text that is no valid UTF-8 was
// written in the ANSI code page (by an older Morva, or by a program that knows no
// better) and is read in it, so such a name still finds its file.
std::wstring Wide(const std::string& text);
// A wide text of the system as Morva's UTF-8.
std::string Utf8(const wchar_t* text, std::size_t length);
inline std::string Utf8(const std::wstring& text) { return Utf8(text.data(), text.size()); }
// Bytes in a Windows code page (CP_ACP = 0, CP_OEMCP = 1, or a number) as UTF-8.
std::string FromCodePage(std::string_view bytes, unsigned codePage);
#endif

}  // namespace Platform
