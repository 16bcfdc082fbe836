#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "engine/ChildProcess.h"

extern char** environ;

namespace {

void CloseFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

void SleepMs(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// The search is done here, before fork, because only async-signal-safe calls may run
// in the child of a threaded program. Like the shell: the first executable regular
// file wins; a file found but not executable gives EACCES when nothing better exists.
int ResolveProgram(const std::string& program, std::string& path) {
  if (program.empty()) return ENOENT;
  if (program.find('/') != std::string::npos) {
    path = program;
    return 0;
  }
  const char* env = std::getenv("PATH");
  std::string search = env ? env : "/usr/local/bin:/usr/bin:/bin";
  int result = ENOENT;
  std::size_t start = 0;
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    // An empty entry means the working folder.
    std::string candidate = end > start ? search.substr(start, end - start) : std::string(".");
    candidate += '/';
    candidate += program;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) {
        path = candidate;
        return 0;
      }
      result = EACCES;
    }
    start = end + 1;
  }
  return result;
}

}  // namespace

struct TChildProcess::TImpl {
  pid_t Pid = 0;
  int OutFd = -1;  // our read end of the merged output
  int InFd = -1;   // our write end of the child's input, kept open and never written
  bool Exited = false;
  bool Reaped = false;
  int Status = -1;  // the exit code when the program ended by itself; -2 once we ended it

  // Notes the exit without reaping: the zombie keeps the pid, and with it the process
  // group id, from being reused while we may still signal the group.
  bool HasExited() {
    if (Pid <= 0 || Exited) return true;
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (::waitid(P_PID, Pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      Exited = errno == ECHILD;
      return Exited;
    }
    Exited = info.si_pid == Pid;
    if (Exited && info.si_code == CLD_EXITED && Status == -1) Status = info.si_status;
    return Exited;
  }
};

TChildProcess::TChildProcess() : Impl(std::make_unique<TImpl>()) {}

TChildProcess::~TChildProcess() {
  Terminate();
  CloseFd(Impl->OutFd);
  CloseFd(Impl->InFd);
}

int64_t TChildProcess::Pid() const {
  return Impl->Pid;
}

int32_t TChildProcess::Start(const std::string& program, const std::vector<std::string>& args) {
  if (Impl->Pid != 0) return kNoErrorCode;
  std::string path;
  if (int err = ResolveProgram(program, path); err != 0) return err;

  // Everything the child needs is prepared here; after fork it only calls
  // async-signal-safe functions.
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2] = {-1, -1}, in[2] = {-1, -1}, report[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* p : {out, in, report}) {
      CloseFd(p[0]);
      CloseFd(p[1]);
    }
  };
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0 ||
      ::pipe2(report, O_CLOEXEC) != 0) {
    int err = errno;
    closeAll();
    return err ? err : kNoErrorCode;
  }

  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    closeAll();
    return err ? err : kNoErrorCode;
  }
  if (pid == 0) {
    // Child. Own process group, so the whole tree can be signalled at once.
    ::setpgid(0, 0);
#ifdef __linux__
    // Should Morva itself die, the tool goes too. The signal follows the thread that
    // started the child, which owns this object for the child's whole life.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
#endif
    // Signal state is inherited through exec: give the tool the defaults.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) ::signal(sig, SIG_DFL);
    // dup2 clears FD_CLOEXEC on the copies; the originals close at exec.
    if (::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(out[1], 2) < 0) {
      int err = errno;
      (void)!::write(report[1], &err, sizeof err);
      ::_exit(127);
    }
    ::execve(path.c_str(), argv.data(), environ);
    int err = errno;
    (void)!::write(report[1], &err, sizeof err);
    ::_exit(127);
  }

  // Parent. Set the group here too, so a Terminate right after Start cannot miss it.
  ::setpgid(pid, pid);
  CloseFd(out[1]);
  CloseFd(in[0]);
  CloseFd(report[1]);

  int childErr = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &childErr, sizeof childErr);
  } while (n < 0 && errno == EINTR);
  CloseFd(report[0]);

  Impl->Pid = pid;
  if (n == sizeof childErr) {
    // exec failed: the child has exited already; reap it now.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    Impl->Exited = Impl->Reaped = true;
    CloseFd(out[0]);
    CloseFd(in[1]);
    return childErr ? childErr : kNoErrorCode;
  }
  Impl->OutFd = out[0];
  Impl->InFd = in[1];
  return 0;
}

std::ptrdiff_t TChildProcess::Read(char* buffer, std::size_t size, int timeoutMs) {
  if (Impl->OutFd < 0) return 0;
  pollfd p{Impl->OutFd, POLLIN, 0};
  int r = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
  if (r == 0) return kReadTimeout;
  if (r < 0) return errno == EINTR ? kReadTimeout : 0;
  ssize_t n;
  do {
    n = ::read(Impl->OutFd, buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    // End of output or a broken pipe: both mean no more output.
    CloseFd(Impl->OutFd);
    return 0;
  }
  return n;
}

bool TChildProcess::Running() {
  return Impl->Pid > 0 && !Impl->HasExited();
}

bool TChildProcess::ExitCode(int64_t& code) {
  if (Impl->Pid <= 0 || !Impl->HasExited() || Impl->Status < 0) return false;
  code = Impl->Status;
  return true;
}

void TChildProcess::Terminate(int graceMs) {
  if (Impl->Pid <= 0 || Impl->Reaped) return;
  // The group id equals the child's pid, which stays reserved until we reap it below.
  const pid_t group = Impl->Pid;
  // An exit code that our own signal may have caused is not the program's answer.
  if (!Impl->HasExited()) Impl->Status = -2;
  ::kill(-group, SIGTERM);
  for (int waited = 0; waited < graceMs && !Impl->HasExited(); waited += 5) SleepMs(5);
  // Whatever is left of the tree (grandchildren that outlived the tool) ends now.
  ::kill(-group, SIGKILL);
  while (::waitpid(Impl->Pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  Impl->Exited = Impl->Reaped = true;
}
