// A scripted stand-in for the downloader tool, for deterministic tests.
//
// MORVA_STANDIN_ARGS names a file that receives the arguments, one per line.
// MORVA_STANDIN_SCRIPT names the script (none: exit 0). One command per line; TEXT and
// PATH take the escapes \r \n \t \\ \xHH:
//   # comment            out TEXT        line TEXT       err TEXT
//   burst N TEXT         bytes N HH      sleep MS        touch PATH
//   child MS             chatter MS      pid             close           hang
//   exit N               fds             nosigterm       await PATH
// "child" starts a grandchild that sleeps MS ms (it shares the output pipe, like a
// tool's helper program would); "chatter" starts one that writes the line "chatter"
// every millisecond for MS ms; "child", "chatter" and "pid" append a pid to
// MORVA_STANDIN_PIDS. "nosigterm" ignores SIGTERM from then on, in the stand-in and in
// every helper it starts afterwards.
// "await" waits until PATH exists (a test's gate: the test makes the file when it is ready
// for what follows).
// "close" closes standard output and error and goes on with the script. "fds" writes
// "fds" and the numbers of its open descriptors, as one line (on Linux; elsewhere only
// "fds"). Output is binary: no line-end translation on Windows.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

#ifdef __MINGW32__
// Arguments reach main as the command line gave them, without wildcard expansion.
extern "C" {
int _dowildcard = 0;
}
#endif

// The grandchildren that "child" and "chatter" start: on Windows the stand-in again,
// with one of these first arguments.
constexpr const char* kSleeperArg = "--morva-standin-sleep";
constexpr const char* kChatterArg = "--morva-standin-chatter";

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
#ifdef _WIN32
    const int n = ::_write(fd, data, unsigned(std::min<std::size_t>(size, 1u << 30)));
#else
    const ssize_t n = ::write(fd, data, size);
#endif
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the reader went away; keep playing the script
    }
    data += n;
    size -= std::size_t(n);
  }
}

void SleepMs(long ms) {
#ifdef _WIN32
  ::Sleep(DWORD(ms < 0 ? 0 : ms));
#else
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
#endif
}

#ifdef _WIN32
using TPid = unsigned long;
TPid OwnPid() {
  return ::GetCurrentProcessId();
}
#else
using TPid = pid_t;
TPid OwnPid() {
  return ::getpid();
}
#endif

// What a grandchild does: sleep, or write "chatter" every millisecond, for `ms` ms.
void RunHelper(const char* mode, long ms) {
  if (std::strcmp(mode, kChatterArg) != 0) return SleepMs(ms);
  for (long i = 0; i < ms; ++i) {
    WriteAll(1, "chatter\n", 8);
    SleepMs(1);
  }
}

// Starts a grandchild (RunHelper) that shares our standard handles; its pid, or 0.
TPid StartHelper(const char* mode, long ms) {
#ifdef _WIN32
  char path[MAX_PATH];
  const DWORD len = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (len == 0 || len >= MAX_PATH) return 0;
  std::string line = std::string("\"") + path + "\" " + mode + " " + std::to_string(ms);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessA(path, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi))
    return 0;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return pi.dwProcessId;
#else
  const pid_t pid = ::fork();
  if (pid == 0) {
    RunHelper(mode, ms);
    ::_exit(0);
  }
  return pid > 0 ? pid : 0;
#endif
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescape(const std::string& s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      r += s[i];
      continue;
    }
    char c = s[++i];
    if (c == 'r') {
      r += '\r';
    } else if (c == 'n') {
      r += '\n';
    } else if (c == 't') {
      r += '\t';
    } else if (c == '\\') {
      r += '\\';
    } else if (c == 'x' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      r += char(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
    } else {
      r += '\\';
      r += c;
    }
  }
  return r;
}

#ifdef _WIN32
// Arguments and paths as UTF-8, as Morva hands them over; the narrow argv and file names
// of the C runtime would go through the ANSI code page and lose what it lacks.
std::string Utf8Of(const wchar_t* w) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(std::size_t(n > 0 ? n : 1), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.pop_back();
  return s;
}
std::wstring WideOf(const std::string& s) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(std::size_t(n > 0 ? n : 1), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
  w.pop_back();
  return w;
}
#endif

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
#ifdef _WIN32
  (void)argv;
  int n = 0;
  if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n)) {
    for (int i = 1; i < n && i < argc; ++i) args.push_back(Utf8Of(wide[i]));
    ::LocalFree(wide);
  }
#else
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
#endif
  return args;
}

void Touch(const std::string& path) {
#ifdef _WIN32
  const HANDLE h = ::CreateFileW(WideOf(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
#else
  std::ofstream(path, std::ios::binary | std::ios::trunc);
#endif
}

void AppendPid(TPid pid) {
  const char* file = std::getenv("MORVA_STANDIN_PIDS");
  if (!file) return;
  std::ofstream f(file, std::ios::binary | std::ios::app);
  f << pid << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && (std::strcmp(argv[1], kSleeperArg) == 0 || std::strcmp(argv[1], kChatterArg) == 0)) {
#ifdef _WIN32
    ::_setmode(1, _O_BINARY);
#endif
    RunHelper(argv[1], std::atol(argv[2]));
    return 0;
  }
#ifdef _WIN32
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
#else
  // The real tool dies of a broken pipe only after noticing it; the stand-in just goes on.
  ::signal(SIGPIPE, SIG_IGN);
#endif

  if (const char* argsFile = std::getenv("MORVA_STANDIN_ARGS")) {
    std::ofstream f(argsFile, std::ios::binary | std::ios::trunc);
    for (const std::string& a : Arguments(argc, argv)) f << a << '\n';
  }
  const char* scriptFile = std::getenv("MORVA_STANDIN_SCRIPT");
  if (!scriptFile) return 0;
  std::stringstream script;
  {
    // Read at once and closed, so "fds" sees only what the tool inherited.
    std::ifstream file(scriptFile, std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "standin: cannot read %s\n", scriptFile);
      return 3;
    }
    script << file.rdbuf();
  }

  std::string raw;
  while (std::getline(script, raw)) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (raw.empty() || raw[0] == '#') continue;
    std::size_t sp = raw.find(' ');
    std::string cmd = raw.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : raw.substr(sp + 1);

    if (cmd == "out" || cmd == "line" || cmd == "err") {
      std::string text = Unescape(rest);
      if (cmd == "line") text += '\n';
      WriteAll(cmd == "err" ? 2 : 1, text.data(), text.size());
    } else if (cmd == "burst") {
      std::istringstream in(rest);
      long n = 0;
      in >> n;
      std::string text;
      std::size_t sp2 = rest.find(' ');
      if (sp2 != std::string::npos) text = Unescape(rest.substr(sp2 + 1));
      // Written in large blocks, as a tool with a buffered stdout would.
      std::string block;
      for (long i = 0; i < n; ++i) {
        block += text;
        if (block.size() >= 65536) {
          WriteAll(1, block.data(), block.size());
          block.clear();
        }
      }
      WriteAll(1, block.data(), block.size());
    } else if (cmd == "bytes") {
      std::istringstream in(rest);
      long n = 0;
      std::string hex;
      in >> n >> hex;
      char fill = char(std::strtol(hex.c_str(), nullptr, 16));
      std::string block(std::size_t(n > 0 ? n : 0), fill);
      WriteAll(1, block.data(), block.size());
    } else if (cmd == "sleep") {
      SleepMs(std::atol(rest.c_str()));
    } else if (cmd == "await") {
      const std::string path = Unescape(rest);
      while (!std::ifstream(path, std::ios::binary)) SleepMs(5);
    } else if (cmd == "touch") {
      Touch(Unescape(rest));
    } else if (cmd == "child") {
      if (TPid pid = StartHelper(kSleeperArg, std::atol(rest.c_str()))) AppendPid(pid);
    } else if (cmd == "chatter") {
      if (TPid pid = StartHelper(kChatterArg, std::atol(rest.c_str()))) AppendPid(pid);
    } else if (cmd == "nosigterm") {
#ifndef _WIN32
      ::signal(SIGTERM, SIG_IGN);
#endif
    } else if (cmd == "pid") {
      AppendPid(OwnPid());
    } else if (cmd == "close") {
#ifdef _WIN32
      // Both numbers may share one handle; closing it twice is harmless. Wine gives a
      // program started without a window a hidden console that keeps its own copy of the
      // output handle until the program leaves that console; Windows' console does not.
      ::_close(1);
      ::_close(2);
      ::FreeConsole();
#else
      ::close(1);
      ::close(2);
#endif
    } else if (cmd == "fds") {
      std::string text = "fds";
#ifdef __linux__
      if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d)) {
          if (e->d_name[0] == '.' || std::atoi(e->d_name) == ::dirfd(d)) continue;
          text += ' ';
          text += e->d_name;
        }
        ::closedir(d);
      }
#endif
      text += '\n';
      WriteAll(1, text.data(), text.size());
    } else if (cmd == "hang") {
#ifdef _WIN32
      for (;;) ::Sleep(INFINITE);
#else
      for (;;) ::pause();
#endif
    } else if (cmd == "exit") {
      return std::atoi(rest.c_str());
    } else {
      std::fprintf(stderr, "standin: unknown command %s\n", cmd.c_str());
      return 3;
    }
  }
  return 0;
}
