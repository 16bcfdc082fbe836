/*
 * Pins down the text helpers with fixed inputs and expected results, mostly in tables whose loops
 * add the failing case to the message. The delimiter is an argument, so Windows and slash paths
 * are both checked on whichever platform runs the tests. Nothing is shared between tests, and no
 * files are touched.
 */
#include <gtest/gtest.h>

#include "util/TextUtil.h"

namespace {

TEST(TextUtil, FolderShortName) {
  // The expected name is the last folder plus a delimiter. In the double-backslash case one
  // trailing backslash is dropped, nothing follows the one before it, and only the added delimiter
  // remains.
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

// Alike short names grow until they differ; the others stay short.
TEST(TextUtil, DistinctFolderNamesTellAlikeFoldersApart) {
  using TNames = std::vector<std::string>;
  // Results keep the order of the locations. In the "two folders up" case all three start as
  // "Music/"; one folder more makes "c/Music/" unique, while the two "x/Music/" need another.
  // Equal locations can never differ, so they grow to the whole path.
  const struct {
    const char* Name;
    TNames Locations;
    char Delim;
    TNames Names;
  } cases[] = {
      {"all different", {"/home/u/", "/data/Music/", "/data/Videos"}, '/',
       {"u/", "Music/", "Videos/"}},
      {"two alike", {"/home/u/", "/data/Videos/Music/", "/data/Audio/Music"}, '/',
       {"u/", "Videos/Music/", "Audio/Music/"}},
      {"alike two folders up", {"/a/x/Music/", "/b/x/Music/", "/c/Music/"}, '/',
       {"a/x/Music/", "b/x/Music/", "c/Music/"}},
      {"a location twice stays whole", {"/d/Music/", "/d/Music", "/e/Music/"}, '/',
       {"/d/Music/", "/d/Music/", "e/Music/"}},
      {"the root and a top folder", {"/", "/Music/", "/x/Music/"}, '/', {"/", "/Music/", "x/Music/"}},
      {"Windows", {"D:\\Videos\\Music\\", "E:\\Music\\", "C:\\"}, '\\',
       {"Videos\\Music\\", "E:\\Music\\", "C:\\"}},
      {"none", {}, '/', {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Text::DistinctFolderNames(c.Locations, c.Delim), c.Names) << c.Name;
}

TEST(TextUtil, AsciiOnlyCaseFolding) {
  EXPECT_TRUE(Text::SameTextAscii("Store", "sTORE"));
  EXPECT_FALSE(Text::SameTextAscii("\xC9", "\xE9"));  // no folding beyond ASCII
  EXPECT_FALSE(Text::SameTextAscii("ab", "abc"));
  EXPECT_TRUE(Text::StartsWithText("[Download] x", "[download]"));
  EXPECT_FALSE(Text::StartsWithText("[down", "[download]"));
  // The third argument limits the comparison to two characters, so the missing "c" does not
  // matter.
  EXPECT_TRUE(Text::StartsWithText("ab", "abc", 2));
  EXPECT_EQ(Text::Trim("\t\r\n x y \x01"), "x y");
  // Where char is signed this byte is negative, so a plain signed comparison with 32 would wrongly
  // trim it.
  EXPECT_EQ(Text::Trim("\xA0x\xA0"), "\xA0x\xA0");  // only 0..32 are blanks
}

TEST(TextUtil, ShownTextCutsLongValuesAtACharacter) {
  EXPECT_EQ(Text::ShownText("short", 10), "short");
  EXPECT_EQ(Text::ShownText("0123456789", 10), "0123456789");
  // The limit includes the dots: 7 bytes plus 3 make 10. In the next case byte 7 is the second
  // half of a character, so the cut moves back to 6 and the result has 9 bytes.
  EXPECT_EQ(Text::ShownText("0123456789A", 10), "0123456...");
  // "\xC3\xA9" is one character: the cut does not split it.
  EXPECT_EQ(Text::ShownText("012345\xC3\xA9xyz", 10), "012345...");
  // One-byte characters never move the cut back, so the result fills the default limit exactly.
  const std::string huge(64u << 20, 'x');
  EXPECT_EQ(Text::ShownText(huge).size(), Text::kShownBytes);
}

}  // namespace

TEST(TextUtil, CharacterCountReadsUtf8AndCountsStrayBytesOneEach) {
  // A broken sequence uses up one byte, and reading resumes at the next. In "\xE9t\xE9" the first
  // byte announces three, but "t" cannot continue it, so "t" still counts by itself.
  const struct {
    std::string Text;
    std::size_t Count;
  } cases[] = {
      {"", 0},
      {"ab", 2},
      {"\xC3\xA9", 1},                // é
      {"\xC3\xA9t\xC3\xA9", 3},       // été
      {"\xE9", 1},                    // Latin-1 é, no UTF-8
      {"\xE9t\xE9", 3},
      {"\xF0\x9F\x8E\xAC", 1},        // a clapper board, four bytes
      {"\xC0\xAF", 2},                // overlong slash: two stray bytes
      {"\xED\xA0\x80", 3},            // a surrogate is no character
      {"\xE2\x82", 2},                // cut short
      {"\xF4\x90\x80\x80", 4},        // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(Text::CharacterCount(c.Text), c.Count) << c.Text;
  char32_t cp = 0;
  // Reading starts at byte 1, past the "x". The return value is the sequence's length in bytes,
  // and the decoded character is stored in cp.
  EXPECT_EQ(Text::Utf8SequenceAt("x\xE2\x82\xAC", 1, cp), 3u);
  EXPECT_EQ(cp, U'\u20AC');
}
