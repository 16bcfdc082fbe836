// The version resource and the manifest that morva.exe carries, read back from a built
// program that carries the same resource script.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Returns the raw version block of the running test program, or an empty vector when any step
// fails.
std::vector<char> OwnVersionInfo() {
  char self[MAX_PATH];
  const DWORD len = ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  // A path that does not fit is cut and reported with the full buffer size, so that length counts
  // as failure.
  if (len == 0 || len >= MAX_PATH) return {};
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeA(self, &ignored);
  std::vector<char> data(size);
  if (size == 0 || !::GetFileVersionInfoA(self, 0, size, data.data())) return {};
  return data;
}

TEST(VersionResource, FileVersionReadsBackFromTheBuiltProgram) {
  // The pointers that VerQueryValueA hands out below point into this block, so it must outlive
  // them.
  std::vector<char> info = OwnVersionInfo();
  ASSERT_FALSE(info.empty()) << "no version resource, error " << ::GetLastError();

  // The program reads the first translation's string table.
  struct TTranslation {
    WORD Language, CodePage;
  }* translation = nullptr;
  UINT size = 0;
  ASSERT_TRUE(::VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &size));
  // Makes sure at least one whole language and code page pair is there before it is read.
  ASSERT_GE(size, sizeof *translation);
  char key[64];
  // Both numbers become four hex digits: language 0x0409 with code page 0x04B0 gives
  // "\StringFileInfo\040904b0\FileVersion".
  std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\FileVersion", translation->Language,
                translation->CodePage);
  char* text = nullptr;
  ASSERT_TRUE(::VerQueryValueA(info.data(), key, reinterpret_cast<void**>(&text), &size)) << key;
  EXPECT_STREQ(text, MORVA_EXPECTED_VERSION);
  EXPECT_STREQ(text, "0.7.2.0");

  VS_FIXEDFILEINFO* fixed = nullptr;
  ASSERT_TRUE(::VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &size));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each half packs two parts, the first in the high word: 0.7 gives 0x00000007 and 2.0 gives
  // 0x00020000.
  EXPECT_EQ(fixed->dwFileVersionMS, (0u << 16) | 7u);
  EXPECT_EQ(fixed->dwFileVersionLS, (2u << 16) | 0u);
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
}

TEST(VersionResource, ManifestIsEmbeddedAsTheProcessManifest) {
  // Type 24 is RT_MANIFEST, and ID 1 is the one Windows uses for the process of an executable.
  HRSRC found = ::FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  ASSERT_NE(found, nullptr) << "no RT_MANIFEST 1";
  HGLOBAL loaded = ::LoadResource(nullptr, found);
  ASSERT_NE(loaded, nullptr);
  const char* bytes = static_cast<const char*>(::LockResource(loaded));
  // Resource data has no terminating zero, so the length has to come from SizeofResource.
  const std::string embedded(bytes, ::SizeofResource(nullptr, found));
  // Binary mode keeps line endings as they are, which the byte-for-byte comparison needs.
  std::ifstream in(MORVA_MANIFEST_FILE, std::ios::binary);
  ASSERT_TRUE(in) << MORVA_MANIFEST_FILE;
  const std::string configured((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(embedded, configured);
}

}  // namespace
