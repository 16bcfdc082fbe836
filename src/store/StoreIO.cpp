// The store's file access that is the same on every system.
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "platform/Platform.h"
#include "store/StoreIO.h"
#include "store/XMLFile.h"

namespace fs = std::filesystem;

namespace StoreIO {

namespace {

// "NAME.tmp-<digits>-<digits>", the names WriteWholeFile gives its temporary files.
bool IsTempOf(const std::string& entry, const std::string& name) {
  const std::string prefix = name + ".tmp-";
  if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) return false;
  int dashes = 0;
  bool digit = false;
  for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
    const char c = entry[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '-' && digit && dashes == 0) {
      ++dashes;
      digit = false;
    } else {
      return false;
    }
  }
  return dashes == 1 && digit;
}

}  // namespace

fs::path FsPath(const std::string& path) {
#ifdef _WIN32
  return fs::path(Platform::Wide(path));
#else
  return fs::path(path);
#endif
}

std::string PathText(const fs::path& path) {
#ifdef _WIN32
  return Platform::Utf8(path.wstring());
#else
  return path.string();
#endif
}

std::string LinkTarget(const std::string& path) {
  fs::path p = FsPath(path);
  std::error_code ec;
  // As many links as the system itself follows before it gives up.
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
    const fs::path next = fs::read_symlink(p, ec);
    if (ec) break;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return PathText(p);
}

int RemoveLeftoverTemps(const std::string& path) {
  const fs::path target = FsPath(LinkTarget(path));
  const std::string name = PathText(target.filename());
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = PathText(it->path().filename());
    std::error_code e;
    // Only plain files: a link or a folder of that name is nothing a save left.
    if (IsTempOf(entry, name) && fs::is_regular_file(it->symlink_status(e)) &&
        fs::remove(it->path(), e))
      ++removed;
  }
  return removed;
}

void CopyFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  if (!fs::copy_file(FsPath(LinkTarget(from)), FsPath(to), fs::copy_options::none, ec))
    throw EXMLFileError("Cannot copy \"" + from + "\" to \"" + to + "\": " + ec.message());
}

bool ReadWholeFile(const std::string& path, std::string& data, uint64_t limit) {
  TFileReader file;
  if (!file.Open(path, limit)) return false;
  // Read into a local string first, so a failed read leaves the caller's data alone.
  std::string text;
  if (file.Size() > 0) text.reserve(std::size_t(file.Size()));
  char buf[1 << 16];
  while (const std::size_t n = file.Read(buf, sizeof buf)) text.append(buf, n);
  data = std::move(text);
  return true;
}

}  // namespace StoreIO
