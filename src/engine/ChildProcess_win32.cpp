// The Windows child process: CreateProcess without a shell, the merged output through an
// overlapped named pipe (anonymous pipes cannot wait with a timeout), and a job object
// that holds the whole tree and kills it when closed.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cctype>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "engine/ChildProcess.h"
#include "platform/Platform.h"
#include "util/TextUtil.h"

namespace {

constexpr DWORD kPipeBuffer = 65536;
constexpr std::size_t kReadChunk = 4096;
// CreateProcess takes a command line of at most 32,767 characters, its end included.
constexpr std::size_t kMaxCommandLine = 32767;

// One argument as the Microsoft C runtime splits a command line: quotes only when
// needed; backslashes are literal unless they precede a quote, then they are doubled.
void AppendQuoted(std::string& line, const std::string& arg, bool always = false) {
  if (!always && !arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    line += arg;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line.append(backslashes * 2 + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += c;
  }
  // Before the closing quote every backslash is doubled.
  line.append(backslashes * 2, '\\');
  line += '"';
}

// The program itself is not parsed by the C runtime but by CreateProcess, which takes
// everything up to the next quote: no escapes, so a name with a quote cannot be given.
std::string CommandLine(const std::string& program, const std::vector<std::string>& args,
                        bool batch) {
  std::string line = "\"" + program + "\"";
  for (const auto& a : args) {
    line += ' ';
    // cmd.exe reads & | < > ^ ( ) literally only inside quotes, so a batch file gets
    // every argument quoted.
    AppendQuoted(line, a, batch);
  }
  return line;
}

// A .bat or .cmd runs through cmd.exe, which parses the command line again.
bool IsBatchFile(const std::string& program) {
  if (program.size() < 4) return false;
  std::string ext = program.substr(program.size() - 4);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".bat" || ext == ".cmd";
}

// Inside cmd's quotes a quote or a line break would end the quoting and let the rest of
// an address (outside input) act as commands; such arguments are refused.
bool SafeForBatch(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a.find_first_of("\"\r\n") != std::string::npos) return false;
  return true;
}

// cmd.exe also replaces %NAME% (and %NAME:...%) by the variable's value before it looks
// at quotes, also inside them, and no escape prevents it; a value with a quote, or the
// command line itself (CMDCMDLINE), would end the quoting as above. Undefined names stay
// as they are, so percent-encoded addresses and the output template pass. True when a
// pair of percent signs in `text` names a variable that cmd would expand.
bool NamesCmdVariable(const std::string& text) {
  static const char* const kDynamic[] = {"CD",         "DATE",
                                         "TIME",       "RANDOM",
                                         "ERRORLEVEL", "CMDEXTVERSION",
                                         "CMDCMDLINE", "__CD__",
                                         "__APPDIR__", "HIGHESTNUMANODENUMBER"};
  std::size_t start = text.find('%');
  while (start != std::string::npos) {
    const std::size_t end = text.find('%', start + 1);
    if (end == std::string::npos) break;
    const std::string inner = text.substr(start + 1, end - start - 1);
    const std::string name = inner.substr(0, inner.find(':'));
    if (!name.empty()) {
      if (name[0] == '=' ||
          ::GetEnvironmentVariableW(Platform::Wide(name).c_str(), nullptr, 0) > 0)
        return true;
      for (const char* d : kDynamic)
        if (Text::SameTextAscii(name, d)) return true;
    }
    // cmd leaves an unknown pair alone and goes on from its second sign.
    start = end;
  }
  return false;
}

void CloseHandleOnce(HANDLE& h) {
  if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  h = nullptr;
}

}  // namespace

struct TWakeup::TImpl {
  HANDLE Event = nullptr;  // manual reset: stays signalled once raised
  std::atomic<bool> Flag{false};
};

TWakeup::TWakeup() : Impl(std::make_unique<TImpl>()) {
  Impl->Event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

TWakeup::~TWakeup() {
  CloseHandleOnce(Impl->Event);
}

void TWakeup::Raise() {
  Impl->Flag.store(true);
  if (Impl->Event) ::SetEvent(Impl->Event);
}

bool TWakeup::Raised() const {
  return Impl->Flag.load();
}

bool TWakeup::WaitUntil(std::chrono::steady_clock::time_point until) {
  using namespace std::chrono;
  while (!Raised()) {
    const auto left = duration_cast<milliseconds>(until - steady_clock::now() + microseconds(999));
    if (left.count() <= 0) return false;
    const DWORD ms = DWORD(std::min<long long>(left.count(), 1000 * 1000));
    if (Impl->Event)
      ::WaitForSingleObject(Impl->Event, ms);
    else
      ::Sleep(std::min<DWORD>(ms, 10));
  }
  return true;
}

struct TChildProcess::TImpl {
  HANDLE Process = nullptr;
  HANDLE Job = nullptr;
  HANDLE OutRead = nullptr;  // server end of the output pipe, overlapped
  HANDLE InWrite = nullptr;  // the child's input, kept open and never written
  DWORD ProcessId = 0;
  OVERLAPPED Overlapped{};
  bool ReadPending = false;
  bool Ended = false;
  bool Terminated = false;
  bool ExitedByItself = false;  // seen ended before any Terminate
  bool Batch = false;           // run through cmd.exe, which writes in its console's code page
  // Set once Read has seen the tool gone: what the pipe held then is still read in full,
  // anything after that only until the pipe is empty or the grace time is over. The
  // console host of a window-less tool, or a helper it started, may keep the pipe open.
  bool Draining = false;
  std::size_t DrainBudget = 0;
  ULONGLONG DrainUntil = 0;
  char Buffer[kReadChunk];
  std::string Leftover;  // bytes that arrived beyond what the caller asked for

  ~TImpl() {
    CancelRead();
    CloseHandleOnce(OutRead);
    CloseHandleOnce(InWrite);
    CloseHandleOnce(Overlapped.hEvent);
    CloseHandleOnce(Process);
    CloseHandleOnce(Job);  // kill-on-close ends whatever is left of the tree
  }

  // The buffer and the OVERLAPPED must stay valid until a pending read is over.
  void CancelRead() {
    if (!ReadPending) return;
    DWORD n = 0;
    ::CancelIoEx(OutRead, &Overlapped);
    ::GetOverlappedResult(OutRead, &Overlapped, &n, TRUE);
    ReadPending = false;
  }
};

TChildProcess::TChildProcess() : Impl(std::make_unique<TImpl>()) {}

TChildProcess::~TChildProcess() {
  Terminate();
}

int64_t TChildProcess::Pid() const {
  return Impl->ProcessId;
}

int32_t TChildProcess::Start(const std::string& program, const std::vector<std::string>& args) {
  if (Impl->Process) return kNoErrorCode;
  if (program.empty()) return ERROR_FILE_NOT_FOUND;
  const bool batch = IsBatchFile(program);
  if (batch && !SafeForBatch(args)) return ERROR_BAD_ARGUMENTS;
  std::string line = CommandLine(program, args, batch);
  if (line.size() >= kMaxCommandLine) return ERROR_FILENAME_EXCED_RANGE;
  // The arguments follow the quoted program and a blank.
  if (batch && NamesCmdVariable(line.substr(program.size() + 2))) return ERROR_BAD_ARGUMENTS;

  static std::atomic<unsigned> counter{0};
  std::string pipeName = "\\\\.\\pipe\\morva-" + std::to_string(::GetCurrentProcessId()) + "-" +
                         std::to_string(counter++);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead = ::CreateNamedPipeA(
      pipeName.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
      kPipeBuffer, 0, nullptr);
  if (outRead == INVALID_HANDLE_VALUE) return int32_t(::GetLastError());
  HANDLE outWrite = ::CreateFileA(pipeName.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE inRead = nullptr, inWrite = nullptr;
  auto fail = [&](DWORD code) {
    CloseHandleOnce(outRead);
    CloseHandleOnce(outWrite);
    CloseHandleOnce(inRead);
    CloseHandleOnce(inWrite);
    return code ? int32_t(code) : kNoErrorCode;
  };
  if (outWrite == INVALID_HANDLE_VALUE) return fail(::GetLastError());
  if (!::CreatePipe(&inRead, &inWrite, &inherit, 0)) return fail(::GetLastError());
  ::SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);

  // Only the two pipe ends are inherited, whatever else this process holds.
  SIZE_T attrSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
  // operator new gives the alignment the list needs.
  std::unique_ptr<char[]> attrBytes(new char[attrSize]);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBytes.get());
  if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize)) return fail(::GetLastError());
  HANDLE inherited[2] = {inRead, outWrite};
  if (!::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr)) {
    DWORD err = ::GetLastError();
    ::DeleteProcThreadAttributeList(attrs);
    return fail(err);
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = inRead;
  si.StartupInfo.hStdOutput = outWrite;
  si.StartupInfo.hStdError = outWrite;
  si.lpAttributeList = attrs;

  PROCESS_INFORMATION pi{};
  // Suspended until it sits in the job, so nothing it starts can escape the tree.
  // The wide call: every argument keeps its Unicode, whatever the ANSI code page.
  std::wstring wideLine = Platform::Wide(line);
  BOOL ok = ::CreateProcessW(nullptr, wideLine.data(), nullptr, nullptr, TRUE,
                             CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT,
                             nullptr, nullptr, &si.StartupInfo, &pi);
  DWORD startErr = ok ? 0 : ::GetLastError();
  ::DeleteProcThreadAttributeList(attrs);
  CloseHandleOnce(inRead);
  CloseHandleOnce(outWrite);
  if (!ok) return fail(startErr);

  HANDLE job = ::CreateJobObjectA(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!job ||
      !::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !::AssignProcessToJobObject(job, pi.hProcess)) {
    DWORD err = ::GetLastError();
    ::TerminateProcess(pi.hProcess, 0);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandleOnce(pi.hThread);
    CloseHandleOnce(pi.hProcess);
    CloseHandleOnce(job);
    return fail(err);
  }
  ::ResumeThread(pi.hThread);
  CloseHandleOnce(pi.hThread);

  Impl->Process = pi.hProcess;
  Impl->ProcessId = pi.dwProcessId;
  Impl->Job = job;
  Impl->OutRead = outRead;
  Impl->InWrite = inWrite;
  Impl->Overlapped.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Impl->Batch = batch;
  return 0;
}

bool TChildProcess::TooLong(int32_t code) {
  return code == int32_t(ERROR_FILENAME_EXCED_RANGE);
}

bool TChildProcess::RefusedByBatchFile(const std::string& arg) {
  std::string quoted;
  AppendQuoted(quoted, arg, true);
  return !SafeForBatch({arg}) || NamesCmdVariable(quoted);
}

std::string TChildProcess::OutputText(std::string line) const {
  if (Text::IsUtf8(line)) return line;
  // A console made for a program started without one has the OEM code page, unless the
  // tool changed it (chcp), which only it knows; Python and most other programs write to
  // a pipe in the ANSI code page.
  return Platform::FromCodePage(line, Impl->Batch ? CP_OEMCP : CP_ACP);
}

std::ptrdiff_t TChildProcess::Read(char* buffer, std::size_t size, int timeoutMs,
                                   const TWakeup* wake) {
  auto& d = *Impl;
  if (size == 0) return kReadTimeout;
  if (!d.Leftover.empty()) {
    std::size_t n = std::min(size, d.Leftover.size());
    std::memcpy(buffer, d.Leftover.data(), n);
    d.Leftover.erase(0, n);
    return std::ptrdiff_t(n);
  }
  if (d.Ended || !d.OutRead || !d.Overlapped.hEvent) return 0;
  auto end = [&d] {
    d.CancelRead();
    d.Ended = true;
    return std::ptrdiff_t(0);
  };
  const ULONGLONG deadline = ::GetTickCount64() + ULONGLONG(std::max(timeoutMs, 0));
  const HANDLE wakeEvent = wake ? wake->Impl->Event : nullptr;
  for (;;) {
    if (wake && wake->Raised()) return kReadTimeout;
    if (!d.Draining && d.Process && ::WaitForSingleObject(d.Process, 0) == WAIT_OBJECT_0) {
      // Everything the tool wrote is in the pipe now, or in a read already under way.
      d.Draining = true;
      DWORD pending = 0;
      if (!::PeekNamedPipe(d.OutRead, nullptr, 0, nullptr, &pending, nullptr)) pending = 0;
      d.DrainBudget = std::size_t(pending) + (d.ReadPending ? kReadChunk : 0);
      d.DrainUntil = ::GetTickCount64() + kExitGraceMs;
    }
    if (d.Draining && d.DrainBudget == 0 && ::GetTickCount64() >= d.DrainUntil) return end();
    if (!d.ReadPending) {
      ::ResetEvent(d.Overlapped.hEvent);
      if (!::ReadFile(d.OutRead, d.Buffer, DWORD(kReadChunk), nullptr, &d.Overlapped) &&
          ::GetLastError() != ERROR_IO_PENDING) {
        d.Ended = true;  // broken pipe: every writer has gone
        return 0;
      }
      d.ReadPending = true;  // an immediate completion also signals the event
    }
    DWORD waitMs = 0;
    if (!d.Draining) {
      if (timeoutMs == kWaitForever) {
        waitMs = INFINITE;
      } else {
        const ULONGLONG now = ::GetTickCount64();
        waitMs = now < deadline ? DWORD(deadline - now) : 0;
      }
    }
    // The read, the wake-up and, until it is seen, the tool's own end.
    HANDLE handles[3] = {d.Overlapped.hEvent, nullptr, nullptr};
    DWORD count = 1;
    DWORD wakeIndex = MAXDWORD, processIndex = MAXDWORD;
    if (wakeEvent) {
      wakeIndex = count;
      handles[count++] = wakeEvent;
    }
    if (!d.Draining && d.Process) {
      processIndex = count;
      handles[count++] = d.Process;
    }
    const DWORD wait = ::WaitForMultipleObjects(count, handles, FALSE, waitMs);
    if (wait == WAIT_FAILED) return end();
    if (wait == WAIT_TIMEOUT) {
      // Empty after the tool's exit, yet open: only another holder's copy keeps it so.
      if (d.Draining) return end();
      return kReadTimeout;
    }
    if (wait == WAIT_OBJECT_0 + wakeIndex) return kReadTimeout;
    if (wait == WAIT_OBJECT_0 + processIndex) continue;  // the loop notices the exit
    if (wait != WAIT_OBJECT_0) return end();            // a handle went bad
    DWORD n = 0;
    BOOL ok = ::GetOverlappedResult(d.OutRead, &d.Overlapped, &n, FALSE);
    d.ReadPending = false;
    if (!ok) {
      d.Ended = true;
      return 0;
    }
    if (n == 0) return kReadTimeout;  // a zero-length write is not the end
    d.DrainBudget -= std::min(d.DrainBudget, std::size_t(n));
    std::size_t give = std::min<std::size_t>(size, n);
    std::memcpy(buffer, d.Buffer, give);
    if (give < n) d.Leftover.assign(d.Buffer + give, n - give);
    return std::ptrdiff_t(give);
  }
}

bool TChildProcess::Running() {
  return Impl->Process && ::WaitForSingleObject(Impl->Process, 0) == WAIT_TIMEOUT;
}

bool TChildProcess::ExitCode(int64_t& code) {
  auto& d = *Impl;
  if (!d.Process) return false;
  if (!d.Terminated && ::WaitForSingleObject(d.Process, 0) == WAIT_OBJECT_0)
    d.ExitedByItself = true;
  DWORD exitCode = 0;
  if (!d.ExitedByItself || !::GetExitCodeProcess(d.Process, &exitCode)) return false;
  code = int64_t(exitCode);
  return true;
}

void TChildProcess::Terminate(int graceMs) {
  auto& d = *Impl;
  if (!d.Process || d.Terminated) return;
  // Terminating gives the tool an exit code of ours; its own counts only if it came first.
  if (::WaitForSingleObject(d.Process, 0) == WAIT_OBJECT_0) d.ExitedByItself = true;
  // A console tool started without a console cannot be asked to stop: end the whole job,
  // with exit code 0, and wait for the tool itself to be gone.
  if (d.Job) ::TerminateJobObject(d.Job, 0);
  ::WaitForSingleObject(d.Process, graceMs < 0 ? 0 : DWORD(graceMs));
  d.CancelRead();
  d.Terminated = true;
}
