// POSIX facts of the platform layer.
#include <fcntl.h>
#include <langinfo.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Platform.h"
#include "util/DateTime.h"
#include "util/TextUtil.h"

extern char** environ;

namespace Platform {

std::string GetEnvIgnoreCase(const std::string& name) {
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    // The first match in the environment's order wins, even when its value is empty.
    if (Text::SameTextAscii(std::string_view(*e, eq - *e), name)) return eq + 1;
  }
  return {};
}

// With only HOME=/home/u set the result is "/home/u/.local/share/Brambleway/". An empty variable
// counts as unset.
std::string ComputeStoreFolder() {
  std::string base = GetEnvIgnoreCase("localAppData");
  if (base.empty()) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) {
      base = xdg;
    } else {
      const char* home = std::getenv("HOME");
      if (home && *home) base = std::string(home) + "/.local/share";
    }
  }
  if (!base.empty() && base.back() != PathDelim) base += PathDelim;
  return base + "Brambleway" + PathDelim;
}

std::string ProfileFolder() {
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  if (home.empty()) return {};
  // A $HOME that is set but cannot be created gives an empty result; the user database is not
  // asked then.
  if (!DirectoryExists(home) && !ForceDirectories(home)) return {};
  if (home.back() != PathDelim) home += PathDelim;
  return home;
}

namespace {
// A path the system can take whole: not empty, no NUL that would end it early.
bool Usable(const std::string& path) {
  return !path.empty() && path.find('\0') == std::string::npos;
}
}  // namespace

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts and a dangling one does not.
  // Usable comes first so that the system never sees a shortened path.
  return Usable(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return Usable(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ProgramOnSearchPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return false;
  const char* env = std::getenv("PATH");
  const std::string search = env ? env : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // `<=` lets a trailing colon count as an empty last entry: "/bin:" tries "/bin" and then ".".
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    // An empty entry means the working folder, as for the launch itself.
    const std::string dir = end > start ? search.substr(start, end - start) : std::string(".");
    const std::string candidate = dir + '/' + name;
    // Folders carry execute bits too, so access alone would accept one.
    if (FileExists(candidate) && ::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string SystemErrorText(int code, const std::string& /*subject*/) {
  // The thread-safe form of strerror.
  return std::system_category().message(code);
}

// Calls itself for the parent first: for "/a/b/c" with only "/a" present it makes "/a/b", then
// "/a/b/c". The recursion ends at a folder that exists, at the root or at a relative name without
// a slash.
bool ForceDirectories(const std::string& path) {
  if (!Usable(path)) return false;
  std::string p = path;
  while (p.size() > 1 && p.back() == PathDelim) p.pop_back();
  if (DirectoryExists(p)) return true;
  const std::size_t slash = p.rfind(PathDelim);
  if (slash != std::string::npos && slash > 0 && !ForceDirectories(p.substr(0, slash)))
    return false;
  // The second test covers another process creating the folder between the check above and mkdir.
  return ::mkdir(p.c_str(), 0777) == 0 || DirectoryExists(p);
}

namespace {

// Copies then deletes, for moves across file systems. The target is created
// exclusively so an existing file is never overwritten.
bool CopyThenDelete(const std::string& from, const std::string& to) {
  // O_NOFOLLOW makes the open fail on a symbolic link, so a link is not replaced by a copy of its
  // target.
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    ::close(in);
    return false;
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    ::close(in);
    return false;
  }
  std::vector<char> buf(1 << 16);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // write may take fewer bytes than asked; `off` carries on from where it stopped.
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = ::write(out, buf.data() + off, std::size_t(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      off += w;
    }
    if (!ok) break;
  }
  // The data must reach the disk before the source is removed. fsync and close stand left of `&&`
  // so that they run after a failed copy too; otherwise the descriptor would stay open.
  ok = (::fsync(out) == 0) && ok;
  ok = (::close(out) == 0) && ok;
  ::close(in);
  // If the source cannot be removed the copy goes, so that the move leaves either the old name or
  // the new one.
  if (!ok || ::unlink(from.c_str()) != 0) {
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool MoveFile(const std::string& from, const std::string& to) {
  if (!Usable(to) || !FileExists(from)) return false;
  struct stat st {};
  // lstat also sees a dangling link at the target, which stat would report as missing.
  if (::lstat(to.c_str(), &st) == 0) return false;  // never replace an existing target
  // link() fails when the target exists, so no race can make it overwrite one.
  if (::link(from.c_str(), to.c_str()) == 0) {
    // For a moment the file has both names. If the old one cannot be removed, the new one is taken
    // back.
    if (::unlink(from.c_str()) == 0) return true;
    ::unlink(to.c_str());
    return false;
  }
  // Another file system, or one without hard links, calls for a copy. Other errors, such as a
  // target that has appeared since, end the move. errno is still link's here, as nothing has been
  // called since it failed.
  if (errno == EXDEV || errno == EPERM || errno == ENOTSUP) return CopyThenDelete(from, to);
  return false;
}

bool DeleteFile(const std::string& path) {
  // A link to a regular file passes the test, and unlink then removes the link, not its target.
  return FileExists(path) && ::unlink(path.c_str()) == 0;
}

namespace {
double OleOf(const timespec& t) {
  std::tm lt{};
  const time_t secs = t.tv_sec;
  if (!localtime_r(&secs, &lt)) return 0.0;
  // tm counts years from 1900 and months from 0: 123 and 2 mean March 2023.
  const TDateParts p{lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour,
                     lt.tm_min,         lt.tm_sec,     0};
  // Whole seconds through the calendar, the fraction added as days so that nothing below
  // a millisecond is lost.
  return EncodeOleDate(p) + double(t.tv_nsec) / 1e9 / 86400.0;
}
bool Later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}
}  // namespace

bool GetFileFacts(const std::string& path, TFileFacts& facts) {
  // Cleared first, so a failed call leaves no facts of an earlier path.
  facts = TFileFacts{};
  struct stat st {};
  if (!Usable(path) || ::lstat(path.c_str(), &st) != 0) return false;
  facts.Regular = S_ISREG(st.st_mode);
  facts.Link = S_ISLNK(st.st_mode);
  facts.Identity = std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
                   std::to_string(static_cast<unsigned long long>(st.st_ino));
  // The status change time is never older than the last write and no program can set it.
  timespec latest = st.st_ctim;
  // A program can set the write time ahead of the clock, and then it is the later of the two.
  if (Later(st.st_mtim, latest)) latest = st.st_mtim;
  facts.Changed = OleOf(latest);
#if defined(__linux__) && defined(STATX_BTIME)
  // The returned mask tells whether the file system supplied a birth time; without it Born stays
  // 0.
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 &&
      (sx.stx_mask & STATX_BTIME))
    facts.Born = OleOf(timespec{time_t(sx.stx_btime.tv_sec), long(sx.stx_btime.tv_nsec)});
#endif
  return true;
}

std::string MonthName(int month) {
  // A table, because the constants are not promised to be consecutive numbers.
  static const nl_item items[12] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                    MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  if (month < 1 || month > 12) return {};
  return nl_langinfo(items[month - 1]);
}

char DecimalSeparator() {
  const char* radix = nl_langinfo(RADIXCHAR);
  // A separator of more than one byte does not fit in a char, so '.' stands in for it.
  return (radix && radix[0] && !radix[1]) ? radix[0] : '.';
}

namespace {
// Decodes by the process locale and lowers each character, which is what makes the comparison
// ignore case.
std::wstring Widen(const std::string& s) {
  std::wstring out;
  std::mbstate_t st{};
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    wchar_t wc = 0;
    const std::size_t n = std::mbrtowc(&wc, p, std::size_t(end - p), &st);
    if (n == std::size_t(-1) || n == std::size_t(-2)) {
      // Not valid in this locale: take the byte as it is.
      wc = wchar_t(static_cast<unsigned char>(*p));
      // After an error the conversion state is undefined, so it starts afresh at the next byte.
      st = std::mbstate_t{};
      ++p;
    } else if (n == 0) {
      wc = 0;
      // mbrtowc returns 0 for a NUL; without this step the loop would never get past it.
      ++p;
    } else {
      p += n;
    }
    out.push_back(wchar_t(std::towlower(std::wint_t(wc))));
  }
  return out;
}
}  // namespace

int CompareTextLocale(const std::string& a, const std::string& b) {
  const std::wstring wa = Widen(a), wb = Widen(b);
  // wcscoll stops at the first NUL and may rate different texts equal, so 0 here does not yet mean
  // the same text.
  const int c = std::wcscoll(wa.c_str(), wb.c_str());
  if (c != 0) return c;
  return wa.compare(wb);  // embedded NULs and collation ties still order strictly
}

std::vector<std::string> CommandLineArguments(int argc, char* argv[]) {
  // An argc of 3 gives the two entries from argv + 1; an argc of 0 gives an empty range instead of
  // one that begins past its end.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

double NowOle() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm lt{};
  const time_t secs = ts.tv_sec;
  localtime_r(&secs, &lt);
  TDateParts p{
      lt.tm_year + 1900,        lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec,
      int(ts.tv_nsec / 1000000)};
  return EncodeOleDate(p);
}

}  // namespace Platform
