// Windows facts of the platform layer. Text is UTF-8 and every system call is the wide
// one, so names outside the ANSI code page keep every character.
#include <windows.h>
// shlobj.h needs windows.h first.
#include <shlobj.h>
#include <shellapi.h>
// windows.h maps these names to its own A/W functions; ours must keep theirs.
#undef MoveFile
#undef DeleteFile

#include <cctype>
#include <string>

#include "platform/Platform.h"
#include "util/DateTime.h"
#include "util/TextUtil.h"

namespace Platform {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const UINT cp = Text::IsUtf8(text) ? CP_UTF8 : CP_ACP;
  const int n = MultiByteToWideChar(cp, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(std::size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(cp, 0, text.data(), int(text.size()), wide.data(), n);
  return wide;
}

std::string Utf8(const wchar_t* text, std::size_t length) {
  if (length == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
  std::string utf8(std::size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, int(length), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::string FromCodePage(std::string_view bytes, unsigned codePage) {
  if (bytes.empty()) return {};
  const int n = MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), nullptr, 0);
  if (n <= 0) return std::string(bytes);
  std::wstring wide(std::size_t(n), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), wide.data(), n);
  return Utf8(wide);
}

std::string GetEnvIgnoreCase(const std::string& name) {
  std::string result;
  LPWCH block = GetEnvironmentStringsW();
  if (!block) return result;
  for (const wchar_t* e = block; *e; e += std::char_traits<wchar_t>::length(e) + 1) {
    const std::wstring_view entry(e);
    // Entries such as "=C:=C:\" carry a leading '=' that is part of the name.
    const std::size_t eq = entry.find(L'=', 1);
    if (eq == std::wstring_view::npos) continue;
    if (Text::SameTextAscii(Utf8(entry.data(), eq), name)) {
      result = Utf8(entry.data() + eq + 1, entry.size() - eq - 1);
      break;
    }
  }
  FreeEnvironmentStringsW(block);
  return result;
}

std::string ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::string() : Utf8(path.data(), slash + 1);
}

std::string PortableStoreFolder(const std::string& programFolder) {
  if (programFolder.empty() || !FileExists(programFolder + "portable")) return {};
  return programFolder + "Brambleway" + PathDelim;
}

std::string ComputeStoreFolder() {
  // A copy carried on a stick keeps its history with it.
  if (std::string portable = PortableStoreFolder(ProgramFolder()); !portable.empty())
    return portable;
  std::string base = GetEnvIgnoreCase("localAppData");
  if (!base.empty() && base.back() != PathDelim) base += PathDelim;
  if (base.empty()) base = std::string(1, PathDelim);
  return base + "Brambleway" + PathDelim;
}

std::string ProfileFolder() {
  // %USERPROFILE% names the profile in every session, as $HOME does on POSIX, and wins
  // likewise when it names a folder; the shell's answer serves when it does not.
  std::string s = GetEnvIgnoreCase("USERPROFILE");
  if (!DirectoryExists(s)) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROFILE | CSIDL_FLAG_CREATE, nullptr,
                                SHGFP_TYPE_CURRENT, path)))
      return {};
    s = Utf8(path, std::char_traits<wchar_t>::length(path));
  }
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
  const DWORD a = GetFileAttributesW(Wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ProgramOnSearchPath(const std::string& name) {
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return false;
  // The places CreateProcess searches for a bare name, in its order.
  wchar_t found[MAX_PATH] = {};
  const DWORD n = SearchPathW(nullptr, Wide(name).c_str(), L".exe", MAX_PATH, found, nullptr);
  return n > 0 && n < MAX_PATH && FileExists(Utf8(found, n));
}

std::string SystemErrorText(int code, const std::string& subject) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n && text ? Utf8(text, n) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  // Without arguments the inserts stay as "%1" to "%99"; the first is the subject, the
  // others have nothing to say here.
  std::string filled;
  for (std::size_t i = 0; i < message.size(); ++i) {
    std::size_t digits = 0;
    while (message[i] == '%' && i + 1 + digits < message.size() &&
           std::isdigit(static_cast<unsigned char>(message[i + 1 + digits])))
      ++digits;
    if (digits == 0) {
      filled += message[i];
      continue;
    }
    if (message.compare(i + 1, digits, "1") == 0) filled += subject;
    i += digits;
  }
  return filled;
}

bool DirectoryExists(const std::string& path) {
  if (!Usable(path)) return false;
  const DWORD a = GetFileAttributesW(Wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceDirectories(const std::string& path) {
  if (!Usable(path)) return false;
  std::string p = path;
  while (p.size() > 3 && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  if (DirectoryExists(p)) return true;
  const std::size_t slash = p.find_last_of("\\/");
  if (slash != std::string::npos && slash > 0 && !ForceDirectories(p.substr(0, slash)))
    return false;
  return CreateDirectoryW(Wide(p).c_str(), nullptr) || DirectoryExists(p);
}

bool MoveFile(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
  return Usable(to) && FileExists(from) &&
         MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH);
}

bool DeleteFile(const std::string& path) {
  return Usable(path) && DeleteFileW(Wide(path).c_str()) != 0;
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
  const HANDLE h = CreateFileW(
      Wide(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  const bool ok = GetFileInformationByHandle(h, &info) &&
                  GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic);
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  if (!ok) return false;
  const DWORD a = info.dwFileAttributes;
  facts.Link = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  facts.Regular = type == FILE_TYPE_DISK && !facts.Link && !(a & FILE_ATTRIBUTE_DIRECTORY);
  facts.Identity = std::to_string(info.dwVolumeSerialNumber) + ":" +
                   std::to_string((ULONGLONG(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
  LONGLONG latest = basic.CreationTime.QuadPart;
  if (basic.LastWriteTime.QuadPart > latest) latest = basic.LastWriteTime.QuadPart;
  if (basic.ChangeTime.QuadPart > latest) latest = basic.ChangeTime.QuadPart;
  facts.Changed = OleOf(latest);
  facts.Born = OleOf(basic.CreationTime.QuadPart);
  return true;
}

std::string MonthName(int month) {
  if (month < 1 || month > 12) return {};
  wchar_t buf[80] = {};
  const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SMONTHNAME1 + month - 1, buf, 80);
  return n > 1 ? Utf8(buf, std::size_t(n - 1)) : std::string();
}

char DecimalSeparator() {
  // One byte holds only an ASCII separator; the rare other ones read as the full stop.
  wchar_t buf[8] = {};
  return GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, 8) > 0 && buf[0] &&
                 buf[0] < 0x80
             ? char(buf[0])
             : '.';
}

int CompareTextLocale(const std::string& a, const std::string& b) {
  const std::wstring wa = Wide(a), wb = Wide(b);
  const int r = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, wa.data(), int(wa.size()),
                               wb.data(), int(wb.size()));
  return r == 0 ? a.compare(b) : r - CSTR_EQUAL;
}

std::vector<std::string> CommandLineArguments(int argc, char* argv[]) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  std::vector<std::string> words;
  for (int i = 1; i < n; ++i) words.push_back(Utf8(wide[i], std::char_traits<wchar_t>::length(wide[i])));
  LocalFree(wide);
  return words;
}

double NowOle() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return EncodeOleDate({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds});
}

}  // namespace Platform
