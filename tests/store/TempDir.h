#pragma once
// A fresh folder under the system's temp folder, removed with everything in it.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestPlatform.h"

class TTempDir {
 public:
  TTempDir() : FPath(TestPlatform::MakeTempFolder()) {}
  ~TTempDir() {
    std::error_code ec;
    // Undo permission tricks of a test before removing.
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(FPath, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  // The folder with a trailing delimiter.
  std::string Folder() const { return FPath + TestPlatform::Delim; }
  std::string File(const std::string& name) const { return FPath + TestPlatform::Delim + name; }

 private:
  std::string FPath;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Names of the entries in a folder, for checking that nothing was left behind.
inline std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  return names;
}
