#pragma once
// The few things tests need from the operating system, for Linux and Windows alike:
// the path delimiter, a fresh temporary folder, the environment, whether a process
// still runs, and a pause. No system header is included here, so Windows' macros
// (DeleteFile, MoveFile) do not reach the tests. Part of morva_testtools.

#include <cstdint>
#include <string>

namespace TestPlatform {

#ifdef _WIN32
inline constexpr char Delim = '\\';
// The separator of the search path (PATH).
inline constexpr char PathListSep = ';';
// The error of opening a folder as a file: ERROR_ACCESS_DENIED.
inline constexpr int kFolderAsFileError = 5;
#else
inline constexpr char Delim = '/';
inline constexpr char PathListSep = ':';
inline constexpr int kFolderAsFileError = 21;  // EISDIR
#endif

// The path with every slash turned into the platform's delimiter, for expectations
// written once for both systems: Native("/home/u/") is "\\home\\u\\" on Windows.
inline std::string Native(std::string path) {
  for (char& c : path)
    if (c == '/') c = Delim;
  return path;
}

// Creates a new, empty folder under the system's temp folder and returns its full path
// (without a trailing delimiter). Throws std::runtime_error when it cannot.
std::string MakeTempFolder(const std::string& prefix = "morva-test-");

// Sets (value given) or removes (nullptr) an environment variable of this process; the
// children it starts inherit it.
void SetEnv(const std::string& name, const char* value);

// True while the process runs. A zombie counts as gone: nobody may reap orphans in a
// container.
bool ProcessAlive(std::int64_t pid);

// True when the program runs under Wine rather than on Windows itself.
bool RunningUnderWine();
// Why a test that needs a file's creation time is skipped there.
inline constexpr const char* kWineHasNoBirthTime =
    "Wine reports a file's creation time as the time of its last change on this file "
    "system, so a file rewritten during the job looks newly made";

// The system's message for an error code, as the code under test reports it
// (Windows: FormatMessage without the final period; POSIX: strerror).
std::string SystemMessage(int code);
// The message of opening a folder as a file ("Is a directory", "Access is denied").
inline std::string FolderAsFileMessage() {
  return SystemMessage(kFolderAsFileError);
}

// This process's id.
std::int64_t OwnPid();

void SleepMs(int ms);

}  // namespace TestPlatform
