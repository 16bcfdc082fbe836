#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#ifdef __linux__
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "engine/ChildProcess.h"

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
#define MORVA_SPAWNED_GUARDIAN 1
#endif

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

// The guardian is the leader of the tool's process group and holds the read end of a
// pipe whose only write end is Morva's. However Morva ends, even by SIGKILL, the system
// closes that end; the guardian then kills the whole group, helpers that ignore SIGTERM
// included, and itself last. Where the C library cannot spawn it with only the lifeline
// open, it is forked without exec, so it only makes async-signal-safe calls.
#ifndef MORVA_SPAWNED_GUARDIAN
[[noreturn]] void RunGuardian(int lifeline, long maxFd) {
  // Nothing of Morva's but the lifeline stays open here: a copy would keep another
  // job's pipe, or a lock, alive.
  if (lifeline != 0 && ::dup2(lifeline, 0) < 0) ::_exit(1);
#ifdef __linux__
  ::prctl(PR_SET_NAME, "morva-guard");
  if (::close_range(1, ~0U, 0) != 0)
#endif
    for (long fd = 1; fd < maxFd; ++fd) ::close(int(fd));
  // Only the end of the lifeline, or SIGKILL, ends the guardian; the group's SIGTERM
  // at a cancel passes it by.
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &ignore, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  char byte;
  for (;;) {
    ssize_t n = ::read(0, &byte, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  ::kill(0, SIGKILL);
  ::_exit(0);
}
#endif

#ifdef MORVA_SPAWNED_GUARDIAN
// Spawns `path` with each (from, to) of `dups` duplicated onto `to`, every descriptor
// from `closeFrom` on closed unless it is below 0, in process group `group` (0: a new
// one), with `blocked` as the signal mask and the signals of `defaults` reset. Returns 0
// or the system's error, exec's included.
int Spawn(const char* path, char* const argv[], char* const envp[],
          std::initializer_list<std::pair<int, int>> dups, int closeFrom, pid_t group,
          const sigset_t& blocked, const sigset_t& defaults, pid_t& pid) {
  posix_spawn_file_actions_t files;
  posix_spawnattr_t attr;
  if (int err = ::posix_spawn_file_actions_init(&files); err != 0) return err;
  if (int err = ::posix_spawnattr_init(&attr); err != 0) {
    ::posix_spawn_file_actions_destroy(&files);
    return err;
  }
  int err = 0;
  for (const auto& [from, to] : dups)
    if (err == 0) err = ::posix_spawn_file_actions_adddup2(&files, from, to);
  if (err == 0 && closeFrom >= 0)
    err = ::posix_spawn_file_actions_addclosefrom_np(&files, closeFrom);
  if (err == 0)
    err = ::posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (err == 0) err = ::posix_spawnattr_setpgroup(&attr, group);
  if (err == 0) err = ::posix_spawnattr_setsigmask(&attr, &blocked);
  if (err == 0) err = ::posix_spawnattr_setsigdefault(&attr, &defaults);
  if (err == 0) err = ::posix_spawn(&pid, path, &files, &attr, argv, envp);
  ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&files);
  return err;
}

// The guardian as a shell of its own: it waits for the end of the lifeline on its input
// and then kills its whole group. Spawned, not forked: a forked copy of Morva would share
// all of Morva's memory for the job's whole life, and every page Morva wrote meanwhile
// would first be copied, which with a large history costs the window its smoothness.
// Returns the guardian's pid, or -1 with errno set.
pid_t SpawnGuardian(int lifeline) {
  // Nothing of Morva's but the lifeline stays open there: a copy would keep another
  // job's pipe, or a lock, alive. A group of its own, every signal blocked and the usual
  // ones ignored besides: only the end of the lifeline, or SIGKILL, ends it, and the
  // group's SIGTERM at a cancel passes it by.
  sigset_t all;
  sigfillset(&all);
  static char name[] = "morva-guard", dashC[] = "-c",
              script[] =
                  "trap '' HUP INT QUIT TERM PIPE USR1 USR2 ALRM; "
                  "while read -r _; do :; done; kill -9 0";
  char* argv[] = {name, dashC, script, nullptr};
  // No environment: nothing of the user's reaches the shell's start-up.
  char* noEnvironment[] = {nullptr};
  pid_t pid = -1;
  if (int err = Spawn("/bin/sh", argv, noEnvironment, {{lifeline, 0}}, 1, 0, all, all, pid);
      err != 0) {
    errno = err;
    return -1;
  }
  return pid;
}

// Starts the tool in the guardian's group with the defaults of the signals Morva changes,
// its input and output on the pipes given (the originals close at exec). Returns 0 or the
// system's error, exec's included.
int SpawnTool(const std::string& path, std::vector<char*>& argv, int input, int output, pid_t group,
              pid_t& pid) {
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
  return Spawn(path.c_str(), argv.data(), environ, {{input, 0}, {output, 1}, {output, 2}}, -1,
               group, none, defaults, pid);
}
#endif

void Reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

struct TWakeup::TImpl {
  int ReadFd = -1;   // readable once raised; never drained
  int WriteFd = -1;  // the same descriptor for an eventfd
  std::atomic<bool> Flag{false};
};

TWakeup::TWakeup() : Impl(std::make_unique<TImpl>()) {
#ifdef __linux__
  Impl->ReadFd = Impl->WriteFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
#endif
  if (Impl->ReadFd < 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      Impl->ReadFd = fds[0];
      Impl->WriteFd = fds[1];
    }
  }
}

TWakeup::~TWakeup() {
  if (Impl->WriteFd != Impl->ReadFd) CloseFd(Impl->WriteFd);
  CloseFd(Impl->ReadFd);
}

void TWakeup::Raise() {
  if (Impl->Flag.exchange(true)) return;
  const std::uint64_t one = 1;  // an eventfd takes eight bytes; a pipe any
  ssize_t n;
  do {
    n = ::write(Impl->WriteFd, &one, sizeof one);
  } while (n < 0 && errno == EINTR);
}

bool TWakeup::Raised() const {
  return Impl->Flag.load();
}

bool TWakeup::WaitUntil(std::chrono::steady_clock::time_point until) {
  using namespace std::chrono;
  while (!Raised()) {
    const auto left = duration_cast<milliseconds>(until - steady_clock::now() + microseconds(999));
    if (left.count() <= 0) return false;
    if (Impl->ReadFd < 0) {
      SleepMs(int(std::min<long long>(left.count(), 10)));
      continue;
    }
    pollfd p{Impl->ReadFd, POLLIN, 0};
    ::poll(&p, 1, int(std::min<long long>(left.count(), 1000 * 1000)));
  }
  return true;
}

struct TChildProcess::TImpl {
  pid_t Pid = 0;
  // Readable once the tool has exited (a pidfd), or -1 where the system has none.
  int PidFd = -1;
  pid_t Guard = 0;  // the guardian; its pid is the group's id
  int LifeFd = -1;  // the write end of the guardian's lifeline, never written
  int OutFd = -1;   // our read end of the merged output
  int InFd = -1;    // our write end of the child's input, kept open and never written
  bool Exited = false;
  bool Reaped = false;
  int Status = -1;  // the exit code when the program ended by itself; -2 once we ended it
  // Set once Read has seen the tool gone: what the pipe held then is still read in full,
  // anything after that only until the pipe is empty or the grace time is over.
  bool Draining = false;
  std::size_t DrainBudget = 0;
  std::chrono::steady_clock::time_point DrainUntil;

  // Ends the guardian without its group-wide kill: used once the tool is reaped or was
  // never started.
  void EndGuardian() {
    if (Guard > 0) {
      ::kill(Guard, SIGKILL);
      Reap(Guard);
      Guard = 0;
    }
    CloseFd(LifeFd);
  }

  // Notes the exit without reaping: the zombie keeps the pid from being reused while we
  // may still signal it.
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
  CloseFd(Impl->PidFd);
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
  // A forked child reports a failed exec through `report`; a spawn returns it.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0
#ifndef MORVA_SPAWNED_GUARDIAN
      || ::pipe2(report, O_CLOEXEC) != 0
#endif
  ) {
    int err = errno;
    closeAll();
    return err ? err : kNoErrorCode;
  }

  // The guardian first, so the group it leads exists before the tool runs.
  int life[2] = {-1, -1};
  if (::pipe2(life, O_CLOEXEC) != 0) {
    int err = errno;
    closeAll();
    return err ? err : kNoErrorCode;
  }
#ifdef MORVA_SPAWNED_GUARDIAN
  const pid_t guard = SpawnGuardian(life[0]);
#else
  const long maxFd = ::sysconf(_SC_OPEN_MAX) > 0 ? ::sysconf(_SC_OPEN_MAX) : 1024;
  const pid_t guard = ::fork();
  if (guard == 0) {
    ::setpgid(0, 0);
    RunGuardian(life[0], maxFd);
  }
#endif
  CloseFd(life[0]);
  if (guard < 0) {
    int err = errno;
    CloseFd(life[1]);
    closeAll();
    return err ? err : kNoErrorCode;
  }
  ::setpgid(guard, guard);
  Impl->Guard = guard;
  Impl->LifeFd = life[1];

#ifdef MORVA_SPAWNED_GUARDIAN
  // Spawned, not forked, for the same reason as the guardian: a fork copies the page
  // tables of all Morva's memory first. The guardian ends the tree should Morva die.
  pid_t pid = 0;
  if (int err = SpawnTool(path, argv, in[0], out[1], guard, pid); err != 0) {
    closeAll();
    Impl->EndGuardian();
    return err;
  }
  ::setpgid(pid, guard);
  CloseFd(out[1]);
  CloseFd(in[0]);
  Impl->Pid = pid;
#else
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    closeAll();
    Impl->EndGuardian();
    return err ? err : kNoErrorCode;
  }
  if (pid == 0) {
    // Child. In the guardian's process group, so the whole tree can be signalled at once.
    ::setpgid(0, guard);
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
  ::setpgid(pid, guard);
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
    Reap(pid);
    Impl->Exited = Impl->Reaped = true;
    Impl->EndGuardian();
    CloseFd(out[0]);
    CloseFd(in[1]);
    return childErr ? childErr : kNoErrorCode;
  }
#endif
  Impl->OutFd = out[0];
  Impl->InFd = in[1];
#if defined(__linux__) && defined(SYS_pidfd_open)
  // Our own child, not yet reaped: the pid cannot have been reused.
  Impl->PidFd = int(::syscall(SYS_pidfd_open, pid, 0));
  if (Impl->PidFd >= 0) ::fcntl(Impl->PidFd, F_SETFD, FD_CLOEXEC);
#endif
  return 0;
}

bool TChildProcess::RefusedByBatchFile(const std::string&) {
  return false;
}

std::string TChildProcess::OutputText(std::string line) const {
  return line;
}

bool TChildProcess::TooLong(int32_t code) {
  return code == E2BIG;
}

std::ptrdiff_t TChildProcess::Read(char* buffer, std::size_t size, int timeoutMs,
                                   const TWakeup* wake) {
  auto& d = *Impl;
  if (d.OutFd < 0) return 0;
  using TClock = std::chrono::steady_clock;
  const auto deadline = TClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  auto end = [&d] {
    CloseFd(d.OutFd);
    return std::ptrdiff_t(0);
  };
  const int wakeFd = wake ? wake->Impl->ReadFd : -1;
  for (;;) {
    if (wake && wake->Raised()) return kReadTimeout;
    if (!d.Draining && d.HasExited()) {
      // Everything the tool wrote is in the pipe now. A helper it left behind may hold
      // the pipe open for ever, so beyond that the end does not wait for it.
      d.Draining = true;
      int pending = 0;
      d.DrainBudget = ::ioctl(d.OutFd, FIONREAD, &pending) == 0 && pending > 0 ? pending : 0;
      d.DrainUntil = TClock::now() + std::chrono::milliseconds(kExitGraceMs);
    }
    if (d.Draining && d.DrainBudget == 0 && TClock::now() >= d.DrainUntil) return end();

    int waitMs = 0;
    if (!d.Draining) {
      if (timeoutMs == kWaitForever) {
        waitMs = -1;
      } else {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - TClock::now() + std::chrono::microseconds(999));
        waitMs = int(std::max<long long>(left.count(), 0));
      }
      // Without a pidfd the tool's exit is only seen by looking.
      if (d.PidFd < 0 && (waitMs < 0 || waitMs > kExitCheckMs)) waitMs = kExitCheckMs;
    }
    pollfd p[3] = {{d.OutFd, POLLIN, 0}, {wakeFd, POLLIN, 0}, {-1, POLLIN, 0}};
    if (!d.Draining) p[2].fd = d.PidFd;  // negative entries are skipped
    const int r = ::poll(p, 3, waitMs);
    if (r < 0) {
      if (errno == EINTR) return kReadTimeout;
      return end();
    }
    if (p[0].revents == 0) {
      if (p[1].revents != 0) return kReadTimeout;
      // Empty after the tool's exit, yet open: only a helper's copy keeps it so.
      if (d.Draining) return end();
      // The tool exited (the loop notices it), or the time is up.
      if (p[2].revents != 0) {
        if (!d.HasExited()) CloseFd(d.PidFd);  // never seen; look instead of spinning
      } else if (timeoutMs != kWaitForever && TClock::now() >= deadline) {
        return kReadTimeout;
      }
      continue;
    }
    ssize_t n;
    do {
      n = ::read(d.OutFd, buffer, size);
    } while (n < 0 && errno == EINTR);
    // End of output or a broken pipe: both mean no more output.
    if (n <= 0) return end();
    d.DrainBudget -= std::min(d.DrainBudget, std::size_t(n));
    return n;
  }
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
  // The group id is the guardian's pid, which stays reserved until we reap it below.
  const pid_t group = Impl->Guard;
  // An exit code that our own signal may have caused is not the program's answer.
  if (!Impl->HasExited()) Impl->Status = -2;
  if (group > 0) ::kill(-group, SIGTERM);
  for (int waited = 0; waited < graceMs && !Impl->HasExited(); waited += 5) SleepMs(5);
  // Whatever is left of the tree (helpers that outlived the tool or ignore SIGTERM) ends
  // now; the tool by its pid too, should it have left the group.
  if (group > 0) ::kill(-group, SIGKILL);
  ::kill(Impl->Pid, SIGKILL);
  Reap(Impl->Pid);
  Impl->Exited = Impl->Reaped = true;
  Impl->EndGuardian();
}
