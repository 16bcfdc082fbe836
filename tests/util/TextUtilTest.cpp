/*
 * Table and single checks for the text helpers: the short name of a folder, comparison and
 * trimming that treat only ASCII specially, and shortening of long values for display. The helpers
 * are called directly and share no state, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "util/TextUtil.h"

namespace {

TEST(TextUtil, FolderShortName) {
  const struct {
    const char* Location;
    char Delim;
    const char* Short;
  } cases[] = {
      {"D:\\Videos\\Music\\", '\\', "Music\\"},
      {"D:\\Videos\\Music", '\\', "Music\\"},
      {"C:\\", '\\', "C:\\"},
      {"D:/Videos/Music", '\\', "D:/Videos/Music\\"},   // slashes are never searched
      {"D:/Videos/Music/", '\\', "D:/Videos/Music\\"},  // but one is dropped at the end
      {"D:/Videos//", '\\', "D:/Videos/"},              // no backslash added after a slash
      {"D:\\Videos\\\\", '\\', "\\"},
      {"\\", '\\', "\\"},
      {"", '\\', "\\"},
      {"/home/u/Videos/", '/', "Videos/"},
      {"/home/u/Videos", '/', "Videos/"},
      {"/", '/', "/"},
      {"", '/', "/"},
      {"relative", '/', "relative/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Text::FolderShortName(c.Location, c.Delim), c.Short)
        << c.Location << " with " << c.Delim;
}

TEST(TextUtil, AsciiOnlyCaseFolding) {
  EXPECT_TRUE(Text::SameTextAscii("Store", "sTORE"));
  EXPECT_FALSE(Text::SameTextAscii("\xC9", "\xE9"));  // no folding beyond ASCII
  EXPECT_FALSE(Text::SameTextAscii("ab", "abc"));
  EXPECT_TRUE(Text::StartsWithText("[Download] x", "[download]"));
  EXPECT_FALSE(Text::StartsWithText("[down", "[download]"));
  // The third argument limits the comparison to two bytes, so the missing "c" does not matter.
  EXPECT_TRUE(Text::StartsWithText("ab", "abc", 2));
  EXPECT_EQ(Text::Trim("\t\r\n x y \x01"), "x y");
  EXPECT_EQ(Text::Trim("\xA0x\xA0"), "\xA0x\xA0");  // only 0..32 are blanks
}

TEST(TextUtil, ShownTextCutsLongValuesAtACharacter) {
  EXPECT_EQ(Text::ShownText("short", 10), "short");
  EXPECT_EQ(Text::ShownText("0123456789", 10), "0123456789");
  // The limit includes the dots: 11 bytes exceed 10, so 7 are kept and 3 dots added. In the next
  // case byte 7 would be the first half of a character, so only 6 are kept.
  EXPECT_EQ(Text::ShownText("0123456789A", 10), "0123456...");
  // "\xC3\xA9" is one character: the cut does not split it.
  EXPECT_EQ(Text::ShownText("012345\xC3\xA9xyz", 10), "012345...");
  const std::string huge(64u << 20, 'x');
  EXPECT_EQ(Text::ShownText(huge).size(), Text::kShownBytes);
}

}  // namespace
