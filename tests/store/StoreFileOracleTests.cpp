// LoadStore and SaveStore against the general way through TXMLStore: the same bytes for
// any state, and the same results for any file, whether the direct reader takes it or
// hands it on.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>

#include "StoreState.h"
#include "TempDir.h"
#include "store/StoreFile.h"
#include "store/StoreFileInternal.h"
#include "store/StoreSchema.h"

namespace {

using TState = TStoreState;

// A mismatch is not fatal: gtest prints the text that StateDifference returned and the test goes
// on, so the SCOPED_TRACE lines of the callers tell which seed, case or way of loading it belongs
// to.
void ExpectSameState(const TState& a, const TState& b) {
  EXPECT_EQ(StateDifference(a, b), "");
}

// Strings built from the pieces that have tripped up writers and readers.
class TNasty {
 public:
  // The seed settles the draws that follow, so a seed named in a failure trace can be run again
  // alone. Adding or removing a draw anywhere in the class shifts the values made after it for a
  // given seed.
  explicit TNasty(unsigned seed) : FRng(seed) {}

  // Four of the twelve outcomes are special shapes: empty, blanks only, control bytes only, or one
  // long run of a letter. The other eight join one to eight pieces, so that markup, entities and
  // odd bytes end up next to each other in unplanned ways.
  std::string String() {
    switch (Below(12)) {
      case 0:
        return "";
      case 1:
        return std::string(1 + Below(4), ' ');
      case 2:
        return Controls();
      case 3:
        // The length is 2000 to 4999 bytes, so the longer runs cannot fit in a single 4096-byte
        // piece when ExpectSameLoad feeds the text in pieces.
        return std::string(2000 + Below(3000), char('a' + Below(26)));
      default:
        break;
    }
    std::string s;
    const int pieces = 1 + Below(8);
    for (int k = 0; k < pieces; ++k) s += Piece();
    return s;
  }

  // A third of the draws come from the fixed table, a third are numbers from 45000 up with at most
  // six decimals, and the last third are raw bit patterns. Infinities are possible in the first
  // and the last group.
  double Float() {
    static const double kFixed[] = {0.0,
                                    -0.0,
                                    100.0,
                                    57.3,
                                    45000.5,
                                    45001.123456789,
                                    -1.5,
                                    1e20,
                                    1e-300,
                                    123456789012345678.0,
                                    0.1 + 0.2,
                                    std::numeric_limits<double>::max(),
                                    std::numeric_limits<double>::lowest(),
                                    std::numeric_limits<double>::denorm_min(),
                                    std::numeric_limits<double>::min(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity()};
    if (Below(3) == 0) return kFixed[Below(sizeof kFixed / sizeof kFixed[0])];
    // For example, draws of 123 and 250000 give 45000 + 123 + 0.25 = 45123.25.
    if (Below(2) == 0) return 45000.0 + Below(20000) + Below(1000000) / 1e6;
    // Any bit pattern but NaN, which no comparison could check.
    for (;;) {
      // The generator yields 32 bits at a time, so two draws fill the 64 bits of a double. The
      // cast before the shift matters: without a 64-bit operand the high half could be lost.
      const uint64_t bits = (uint64_t(FRng()) << 32) | FRng();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      // NaN is unequal even to itself, so a state holding one would differ from its own exact
      // copy. The loop draws again until the pattern is something else.
      if (!std::isnan(d)) return d;
    }
  }

  // Half of the draws are edge values, such as both ends of the 32-bit range, which uniform draws
  // would hardly ever hit.
  int32_t Int() {
    static const int32_t kFixed[] = {0, 1, -1, 50, INT32_MAX, INT32_MIN, 7, -3};
    if (Below(2) == 0) return kFixed[Below(sizeof kFixed / sizeof kFixed[0])];
    return int32_t(FRng());
  }

  // Any value of a stored field's type.
  template <class T>
  T Value() {
    // The branch is chosen at compile time from the field's type. A schema field of a type not
    // listed here ends at the static_assert and stops the build, so it cannot go untested
    // unnoticed.
    if constexpr (std::is_same_v<T, std::string>) {
      // One draw in four is empty at once, and String() adds its own one in twelve: 1/4 + 3/4 *
      // 1/12 = 5/16 of the strings are empty.
      return Below(4) ? String() : "";
    } else if constexpr (std::is_same_v<T, double>) {
      return Float();
    } else if constexpr (std::is_same_v<T, bool>) {
      return Below(2) == 0;
    } else if constexpr (std::is_same_v<T, TDLState>) {
      // Out-of-range states as well: written as they are, read back limited.
      return TDLState(Below(8) == 0 ? Int() : int32_t(Below(6)));
    } else if constexpr (std::is_same_v<T, TJobKind>) {
      // One time in eight the kind is built from any Int(), which may lie outside 0 to 3;
      // otherwise it is one of those four values.
      return TJobKind(Below(8) == 0 ? Int() : int32_t(Below(4)));
    } else {
      static_assert(std::is_same_v<T, int32_t>);
      return Int();
    }
  }

  // The fields come from the schema's list for place P and not from a list kept here, so a field
  // added to the schema gets random values without a change to this class.
  template <StoreSchema::TPlace P, class R>
  void Fill(R& record) {
    StoreSchema::ForEachField<P>([&](const auto& field, StoreSchema::TFieldId) {
      // Of() gives access to the field inside the record. Its reference and const are stripped
      // from the type first, because Value() compares against plain types such as std::string.
      field.Of(record) = Value<std::remove_cvref_t<decltype(field.Of(record))>>();
    });
  }

  // Both limits are inclusive, and a limit of 0 gives an empty list, since Below(1) can only be 0.
  TState State(int maxItems, int maxFolders) {
    TState s;
    Fill<StoreSchema::plOptions>(s.Options);
    // Two times in three the random format is put back to the default, and likewise the executable
    // below, so that ordinary option values are tested along with the odd ones.
    if (Below(3)) s.Options.OutputFormat = kDefaultOutputFormat;
    if (Below(3)) s.Options.Executable = "yt-dlp";
    const int items = Below(maxItems + 1);
    for (int i = 0; i < items; ++i) {
      auto d = std::make_unique<TDLInfo>();
      Fill<StoreSchema::plHistoryItem>(*d);
      // This has to follow Fill, which would otherwise be free to draw over it; the records made
      // here thus all have the Media kind.
      d->Kind = TJobKind::Media;
      s.History.push_back(std::move(d));
    }
    const int folders = Below(maxFolders + 1);
    for (int i = 0; i < folders; ++i) {
      s.Folders.emplace_back();
      Fill<StoreSchema::plFolderItem>(s.Folders.back());
    }
    return s;
  }

  // Gives 0 to n - 1. n must be positive: zero would divide by zero. A call with n = 1 still uses
  // up a draw.
  int Below(int n) { return int(FRng() % unsigned(n)); }

 private:
  // One to four bytes from 0 to 31. Zero bytes are among them, so the result must be handled by
  // its size and not as a C string.
  std::string Controls() {
    std::string s;
    const int n = 1 + Below(4);
    for (int k = 0; k < n; ++k) s += char(Below(32));
    return s;
  }

  // A quarter of the pieces are one byte from 0x80 to 0xFF, a quarter are one control byte, and
  // the remaining half come from the table of markup, entities and their broken forms.
  std::string Piece() {
    static const char* const kPieces[] = {
        "&",           "<",           ">",
        "\"",          "'",           "\xA0",
        "\\",          "\\\"",        "&amp;",
        "&euro;",      "&#233;",      "&bogus;",
        "&&amp;",      "&apos;",      "&quot;",
        "&nbsp;",      " ",           "\t",
        "\r\n",        "\n",          "/",
        "=",           "?",           "?>",
        "<!--",        "-->",         "]]>",
        "</a>",        "<b>",         " x=\"1\"",
        "Tom & Jerry", "D:\\Films\\", "Caf\xE9",
        "\x80",        "\xFF",        ";",
        "&lt",         "1,5",         "https://example.com/watch?v=a&b=c"};
    switch (Below(4)) {
      case 0:
        return std::string(1, char(0x80 + Below(128)));
      case 1:
        return std::string(1, char(Below(32)));
      default:
        return kPieces[Below(sizeof kPieces / sizeof kPieces[0])];
    }
  }

  std::mt19937 FRng;
};

// Runs one of the two writers on the same state and returns the raw bytes of the file, so a
// comparison of two results also covers line breaks and indentation. Each call makes its own
// folder, which keeps one writer from meeting the other's file.
std::string SavedText(const TState& s, bool reference) {
  TTempDir dir;
  if (reference)
    StoreFile::SaveStoreReference(dir.Folder(), s.History, s.Folders, s.Options);
  else
    SaveStore(dir.Folder(), s.History, s.Folders, s.Options);
  return ReadBytes(dir.File(kStoreFileName));
}

// The direct reader with the text handed over in pieces of `piece` bytes, as a file is read.
bool ParseInPieces(const std::string& text, std::size_t piece, TState& s) {
  std::size_t at = 0;
  const StoreFile::TChunkSource source = [&](char* buf, std::size_t room) {
    // The smallest of the three limits wins. A text of 10 bytes in pieces of 7 is given out as 7,
    // then 3, then 0, and the 0 marks the end.
    const std::size_t n = std::min({room, piece, text.size() - at});
    std::memcpy(buf, text.data() + at, n);
    at += n;
    return n;
  };
  return StoreFile::ParseStoreStream(source, piece, text.size(), s.History, s.Folders, s.Options);
}

// Loads `text` every way there is and checks that all agree with the general way. Returns
// whether the direct reader took the text itself.
bool ExpectSameLoad(const std::string& text) {
  TTempDir dir;
  WriteBytes(dir.File(kStoreFileName), text);
  // The previous state must be replaced the same way too.
  TState ref, full, direct;
  // The three states start out alike, with one old folder and one old record, so a loader that
  // keeps or drops old content differently from the reference shows up as a difference.
  for (TState* s : {&ref, &full, &direct}) {
    s->Options.SetDefaults();
    s->Folders = {"old"};
    s->History.push_back(std::make_unique<TDLInfo>());
  }
  // This result is the yardstick: the other ways are compared with it and not with each other.
  StoreFile::LoadStoreReference(dir.Folder(), ref.History, ref.Folders, ref.Options);
  LoadStore(dir.Folder(), full.History, full.Folders, full.Options);
  {
    SCOPED_TRACE("LoadStore");
    ExpectSameState(full, ref);
  }
  // A false return means the direct reader declined the text, which is no failure in itself. Its
  // state is then left out of the comparison, as only a text it took promises a result.
  const bool taken =
      StoreFile::ParseStoreText(text, direct.History, direct.Folders, direct.Options);
  if (taken) {
    SCOPED_TRACE("direct reader");
    ExpectSameState(direct, ref);
  }
  // However the pieces cut tags, values and entities.
  for (const std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(4096)}) {
    SCOPED_TRACE("in pieces of " + std::to_string(piece));
    TState pieces;
    // The decision to take the text must not depend on where the pieces are cut. A piece of 1 puts
    // a cut between any two bytes. The state starts empty here, unlike the three above, so an old
    // folder surviving in the reference would show too.
    EXPECT_EQ(ParseInPieces(text, piece, pieces), taken);
    if (taken) ExpectSameState(pieces, ref);
  }
  return taken;
}

std::string Replace(std::string s, const std::string& from, const std::string& to,
                    bool all = false) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. With `all` set, `from` must not be empty, as an empty text is found at
  // every position.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
    if (!all) break;
  }
  return s;
}

// The first occurrences of a and b (a before b) trade places.
std::string Swap(std::string s, const std::string& a, const std::string& b) {
  // With a = "A" and b = "B", "xAyBz" becomes "xByAz". If either is missing, or b begins before a
  // has ended, the text comes back unchanged, which the caller's ASSERT_NE reports.
  const std::size_t ia = s.find(a), ib = s.find(b);
  if (ia == std::string::npos || ib == std::string::npos || ib < ia + a.size()) return s;
  return s.substr(0, ia) + b + s.substr(ia + a.size(), ib - ia - a.size()) + a +
         s.substr(ib + b.size());
}

TEST(StoreFileOracle, RandomStatesWriteTheSameBytesAndReadBackDirectly) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TNasty nasty(seed);
    // Every tenth seed has no history and every seventh no folders. The two limits are not both
    // zero for any seed up to 60, as the first common multiple is 70.
    const TState s = nasty.State(seed % 10 == 0 ? 0 : 25, seed % 7 == 0 ? 0 : 6);
    const std::string fast = SavedText(s, false);
    const std::string ref = SavedText(s, true);
    ASSERT_EQ(fast, ref);
    // Taking the text is demanded here. LoadStore would still give equal states after a refusal,
    // so without this check a reader that declined the writer's own layout would pass.
    EXPECT_TRUE(ExpectSameLoad(fast)) << "the direct reader refused what the writer wrote";
  }
}

TEST(StoreFileOracle, ValuesOfOnlyDroppedBytesOrBlanks) {
  // Control bytes are dropped on writing, leaving an empty text between the tags; blanks
  // are written but read back empty.
  TState s;
  s.Options.SetDefaults();
  s.Options.Executable = "\r\n\t";
  s.Options.OutputFormat = "   ";
  auto d = std::make_unique<TDLInfo>();
  d->Address = "\x01\x02";
  d->Folder = " \t ";
  d->Filename = "\n";
  s.History.push_back(std::move(d));
  s.Folders = {"\x1F", " ", ""};
  const std::string fast = SavedText(s, false);
  EXPECT_EQ(fast, SavedText(s, true));
  // The value was not empty before its bytes were dropped, so it is written as a pair of tags; a
  // value that is empty from the start gets the self-closing form, as the format cases in the next
  // test rely on.
  EXPECT_NE(fast.find("<Executable type=\"3\"></Executable>"), std::string::npos);
  EXPECT_NE(fast.find("<location type=\"3\"> </location>"), std::string::npos);
  EXPECT_TRUE(ExpectSameLoad(fast));
}

TEST(StoreFileOracle, HandEditedFilesLoadAsTheGeneralReaderReadsThem) {
  TNasty nasty(4242);
  TState s = nasty.State(0, 0);
  s.Options.SetDefaults();
  // The items differ in the values that the edits below search for: the states are 1, 2 and 3 and
  // the creation times 45000.25, 45001.25 and 45002.25, so an edit on state 2 hits the middle
  // item.
  for (int i = 0; i < 3; ++i) {
    auto d = std::make_unique<TDLInfo>();
    d->Address = "https://example.com/v/" + std::to_string(i) + "?a=1&b=\"2\"";
    d->Folder = "/home/u/Tom & Jerry/";
    // The first item's format stays empty so that the text holds a self-closing string element to
    // edit.
    d->Format = i ? "best[height<=720]" : "";
    d->Site = "example";
    d->ID = "id" + std::to_string(i);
    d->State = TDLState(i + 1);
    d->Watched = i == 1;
    d->Filename = "A \\ B " + std::to_string(i) + ".mp4";
    d->Progress = 12.5 * i;
    d->Created = 45000.25 + i;
    d->Added = 45100.75 + i;
    s.History.push_back(std::move(d));
  }
  s.Folders = {"/media/Tom & Jerry/", "/srv/x/"};
  const std::string text = SavedText(s, false);
  // The unedited text must go through the direct reader. Otherwise the cases below would say
  // nothing about how that reader copes with an edit.
  ASSERT_TRUE(ExpectSameLoad(text));

  // Spans the first item's address line from its indentation through the end tag, whose length is
  // the 10. The line breaks on both sides are not included, so cutting this out leaves a blank
  // line.
  const std::string addr0 = text.substr(
      text.find("\t\t\t\t<address"), text.find("</address>") + 10 - text.find("\t\t\t\t<address"));
  struct TCase {
    const char* What;
    std::string Text;
  };
  const TCase cases[] = {
      {"elements of an item swapped",
       Swap(text, "<folder type=\"3\">/home/u/Tom &amp; Jerry/</folder>",
            "<site type=\"3\">example</site>")},
      {"an extra attribute", Replace(text, "<address type=\"3\">", "<address type=\"3\" x=\"1\">")},
      {"attribute names in capitals", Replace(text, "<state type=\"1\">", "<state TYPE=\"1\">")},
      {"a comment", Replace(text, "<store>", "<store><!-- kept by hand -->")},
      {"a comment in a value", Replace(text, "example</site>", "exa<!-- x -->mple</site>")},
      {"count larger than the items",
       Replace(text, "<count type=\"1\">3</count>", "<count type=\"1\">5</count>")},
      {"count smaller than the items",
       Replace(text, "<count type=\"1\">3</count>", "<count type=\"1\">2</count>")},
      {"count negative",
       Replace(text, "<count type=\"1\">3</count>", "<count type=\"1\">-1</count>")},
      {"count not a number",
       Replace(text, "<count type=\"1\">3</count>", "<count type=\"1\"> 3</count>")},
      {"count with a plus",
       Replace(text, "<count type=\"1\">3</count>", "<count type=\"1\">+3</count>")},
      {"count of another kind",
       Replace(text, "<count type=\"1\">3</count>", "<count type=\"3\">3</count>")},
      {"folder count empty", Replace(text, "<count type=\"1\">2</count>", "<count type=\"1\" />")},
      {"a missing key", Replace(text, "\r\n\t\t\t\t<created type=\"2\">45001.25</created>", "")},
      {"an extra item id",
       Replace(text, "\r\n\t\t</items>\r\n\t</history>",
               "\r\n\t\t\t<item id=\"3\">\r\n\t\t\t\t<address type=\"3\">extra</address>\r\n\t\t\t"
               "</item>\r\n\t\t</items>\r\n\t</history>")},
      {"ids out of order", Replace(Replace(text, "<item id=\"1\">", "<item id=\"X\">"),
                                   "<item id=\"2\">", "<item id=\"1\">")},
      {"an id with a leading zero", Replace(text, "<item id=\"1\">", "<item id=\"01\">")},
      {"wrong kind of state",
       Replace(text, "<state type=\"1\">2</state>", "<state type=\"3\">2</state>")},
      {"wrong kind of address", Replace(text, "<address type=\"3\">", "<address type=\"1\">")},
      {"kind out of range", Replace(text, "<site type=\"3\">", "<site type=\"7\">")},
      {"state beyond the range",
       Replace(text, "<state type=\"1\">2</state>", "<state type=\"1\">9</state>")},
      {"state below the range",
       Replace(text, "<state type=\"1\">2</state>", "<state type=\"1\">-3</state>")},
      {"watched 2",
       Replace(text, "<watched type=\"1\">1</watched>", "<watched type=\"1\">2</watched>")},
      {"a float with a comma", Replace(text, "45000.25", "45000,25")},
      {"a float with trailing text", Replace(text, "45000.25", "45000.25x")},
      {"a float with blanks", Replace(text, "45000.25", " 45000.25 ")},
      {"a float as an entity", Replace(text, "45000.25", "45000&#46;25")},
      {"CR LF replaced by LF", Replace(text, "\r\n", "\n", true)},
      {"a final line break", text + "\r\n"},
      {"no declaration", text.substr(text.find("<store>"))},
      {"root in capitals", Replace(Replace(text, "<store>", "<STORE>"), "</store>", "</STORE>")},
      {"a raw quote in a value", Replace(text, "a=1&amp;b=&quot;2&quot;", "a=1&amp;b=\"2\"")},
      {"a raw quote after a backslash", Replace(text, "A \\ B 1", "A \\\" B 1")},
      {"a lone raw quote", Replace(text, "id1</ID>", "id\"1</ID>")},
      {"a raw > in a value", Replace(text, "id2</ID>", "id>2</ID>")},
      {"a tab and a line break in a value", Replace(text, "id2</ID>", "i\td\r\n2</ID>")},
      {"unknown entities", Replace(text, "id2</ID>", "&bogus;&#50;&euro;&amp;amp;&nbsp;</ID>")},
      {"a stray ampersand", Replace(text, "id2</ID>", "a & b;c&</ID>")},
      {"an end tag renamed", Replace(text, "id2</ID>", "id2</Id>")},
      {"a self-closing item", Replace(text, "<item id=\"1\">", "<item id=\"1\" />")},
      {"an address removed, leaving a blank line", Replace(text, addr0, "")},
      {"spaces in a tag", Replace(text, "<site type=\"3\">", "<site  type=\"3\">")},
      {"a space before the equals sign", Replace(text, "<site type=\"3\">", "<site type =\"3\">")},
      {"a tab as indentation changed", Replace(text, "\t\t\t\t<format", "\t\t\t<format")},
      {"a value element doubled",
       Replace(text, "<site type=\"3\">example</site>",
               "<site type=\"3\">first</site><site type=\"3\">second</site>")},
      {"options missing", Replace(text,
                                  text.substr(text.find("\t<options>"),
                                              text.find("\t<history>") - text.find("\t<options>")),
                                  "")},
      {"folders missing", text.substr(0, text.find("\r\n\t<folders>")) + "\r\n</store>"},
      {"truncated", text.substr(0, text.size() / 2)},
      {"truncated at the end tag", text.substr(0, text.size() - 1)},
      {"empty file", ""},
      {"declaration only", text.substr(0, text.find("\r\n"))},
      {"a second store after the first", text + "\r\n" + text},
      {"an item element named in capitals", Replace(text, "<item id=\"1\">", "<ITEM id=\"1\">")},
      {"a self-closing string written with a space less",
       Replace(text, "<format type=\"3\" />", "<format type=\"3\"/>")},
      {"an older store without the job's start and file",
       Replace(Replace(text, "\r\n\t\t\t\t<started type=\"2\">0</started>", "", true),
               "\r\n\t\t\t\t<fileid type=\"3\" />", "", true)},
      {"a start without a file", Replace(text, "\r\n\t\t\t\t<fileid type=\"3\" />", "")},
      {"a file without a start", Replace(text, "\r\n\t\t\t\t<started type=\"2\">0</started>", "")},
      {"a start cut short",
       Replace(text, "<started type=\"2\">0</started>", "<started type=\"2\"")},
      {"start and file swapped",
       Replace(text, "<started type=\"2\">0</started>\r\n\t\t\t\t<fileid type=\"3\" />",
               "<fileid type=\"3\">7:7</fileid>\r\n\t\t\t\t<started type=\"2\">1</started>")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Replace and Swap return their input when they find nothing. After a change of the written
    // layout, such a case would test the plain text again and pass without this check.
    ASSERT_NE(c.Text, text) << "the edit did not apply";
    // The return value is left unused on purpose: the direct reader may take or decline an edited
    // text, and only the agreement with the general way counts.
    ExpectSameLoad(c.Text);
  }
}

TEST(StoreFileOracle, RandomlyDamagedFilesLoadAsTheGeneralReaderReadsThem) {
  static const char kBytes[] = "<>/\"= \\&;?!-[]\r\n\tat1.,#x\xA0";
  TNasty nasty(77);
  TState s;
  s.Options.SetDefaults();
  for (int i = 0; i < 2; ++i) {
    auto d = std::make_unique<TDLInfo>();
    d->Address = "a&b" + std::to_string(i);
    d->Filename = "f \\ \"x\".mp4";
    d->State = dlsDownloaded;
    d->Watched = true;
    d->Progress = 50.5;
    d->Created = 45000.5;
    s.History.push_back(std::move(d));
  }
  s.Folders = {"/x/"};
  const std::string text = SavedText(s, false);
  int taken = 0;
  for (int round = 0; round < 600; ++round) {
    std::string t = text;
    const int edits = 1 + nasty.Below(3);
    for (int k = 0; k < edits; ++k) {
      // The position is drawn anew from the current length, since an earlier edit may have changed
      // it. It is at most the last byte, so an insertion lands before an existing byte and not at
      // the very end.
      const std::size_t at = std::size_t(nasty.Below(int(t.size())));
      // The - 1 leaves out the terminating zero of the literal, which sizeof counts.
      const char b = kBytes[nasty.Below(int(sizeof kBytes - 1))];
      switch (nasty.Below(3)) {
        case 0:
          t.insert(at, 1, b);
          break;
        case 1:
          t.erase(at, 1);
          break;
        default:
          t[at] = b;
          break;
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    if (ExpectSameLoad(t)) ++taken;
    // Stops at the first bad round, so that its trace is not buried under hundreds of others. The
    // generator's fixed seed makes the same round come up again.
    if (HasFailure()) break;
  }
  // Edits inside value texts keep the layout; the direct reader must have taken some.
  EXPECT_GT(taken, 0);
}

}  // namespace
