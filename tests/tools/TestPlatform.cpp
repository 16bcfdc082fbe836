// System calls behind TestPlatform.h.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "TestPlatform.h"

namespace TestPlatform {

// Gives the tests their system helpers, with a Windows or a POSIX body chosen at compile time
// wherever the two differ. The functions keep no state of their own and need no order of calls.
// What they change lies outside: a folder on disk, which the caller must remove, and the
// environment, which the whole process shares. Only making the folder throws on a failed system
// call.
std::string MakeTempFolder(const std::string& prefix) {
#ifdef _WIN32
  std::error_code ec;
  std::string base = std::filesystem::temp_directory_path(ec).string();
  if (base.empty()) throw std::runtime_error("no temp folder");
  if (base.back() != '\\' && base.back() != '/') base += '\\';
  std::random_device seed;
  // The shift binds tighter than ^, so the process id lands in the upper 32 bits, and test
  // processes started together differ even if random_device repeats itself.
  std::mt19937_64 random(
      seed() ^ std::uint64_t(::GetCurrentProcessId()) << 32 ^
      std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = base + prefix + std::to_string(random() % 1000000000ull);
    if (::CreateDirectoryA(path.c_str(), nullptr)) return path;
    // Only a taken name is worth another try; other errors go straight to the throw.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a temp folder in " + base);
#else
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so the string must be writable and then holds the real
  // path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
#endif
}

void SetEnv(const std::string& name, const char* value) {
#ifdef _WIN32
  // _putenv_s keeps the C runtime's copy (getenv) and the process's (children) in step;
  // an empty value removes the variable there, so an empty one is set by the system call.
  ::_putenv_s(name.c_str(), value ? value : "");
  ::SetEnvironmentVariableA(name.c_str(), value);
#else
  if (value)
    ::setenv(name.c_str(), value, 1);
  else
    ::unsetenv(name.c_str());
#endif
}

bool ProcessAlive(std::int64_t pid) {
  // To kill, 0 and negative numbers mean process groups, which could look alive.
  if (pid <= 0) return false;
#ifdef _WIN32
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
  // Denied access still proves that the process exists.
  if (!h) return ::GetLastError() == ERROR_ACCESS_DENIED;
  // A process handle is signaled once the process ends, so a zero wait tells without blocking.
  const bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return running;
#else
  if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;  // no /proc: trust kill
  std::string all;
  try {
    all.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return false;  // it ended between the open and the read (ESRCH)
  }
  // The name in parentheses may itself hold ')' or spaces, hence the last one: in "42 (a) b) Z 1"
  // close is 8 and the state at 10 is Z, so gone.
  std::size_t close = all.rfind(')');
  if (close == std::string::npos || close + 2 >= all.size()) return true;
  char state = all[close + 2];
  return state != 'Z' && state != 'X';
#endif
}

bool RunningUnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

std::string SystemMessage(int code) {
#ifdef _WIN32
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, DWORD(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n && text ? std::string(text, n) : std::string();
  if (text) ::LocalFree(text);
  // "Access is denied.\r\n" becomes "Access is denied".
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message;
#else
  return std::system_category().message(code);
#endif
}

std::int64_t OwnPid() {
#ifdef _WIN32
  return std::int64_t(::GetCurrentProcessId());
#else
  return std::int64_t(::getpid());
#endif
}

void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace TestPlatform
