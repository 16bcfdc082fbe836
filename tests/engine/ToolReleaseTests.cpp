#include "engine/ToolRelease.h"

#include <gtest/gtest.h>

namespace {

using namespace ToolRelease;

TEST(ToolRelease, OnlyAServerOnThisMachineMayReplaceTheReleaseAddress) {
  const std::string real(kReleaseBase);
  struct {
    const char* Value;
    std::string Base;
  } cases[] = {
      {"", real},
      {"http://127.0.0.1:8123/rel", "http://127.0.0.1:8123/rel/"},
      {"http://127.0.0.1:8123/", "http://127.0.0.1:8123/"},
      {"https://127.0.0.1/x/", "https://127.0.0.1/x/"},
      {"http://127.0.0.1", "http://127.0.0.1/"},
      {"http://127.0.0.1.evil.example/", real},
      {"http://127.0.0.1@evil.example/", real},
      {"http://127.0.0.1:80@evil.example/", real},
      {"http://127.0.0.1:/x", real},
      {"http://localhost:8123/", real},
      {"http://evil.example/127.0.0.1/", real},
      {"ftp://127.0.0.1/", real},
      {"file:///tmp/", real},
      {"http://127.0.0.1:8123/x?y", real},
      {"http://127.0.0.1:8123\\@evil.example/", real},
  };
  for (const auto& c : cases) EXPECT_EQ(ReleaseBase(c.Value), c.Base) << c.Value;
}

TEST(ToolRelease, PicksTheBuildForTheMachine) {
  struct {
    const char* System;
    const char* Cpu;
    bool Python;
    const char* Asset;
  } cases[] = {
      {"linux", "x86_64", false, "yt-dlp_linux"},
      {"linux", "arm64", true, "yt-dlp_linux_aarch64"},
      {"linux", "arm", false, "yt-dlp_linux_armv7l"},
      {"linux", "riscv64", true, "yt-dlp"},  // the Python zip program
      {"linux", "riscv64", false, ""},
      {"windows", "x86_64", false, "yt-dlp.exe"},
      {"windows", "i386", true, "yt-dlp_x86.exe"},
      {"darwin", "arm64", true, "yt-dlp_macos"},
      {"freebsd", "x86_64", true, "yt-dlp"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AssetFor(c.System, c.Cpu, c.Python), c.Asset) << c.System << " " << c.Cpu;
}

TEST(ToolRelease, FindsTheFilesSumInTheSumsFile) {
  const std::string a(64, 'a'),
      b = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";
  const std::string sums = a + "  yt-dlp\n" + b + " *yt-dlp_linux\r\n" + std::string(63, 'c') +
                           "  yt-dlp.exe\n" + std::string(64, 'g') + "  yt-dlp_macos\n";
  EXPECT_EQ(ExpectedSum(sums, "yt-dlp"), a);
  EXPECT_EQ(ExpectedSum(sums, "yt-dlp_linux"),
            "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  EXPECT_EQ(ExpectedSum(sums, "yt-dlp.exe"), "");    // one digit short
  EXPECT_EQ(ExpectedSum(sums, "yt-dlp_macos"), "");  // not hex
  EXPECT_EQ(ExpectedSum(sums, "yt-dlp_lin"), "");
  EXPECT_EQ(ExpectedSum("", "yt-dlp"), "");
  EXPECT_EQ(ExpectedSum("<html>Not found</html>", "yt-dlp"), "");
}

}  // namespace
