// POSIX side of the store's file access.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "store/StoreIO.h"
#include "store/StoreLock.h"
#include "store/XMLFile.h"

namespace StoreIO {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& path, int err) {
  // system_category().message is the thread-safe form of strerror.
  throw EXMLFileError(std::string(what) + " \"" + path +
                      "\": " + std::system_category().message(err));
}

[[noreturn]] void FailText(const char* what, const std::string& path, const std::string& why) {
  throw EXMLFileError(std::string(what) + " \"" + path + "\": " + why);
}

std::string TooLarge(uint64_t size, uint64_t limit) {
  const std::string most = limit % (uint64_t(1) << 30) == 0 ? std::to_string(limit >> 30) + " GiB"
                                                            : std::to_string(limit) + " bytes";
  return "the file holds " + std::to_string(size) + " bytes, more than the " + most +
         " that are read";
}

bool WriteAll(int fd, std::string_view data) {
  std::size_t off = 0;
  while (off < data.size()) {
    const ssize_t w = ::write(fd, data.data() + off, data.size() - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += std::size_t(w);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::atomic<unsigned> tempCounter{0};

}  // namespace

TFileReader::~TFileReader() {
  if (FHandle != kNone) ::close(int(FHandle));
}

bool TFileReader::Open(const std::string& path, uint64_t limit) {
  if (FHandle != kNone) {
    ::close(int(FHandle));
    FHandle = kNone;
  }
  FPath = path;
  FLimit = limit;
  FTotal = 0;
  FSize = 0;
  // Looked at before it is opened: opening a device may already do something.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    Fail("Cannot read", path, errno);
  }
  if (S_ISDIR(st.st_mode)) Fail("Cannot read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) FailText("Cannot read", path, "not a regular file");
  // Without blocking, should a FIFO have taken the file's place meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    Fail("Cannot read", path, errno);
  }
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    Fail("Cannot read", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    FailText("Cannot read", path, "not a regular file");
  }
  if (uint64_t(st.st_size) > limit) {
    ::close(fd);
    FailText("Cannot read", path, TooLarge(uint64_t(st.st_size), limit));
  }
  FHandle = fd;
  FSize = uint64_t(st.st_size);
  return true;
}

std::size_t TFileReader::Read(char* buf, std::size_t room) {
  if (FHandle == kNone || room == 0) return 0;
  for (;;) {
    const ssize_t n = ::read(int(FHandle), buf, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot read", FPath, errno);
    }
    FTotal += uint64_t(n);
    // A file that grows while it is read.
    if (FTotal > FLimit) FailText("Cannot read", FPath, TooLarge(FTotal, FLimit));
    return std::size_t(n);
  }
}

void WriteWholeFile(const std::string& path, std::string_view data) {
  // A store reached through links is saved where they lead; the links stay links.
  const std::string target = LinkTarget(path);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists) {
    if (S_ISDIR(old.st_mode)) Fail("Cannot write", path, EISDIR);
    if (!S_ISREG(old.st_mode)) FailText("Cannot write", path, "not a regular file");
    // The file's own rights decide: one the user made read-only is not replaced.
    const int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (probe < 0) Fail("Cannot write", path, errno);
    ::close(probe);
  }

  // The temporary file lives in the same folder so the rename stays on one file system.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(tempCounter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      // A folder that takes no new file. The file itself might still be written, but a
      // save rewriting it in place and stopped half way (a kill, a crash, a power cut)
      // would leave a torn history: it is not written at all.
      if (exists && (errno == EACCES || errno == EPERM))
        FailText("Cannot write", path,
                 "its folder \"" + FolderOf(target) +
                     "\" takes no new file. Morva saves by writing a new file beside the "
                     "history and putting it in the old one's place, so that a save cut short "
                     "never tears the history, and never rewrites it in place. Let your user "
                     "create files in that folder and start Morva again.");
      Fail("Cannot write", path, errno);
    }
  }
  if (fd < 0) Fail("Cannot write", path, EEXIST);

  // Keep the old file's permissions (and, where allowed, owner), so a file the user made
  // private stays private.
  if (exists) {
    ::fchmod(fd, old.st_mode & 07777);
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Only a privileged user may give a file away; others keep their own.
    }
  }

  int err = 0;
  if (!WriteAll(fd, data)) err = errno;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    Fail("Cannot write", path, err);
  }
  // Make the rename itself durable; a failure here no longer endangers either file.
  const int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace StoreIO

// ---- the store lock ----------------------------------------------------------------

TStoreLock::~TStoreLock() {
  if (FHandle != kNone) ::close(int(FHandle));
}

TStoreLock::TResult TStoreLock::Lock(const std::string& storeFolder, std::string& error) {
  if (FHandle != kNone) return slLocked;
  std::error_code ec;
  std::filesystem::create_directories(storeFolder, ec);
  const std::string path = storeFolder + kStoreLockName;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) {
    error = "Cannot lock \"" + path + "\": " + std::system_category().message(errno);
    return slFailed;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
  // Held by the open file, so that it also keeps a second lock in the same process out.
  const int r = ::fcntl(fd, F_OFD_SETLK, &lock);
#else
  const int r = ::fcntl(fd, F_SETLK, &lock);
#endif
  if (r != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EAGAIN || err == EACCES) return slHeldByOther;
    error = "Cannot lock \"" + path + "\": " + std::system_category().message(err);
    return slFailed;
  }
  FHandle = fd;
  return slLocked;
}
