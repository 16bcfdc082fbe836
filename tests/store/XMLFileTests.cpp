/*
 * Pins down how an XML tree becomes text, how text becomes a tree, and how both pass through a
 * file. A sample tree built in code and a fixed text are checked against each other in both
 * directions, so writer and reader share one expected layout. Strings are handled as single bytes,
 * which is why escaping, entity lookup and odd markup are tested with byte values. The file tests
 * work in fresh folders and, except for the permission test, count the entries there, because a
 * save must leave no extra file whether it succeeds or fails.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <string>

#include "TempDir.h"
#include "store/XMLFile.h"

namespace {

// Children are appended, so the order of calls is the order in the document. The parent's tree
// owns the new element; the returned pointer is only for adding attributes or children while that
// tree lives.
TElement* Add(TElement* parent, const std::string& name, const std::string& value = "") {
  TElement* e = parent->AddChild();
  e->Name = name;
  e->Value = value;
  return e;
}

// A small document that uses every shape the writer knows.
void BuildSample(TXMLFile& f) {
  // The XML declaration is held as an ordinary child of Root under this special name; without it
  // the text has no declaration line.
  TElement* h = Add(&f.Root, "customXMLheader");
  h->SetAttribute("version", "1.0");
  h->SetAttribute("encoding", "utf-8");
  TElement* s = Add(&f.Root, "store");
  TElement* o = Add(s, "options");
  Add(o, "Executable", "yt-dlp")->SetAttribute("type", "3");
  Add(o, "empty")->SetAttribute("type", "3");
  // Has a child and a value at once. The value is written after the last child and right before
  // the end tag, with no line break or tab between, so that no layout is mixed into it.
  TElement* both = Add(s, "both", "tail");
  Add(both, "leaf", "x");
  Add(s, "quoted")->SetAttribute("q", "say \"hi\" & <go>");
}

// Lines end in CR LF, each level adds one tab, and nothing follows the last end tag. An element
// with neither value nor children closes itself, with a space before the slash. The comparisons
// are byte for byte.
const char* const kSampleText =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<store>\r\n"
    "\t<options>\r\n"
    "\t\t<Executable type=\"3\">yt-dlp</Executable>\r\n"
    "\t\t<empty type=\"3\" />\r\n"
    "\t</options>\r\n"
    "\t<both>\r\n"
    "\t\t<leaf>x</leaf>tail</both>\r\n"
    "\t<quoted q=\"say &quot;hi&quot; &amp; &lt;go&gt;\" />\r\n"
    "</store>";

TEST(XMLWriter, WritesTheExactLayout) {
  TXMLFile f;
  BuildSample(f);
  EXPECT_EQ(f.ToText(), kSampleText);
  // Root's own name, value and attributes are never written.
  f.Root.Name = "ignored";
  f.Root.Value = "ignored";
  f.Root.SetAttribute("a", "b");
  EXPECT_EQ(f.ToText(), kSampleText);
  // With no children under Root there is not even a declaration, since that too comes from the
  // tree.
  TXMLFile empty;
  EXPECT_EQ(empty.ToText(), "");
}

// The ASSERTs on counts end the test before the indexing that relies on them. Writing the parsed
// tree out again at the end also covers the parts not checked one by one, such as the value "tail"
// beside a child.
TEST(XMLReader, ReadsTheWritersOutputBackToTheSameTree) {
  TXMLFile f;
  f.ParseText(kSampleText);
  ASSERT_EQ(f.Root.Children.size(), 2u);
  const TElement& h = *f.Root.Children[0];
  EXPECT_EQ(h.Name, "customXMLheader");
  ASSERT_EQ(h.Attributes.size(), 2u);
  EXPECT_EQ(h.Attributes[0]->Name, "version");
  EXPECT_EQ(h.Attributes[0]->Value, "1.0");
  EXPECT_EQ(h.Attributes[1]->Name, "encoding");
  EXPECT_EQ(h.Attributes[1]->Value, "utf-8");
  const TElement& s = *f.Root.Children[1];
  EXPECT_EQ(s.Name, "store");
  EXPECT_EQ(s.Value, "");  // whitespace between elements is not a value
  ASSERT_EQ(s.Children.size(), 3u);
  EXPECT_EQ(s.Children[0]->Children[1]->Name, "empty");
  EXPECT_TRUE(s.Children[0]->Children[1]->Children.empty());
  EXPECT_EQ(s.Children[0]->Children[1]->Value, "");
  EXPECT_EQ(s.Children[2]->GetAttribute("q"), "say \"hi\" & <go>");
  EXPECT_EQ(f.ToText(), kSampleText);
}

// Ampersand, angle brackets, double quote and byte A0 become entities; the apostrophe and other
// high bytes pass through. Control characters are dropped, so a value with a tab or line break is
// joined up: a, tab, b, CR, LF, c gives "abc".
TEST(XMLEscaping, EscapeText) {
  const struct {
    std::string In, Out;
  } cases[] = {
      {"Tom & Jerry <1>", "Tom &amp; Jerry &lt;1&gt;"},
      {"a \"b\"", "a &quot;b&quot;"},
      {"it's", "it's"},
      {"\xA0", "&nbsp;"},
      {"\xC2\xA0", "\xC2&nbsp;"},  // also inside a multi-byte sequence
      {"\x80\xE9", "\x80\xE9"},
      {"a\tb\r\nc\x01", "abc"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TXMLFile::EscapeText(c.In), c.Out) << c.In;
}

// An ampersand starts an entity only when a semicolon follows within 8 places and the name between
// is known; otherwise the text is kept as it is. In "&&amp;" the first ampersand takes "&amp" as
// its name, which is unknown, so the second one is not decoded either.
TEST(XMLEscaping, UnescapeText) {
  const struct {
    std::string In, Out;
  } cases[] = {
      {"Tom &amp; Jerry &lt;1&gt;", "Tom & Jerry <1>"},
      {"&quot;x&quot;", "\"x\""},
      {"&apos;", "&apos;"},
      {"&euro;", "\x80"},
      {"&nbsp;", "\xA0"},
      {"&yuml;&Yuml;", "\xFF\x9F"},
      {"&Euro;", "&Euro;"},  // names are case-sensitive
      {"&#233;", "&#233;"},  // numeric references are not decoded
      {"&bogus;", "&bogus;"},
      {"a & b", "a & b"},                    // no ";" at all
      {"&abcdefgh;x&amp;", "&abcdefgh;x&"},  // ";" 9 places after "&" is too far
      {"&abcdefg;", "&abcdefg;"},            // 8 places: a name, just not a known one
      {"&&amp;", "&&amp;"},
      {"&amp;&lt;", "&<"},
      {"x&amp", "x&amp"},
      {"&;", "&;"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TXMLFile::UnescapeText(c.In), c.Out) << c.In;
}

// The table covers bytes 32 to 255, with the byte minus 32 as index. Whatever is encoded must also
// be decodable, or written text would not read back to the same value.
TEST(XMLEscaping, EntityTableHasEveryByteWithTheListedFlags) {
  int both = 0, decodeOnly = 0, named = 0;
  for (int i = 0; i < 224; ++i) {
    const TEntity& e = EntityTable[std::size_t(i)];
    EXPECT_EQ(e.Code, i + 32);
    if (e.Encode) {
      EXPECT_TRUE(e.Decode) << i + 32;
    }
    if (e.Encode && e.Decode) ++both;
    if (e.Decode && !e.Encode) ++decodeOnly;
    if (*e.Name) ++named;
    if (i + 32 < 0x80) {
      // strchr also matches the terminating zero, but the smallest code here is 32, so a hit means
      // one of the four listed characters.
      const bool listed = strchr("\"&<>", i + 32) != nullptr;
      EXPECT_EQ(e.Decode, listed) << i + 32;
    }
  }
  // The 5 are the four ASCII characters and byte A0. Bytes 80 to FF are 128; less the five without
  // a name and less A0, 122 remain that are decoded but not encoded.
  EXPECT_EQ(both, 5);
  EXPECT_EQ(decodeOnly, 122);
  EXPECT_EQ(named, 128);  // the 127 above and "apos"
  for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_STREQ(EntityTable[b - 32].Name, "");
  EXPECT_STREQ(EntityTable[0x27 - 32].Name, "apos");
  EXPECT_FALSE(EntityTable[0x27 - 32].Decode);

  // "apos" has a name in the table but must not be found, because it is not marked for decoding.
  // The empty name must fail too, although some entries have an empty name.
  const struct {
    const char* Name;
    int Code;
  } lookups[] = {{"quot", 0x22},   {"amp", 0x26},  {"lt", 0x3C},     {"gt", 0x3E},
                 {"nbsp", 0xA0},   {"euro", 0x80}, {"Dagger", 0x87}, {"Zcaron", 0x8E},
                 {"Yuml", 0x9F},   {"shy", 0xAD},  {"times", 0xD7},  {"szlig", 0xDF},
                 {"divide", 0xF7}, {"yuml", 0xFF}, {"apos", -1},     {"AMP", -1},
                 {"", -1}};
  for (const auto& l : lookups) EXPECT_EQ(TXMLFile::LookupEntity(l.Name), l.Code) << l.Name;
}

// The tree of a text, written back by the writer: a compact view for reader cases.
std::string Reparse(const std::string& text) {
  TXMLFile f;
  f.ParseText(text);
  return f.ToText();
}

// Each expected text shows reading and writing together: "&#233;" is kept by the reader, then the
// writer escapes its ampersand, giving "&amp;#233;". A value is the text that ends at the end tag,
// so text before a child element is lost.
TEST(XMLReader, OddInputFollowsTheStateMachine) {
  const struct {
    const char* What;
    std::string In, Out;
  } cases[] = {
      {"spaces-only value", "<a>   </a>", "<a />"},
      {"spaces around text kept", "<a>  x  </a>", "<a>  x  </a>"},
      {"end tag renames", "<a>x</b>", "<b>x</b>"},
      {"space before = drops the attribute", "<a k =\"v\" />", "<a />"},
      {"space after = gives an empty value", "<a k= \"v\" />", "<a k=\"\" />"},
      {"spaces around = both", "<a k = \"v\" />", "<a />"},
      {"tab is part of the name", "<b\tc/>", "<b\tc />"},
      {"tab before an attribute", "<a\tk=\"v\">x</a>", "<a>x</a>"},
      {"quote keeps every byte", "<a k=\"x > y/z\" />", "<a k=\"x &gt; y/z\" />"},
      {"text without end tag is no value", "<a>text<b/></a>", "<a>\r\n\t<b />\r\n</a>"},
      {"unclosed element stays current", "<a><b>", "<a>\r\n\t<b />\r\n</a>"},
      {"backslash in a tag is dropped", "<a\\b/>", "<ab />"},
      {"text entities decode", "<a>&euro;&#233;&bogus;</a>", "<a>\x80&amp;#233;&amp;bogus;</a>"},
      {"bytes after the last tag", "<a/>tail", "<a />"},
      {"declaration without attributes", "<?xml?><a/>", "<?xml?>\r\n<a />"},
  };
  for (const auto& c : cases) EXPECT_EQ(Reparse(c.In), c.Out) << c.What;
}

// Root has no parent to go up to, so an end tag without an open element must neither move away
// from it nor rename it, though end tags do rename other elements. That is why b still lands
// beside store.
TEST(XMLReader, SurplusEndTagsKeepRootCurrent) {
  TXMLFile f;
  f.Root.Name = "root";
  f.ParseText("</x><store><a type=\"3\">v</a></store></y></z>more</w><b/>");
  EXPECT_EQ(f.Root.Name, "root");
  EXPECT_EQ(f.Root.Parent, nullptr);
  ASSERT_EQ(f.Root.Children.size(), 2u);
  EXPECT_EQ(f.Root.Children[0]->Name, "store");
  EXPECT_EQ(f.Root.Children[1]->Name, "b");
}

// The skipped constructs contain quotes, brackets and tags that would derail plain tag parsing.
// The "pi" instruction has no proper end, so it must stop at its first closing bracket, or it
// would swallow the store element. A comment inside a value leaves the text around it joined as
// "vw".
TEST(XMLReader, ForeignMarkupNeitherHangsNorHidesTheRoot) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<!-- a \"quoted' > comment <store> -->\r\n"
      "<!DOCTYPE store [ <!ENTITY x \"y>\"> <!-- ] --> ]>\r\n"
      "<?xml-stylesheet href=\"a > b\"?>\r\n"
      "<?pi unterminated > <store>"
      "<a type=\"3\">v<!-- c -->w</a>"
      "<![CDATA[ <b>\" ]]>"
      "<c type=\"1\">1</c>"
      "</store><!-- unterminated comment";
  TXMLFile f;
  f.ParseText(text);
  EXPECT_EQ(f.ToText(),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<store>\r\n"
            "\t<a type=\"3\">vw</a>\r\n"
            "\t<c type=\"1\">1</c>\r\n"
            "</store>");
}

TEST(XMLReader, AppendsToTheDocumentAndSurvivesDeepNesting) {
  TXMLFile f;
  f.ParseText("<a/>");
  f.ParseText("<b/>");
  ASSERT_EQ(f.Root.Children.size(), 2u);
  EXPECT_EQ(f.Root.Children[1]->Name, "b");

  // One recursive call per level, in parsing or in destroying the tree when d goes out of scope,
  // could exhaust the stack at this depth.
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  TXMLFile d;
  d.ParseText(deep);
  EXPECT_EQ(d.Root.Children.size(), 1u);
}

TEST(XMLFile, SavesBytesUnchangedAndLoadsByAppending) {
  TTempDir dir;
  const std::string path = dir.File("doc.xml");
  TXMLFile f;
  BuildSample(f);
  // This is the Executable element. Its bytes are not valid UTF-8, yet they must reach the file
  // unconverted.
  f.Root.Children[1]->Children[0]->Children[0]->Value = "caf\xE9 \x80";
  f.SaveToFile(path);
  const std::string bytes = ReadBytes(path);
  EXPECT_EQ(bytes.substr(0, 5), "<?xml");  // no byte-order mark
  EXPECT_NE(bytes.find("caf\xE9 \x80"), std::string::npos);

  TXMLFile g;
  // A missing file is not an error: the load returns and adds nothing.
  g.LoadFromFile(dir.File("missing.xml"));
  EXPECT_TRUE(g.Root.Children.empty());
  g.LoadFromFile(path);
  g.LoadFromFile(path);
  // Each load adds the declaration and the store element, so two loads give four children.
  EXPECT_EQ(g.Root.Children.size(), 4u);
  EXPECT_EQ(FolderEntries(dir.Folder()).size(), 1u);  // no temporary file left
}

// The error must carry both the path and the system's text. A failed load leaves the earlier tree
// as it was, and a failed save leaves nothing beside the folder that blocks it.
TEST(XMLFile, UnreadableFileThrowsWithTheSystemMessage) {
  TTempDir dir;
  const std::string path = dir.File("doc.xml");
  ASSERT_TRUE(std::filesystem::create_directory(path));  // a folder where the file should be
  TXMLFile f;
  f.ParseText("<keep/>");
  try {
    f.LoadFromFile(path);
    FAIL() << "no error";
  } catch (const EXMLFileError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(TestPlatform::FolderAsFileMessage()), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(f.ToText(), "<keep />");
  EXPECT_THROW(f.SaveToFile(path), EXMLFileError);
  EXPECT_EQ(FolderEntries(dir.Folder()).size(), 1u);
}

// Permission bits and file-size limits are POSIX.
#ifndef _WIN32
TEST(XMLFile, PermissionDeniedThrows) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads and writes regardless of permissions";
  TTempDir dir;
  const std::string path = dir.File("doc.xml");
  WriteBytes(path, "<a/>");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  TXMLFile f;
  EXPECT_THROW(f.LoadFromFile(path), EXMLFileError);
  // Without write permission on the folder no file can be created or replaced in it. The
  // destructor of TTempDir adds the owner's rights again before it removes the folder.
  ASSERT_EQ(::chmod(dir.Folder().c_str(), 0500), 0);
  EXPECT_THROW(f.SaveToFile(path), EXMLFileError);
}

// The old file must stay whole when writing the new content stops part way, and the partial file
// must be gone.
TEST(XMLFile, FailedWriteKeepsTheOldFile) {
  TTempDir dir;
  const std::string path = dir.File("doc.xml");
  WriteBytes(path, "<old/>");
  TXMLFile f;
  Add(&f.Root, "big", std::string(100000, 'x'));
  // A file-size limit makes the write fail even for root; the signal it raises is ignored.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Only the soft limit is lowered; with the hard limit unchanged, the old value can be set again
  // without privileges. The 100000 characters of the value exceed 4096 bytes, so the save cannot
  // complete.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Stays empty when nothing is thrown, which makes the searches in it fail.
  std::string message;
  try {
    f.SaveToFile(path);
  } catch (const EXMLFileError& e) {
    message = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_NE(message.find(path), std::string::npos) << message;
  EXPECT_NE(message.find("File too large"), std::string::npos) << message;
  EXPECT_EQ(ReadBytes(path), "<old/>");
  EXPECT_EQ(FolderEntries(dir.Folder()), std::vector<std::string>{"doc.xml"});
}
#endif

}  // namespace
