// Windows facts of the platform layer (ANSI API: text stays in the local code page).
#include <windows.h>
// shlobj.h needs windows.h first.
#include <shlobj.h>
// windows.h maps these names to its own A/W functions; ours must keep theirs.
#undef MoveFile
#undef DeleteFile

#include <cctype>
#include <string>

#include "platform/Platform.h"
#include "util/DateTime.h"
#include "util/TextUtil.h"

namespace Platform {

// The block is one run of NUL-terminated entries that ends with an empty one. The value is copied
// out because the block is freed before returning.
std::string GetEnvIgnoreCase(const std::string& name) {
  std::string result;
  LPCH block = GetEnvironmentStringsA();
  if (!block) return result;
  for (const char* e = block; *e; e += std::char_traits<char>::length(e) + 1) {
    const std::string_view entry(e);
    // Entries such as "=C:=C:\" carry a leading '=' that is part of the name.
    const std::size_t eq = entry.find('=', 1);
    if (eq == std::string_view::npos) continue;
    if (Text::SameTextAscii(entry.substr(0, eq), name)) {
      result = std::string(entry.substr(eq + 1));
      // Leaves the loop and does not return, so that the block is still freed below.
      break;
    }
  }
  FreeEnvironmentStringsA(block);
  return result;
}

std::string ComputeStoreFolder() {
  std::string base = GetEnvIgnoreCase("localAppData");
  if (!base.empty() && base.back() != PathDelim) base += PathDelim;
  // Without the variable the result is "\Brambleway\", at the root of the current drive.
  if (base.empty()) base = std::string(1, PathDelim);
  return base + "Brambleway" + PathDelim;
}

std::string ProfileFolder() {
  char path[MAX_PATH] = {};
  // The create flag has the system make a missing folder, so no separate step is needed as on
  // POSIX.
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PROFILE | CSIDL_FLAG_CREATE, nullptr,
                              SHGFP_TYPE_CURRENT, path)))
    return {};
  std::string s = path;
  if (s.empty()) return s;
  if (s.back() != PathDelim) s += PathDelim;
  return s;
}

namespace {
// A path the system can take whole: not empty, no NUL that would end it early.
bool Usable(const std::string& path) {
  return !path.empty() && path.find('\0') == std::string::npos;
}
}  // namespace

bool FileExists(const std::string& path) {
  if (!Usable(path)) return false;
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ProgramOnSearchPath(const std::string& name) {
  // Separators and the colon of a drive would make it a path and not a bare name.
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return false;
  // The places CreateProcess searches for a bare name, in its order.
  char found[MAX_PATH] = {};
  const DWORD n = SearchPathA(nullptr, name.c_str(), ".exe", MAX_PATH, found, nullptr);
  // When the buffer is too small the return value is the size needed and nothing usable was
  // stored, so n must be below MAX_PATH. The last check rules out a folder of that name.
  return n > 0 && n < MAX_PATH && FileExists(found);
}

std::string SystemErrorText(int code, const std::string& subject) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer; LocalFree must release it. IGNORE_INSERTS is needed because no arguments are passed
  // for the inserts.
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, DWORD(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  // A code without a system message still gives a text, such as "error 12345".
  std::string message = n && text ? std::string(text, n) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  // Without arguments the inserts stay as "%1" to "%99"; the first is the subject, the
  // others have nothing to say here.
  std::string filled;
  // Copies the message and replaces its inserts: with the subject "a.exe", "%1 is not valid"
  // becomes "a.exe is not valid". A '%' without a digit after it is copied like other characters.
  for (std::size_t i = 0; i < message.size(); ++i) {
    std::size_t digits = 0;
    while (message[i] == '%' && i + 1 + digits < message.size() &&
           std::isdigit(static_cast<unsigned char>(message[i + 1 + digits])))
      ++digits;
    if (digits == 0) {
      filled += message[i];
      continue;
    }
    // The whole run of digits is compared, so "%10" is dropped and not read as "%1" followed by a
    // zero.
    if (message.compare(i + 1, digits, "1") == 0) filled += subject;
    // Moves to the last digit; the loop's own increment then steps past it.
    i += digits;
  }
  return filled;
}

bool DirectoryExists(const std::string& path) {
  if (!Usable(path)) return false;
  const DWORD a = GetFileAttributesA(path.c_str());
  // The invalid value has every bit set, the directory bit included, so without the first test a
  // missing path would pass as a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceDirectories(const std::string& path) {
  if (!Usable(path)) return false;
  // Trailing separators are cut down to a length of 3, which keeps "C:\" whole; "C:" alone means
  // the current folder of that drive.
  std::string p = path;
  while (p.size() > 3 && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  if (DirectoryExists(p)) return true;
  const std::size_t slash = p.find_last_of("\\/");
  // Parents come first, and the recursion ends at the first one that exists: "C:\a\b" asks for
  // "C:\a", which asks for "C:".
  if (slash != std::string::npos && slash > 0 && !ForceDirectories(p.substr(0, slash)))
    return false;
  // Creation also fails when the folder has appeared since the check above, which still counts as
  // success.
  return CreateDirectoryA(p.c_str(), nullptr) || DirectoryExists(p);
}

// COPY_ALLOWED lets the move cross volumes by copying and deleting; WRITE_THROUGH makes the call
// wait until the move has reached the disk.
bool MoveFile(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
  return Usable(to) && FileExists(from) &&
         MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH);
}

bool DeleteFile(const std::string& path) {
  // The system call refuses folders itself, so no separate check for a file is made.
  return Usable(path) && DeleteFileA(path.c_str()) != 0;
}

namespace {
// Takes a count of 100 ns units in UTC. 10,000 units make a millisecond, so the remainder of that
// division is what SYSTEMTIME cannot hold: 1,234 units are 0.1234 ms.
double OleOf(LONGLONG fileTime) {
  FILETIME utc{DWORD(fileTime & 0xFFFFFFFF), DWORD(ULONGLONG(fileTime) >> 32)};
  SYSTEMTIME u{}, t{};
  // The zone conversion applies the daylight rule of the date itself, not today's. 0 when either
  // step fails.
  if (!FileTimeToSystemTime(&utc, &u) || !SystemTimeToTzSpecificLocalTime(nullptr, &u, &t))
    return 0.0;
  // The 100 ns below the millisecond are added as days so that nothing is lost.
  return EncodeOleDate(
             {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds}) +
         double(fileTime % 10000) / 1e7 / 86400.0;
}
}  // namespace

bool GetFileFacts(const std::string& path, TFileFacts& facts) {
  facts = TFileFacts{};
  if (!Usable(path)) return false;
  // The reparse point itself is opened, not what it points to.
  const HANDLE h = CreateFileA(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  // Both queries must succeed. The result is kept, not returned at once, so that the handle is
  // closed on either outcome.
  const bool ok = GetFileInformationByHandle(h, &info) &&
                  GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic);
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  if (!ok) return false;
  const DWORD a = info.dwFileAttributes;
  facts.Link = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // A link is not regular even when it points to a plain file; the type test rules out devices and
  // pipes.
  facts.Regular = type == FILE_TYPE_DISK && !facts.Link && !(a & FILE_ATTRIBUTE_DIRECTORY);
  // The file number comes in two 32-bit halves. The high one is widened before the shift, which
  // would be undefined on 32 bits.
  facts.Identity = std::to_string(info.dwVolumeSerialNumber) + ":" +
                   std::to_string((ULONGLONG(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
  // Creation counts too: a copied file can keep an old write time while its creation time is new.
  LONGLONG latest = basic.CreationTime.QuadPart;
  if (basic.LastWriteTime.QuadPart > latest) latest = basic.LastWriteTime.QuadPart;
  if (basic.ChangeTime.QuadPart > latest) latest = basic.ChangeTime.QuadPart;
  facts.Changed = OleOf(latest);
  facts.Born = OleOf(basic.CreationTime.QuadPart);
  return true;
}

std::string MonthName(int month) {
  if (month < 1 || month > 12) return {};
  char buf[80] = {};
  const int n =
      GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SMONTHNAME1 + month - 1, buf, sizeof buf);
  return n > 0 ? std::string(buf) : std::string();
}

char DecimalSeparator() {
  char buf[8] = {};
  // Only the first byte of the setting is returned; a failed call or an empty setting gives '.'.
  return GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, sizeof buf) > 0 && buf[0]
             ? buf[0]
             : '.';
}

int CompareTextLocale(const std::string& a, const std::string& b) {
  const int r = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), int(a.size()),
                               b.data(), int(b.size()));
  // CompareStringA returns 1, 2 or 3, and subtracting CSTR_EQUAL, which is 2, gives -1, 0 or 1.
  // Its 0 means failure, and plain byte order decides then.
  return r == 0 ? a.compare(b) : r - CSTR_EQUAL;
}

double NowOle() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return EncodeOleDate({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds});
}

}  // namespace Platform
