// Windows side of the store's file access. Names are UTF-8, given to the wide calls.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>

#include "platform/Platform.h"
#include "store/StoreIO.h"
#include "store/StoreLock.h"
#include "store/XMLFile.h"

namespace StoreIO {

namespace {

std::string SystemMessage(DWORD err) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n && text ? Platform::Utf8(text, n) : "error " + std::to_string(err);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message;
}

[[noreturn]] void Fail(const char* what, const std::string& path, DWORD err) {
  throw EXMLFileError(std::string(what) + " \"" + path + "\": " + SystemMessage(err));
}

std::atomic<unsigned> tempCounter{0};

// Renames `temp` over `path`. A virus scanner or the search indexer opens a freshly
// written file for a moment, and while anyone has it open Windows refuses the replace
// (even when they share delete), so a refusal is retried with growing pauses for about
// a second. `path` is untouched until the rename succeeds. 0 or the last error.
DWORD RenameOver(const std::string& temp, const std::string& path) {
  static constexpr DWORD kPausesMs[] = {10, 20, 40, 80, 150, 250, 450};
  const std::wstring from = Platform::Wide(temp), to = Platform::Wide(path);
  for (std::size_t attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return 0;
    const DWORD err = GetLastError();
    const bool held =
        err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
    // A folder in the file's place is refused the same way, for good.
    const DWORD attrs = GetFileAttributesW(to.c_str());
    const bool folder = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
    if (!held || folder || attempt == std::size(kPausesMs)) return err;
    Sleep(kPausesMs[attempt]);
  }
}

}  // namespace

TFileReader::~TFileReader() {
  if (FHandle != kNone) CloseHandle(reinterpret_cast<HANDLE>(FHandle));
}

bool TFileReader::Open(const std::string& path, uint64_t limit) {
  if (FHandle != kNone) {
    CloseHandle(reinterpret_cast<HANDLE>(FHandle));
    FHandle = kNone;
  }
  FPath = path;
  FLimit = limit;
  FTotal = 0;
  FSize = 0;
  const std::wstring name = Platform::Wide(path);
  const DWORD attrs = GetFileAttributesW(name.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return false;
    Fail("Cannot read", path, err);
  }
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) Fail("Cannot read", path, ERROR_ACCESS_DENIED);
  // Others may keep reading and writing it meanwhile.
  const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) Fail("Cannot read", path, GetLastError());
  // Only a file on disk is read: a pipe or a device in its place could block or never end.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    throw EXMLFileError("Cannot read \"" + path + "\": not a regular file");
  }
  LARGE_INTEGER size{};
  if (GetFileSizeEx(h, &size)) {
    if (uint64_t(size.QuadPart) > limit) {
      CloseHandle(h);
      throw EXMLFileError("Cannot read \"" + path + "\": the file holds " +
                          std::to_string(size.QuadPart) + " bytes, more than are read");
    }
    FSize = uint64_t(size.QuadPart);
  }
  FHandle = reinterpret_cast<intptr_t>(h);
  return true;
}

std::size_t TFileReader::Read(char* buf, std::size_t room) {
  if (FHandle == kNone || room == 0) return 0;
  DWORD got = 0;
  const DWORD ask = DWORD(std::min<std::size_t>(room, 1u << 30));
  if (!ReadFile(reinterpret_cast<HANDLE>(FHandle), buf, ask, &got, nullptr))
    Fail("Cannot read", FPath, GetLastError());
  FTotal += got;
  if (FTotal > FLimit)
    throw EXMLFileError("Cannot read \"" + FPath + "\": the file grew beyond what is read");
  return got;
}

void WriteWholeFile(const std::string& path, std::string_view data) {
  std::string temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = path + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(tempCounter++);
    h = CreateFileW(Platform::Wide(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
      Fail("Cannot write", path, GetLastError());
  }
  if (h == INVALID_HANDLE_VALUE) Fail("Cannot write", path, ERROR_FILE_EXISTS);

  DWORD err = 0;
  std::size_t off = 0;
  while (err == 0 && off < data.size()) {
    const DWORD chunk = DWORD(std::min<std::size_t>(data.size() - off, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, data.data() + off, chunk, &written, nullptr))
      err = GetLastError();
    else
      off += written;
  }
  if (err == 0 && !FlushFileBuffers(h)) err = GetLastError();
  if (!CloseHandle(h) && err == 0) err = GetLastError();
  if (err == 0) err = RenameOver(temp, path);
  if (err != 0) {
    DeleteFileW(Platform::Wide(temp).c_str());
    Fail("Cannot write", path, err);
  }
}

}  // namespace StoreIO

// ---- the store lock ----------------------------------------------------------------

TStoreLock::~TStoreLock() {
  if (FHandle != kNone) CloseHandle(reinterpret_cast<HANDLE>(FHandle));
}

TStoreLock::TResult TStoreLock::Lock(const std::string& storeFolder, std::string& error) {
  if (FHandle != kNone) return slLocked;
  CreateDirectoryW(Platform::Wide(storeFolder).c_str(), nullptr);
  const std::string path = storeFolder + kStoreLockName;
  // Opened without sharing: a second open fails until this handle closes, which the
  // system does when the process ends. The handle is not inheritable.
  const HANDLE h = CreateFileW(Platform::Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) return slHeldByOther;
    error = "Cannot lock \"" + path + "\": " + StoreIO::SystemMessage(err);
    return slFailed;
  }
  FHandle = reinterpret_cast<intptr_t>(h);
  return slLocked;
}
