/*
 * Checks a store that keeps typed values as a list of nodes, keyed by name, path and id, and that
 * turns this list into an XML file and back. Tests fill a store through setters or from a
 * hand-written text, then read values or compare the saved bytes, going through real files in
 * short-lived folders. Keys compare name and id exactly and the path without case, while saving
 * matches containers and their ids without case, so several nodes can land in one element. Plain
 * scans serve as the measure for lookups: the first matching node in list order wins.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "TempDir.h"
#include "store/xmlStore.h"
#include "util/TextUtil.h"

namespace {

// Long enough for an id to be written: saving puts the id on the last container of a path with two
// or more entries.
const TStringArr kItem = {"history", "items", "item"};

// The text is read before the temporary folder is removed at the end of the function.
std::string SavedText(TXMLStore& s) {
  TTempDir dir;
  s.SaveToFile(dir.File("s.xml"));
  return ReadBytes(dir.File("s.xml"));
}

// The file is gone when this returns, so later reads can only come from what the store holds in
// memory.
void LoadInto(TXMLStore& s, const std::string& text) {
  TTempDir dir;
  WriteBytes(dir.File("s.xml"), text);
  s.LoadFromFile(dir.File("s.xml"));
}

int LoadedCount(const std::string& text) {
  TXMLStore s("store");
  LoadInto(s, text);
  return s.Count();
}

// A getter's result says whether the key exists, not whether the kind fits. On a kind that does
// not fit, or a missing key, the output gets the default: false, -1, 0.0 or an empty string. Bool
// and int can be read as each other: 2 reads as true, -1 as false, and true reads as 1.
TEST(XMLStore, GettersFollowKindAndDefaultRules) {
  TXMLStore s("store");
  s.SetInt("two", {"o"}, 2);
  s.SetInt("minus", {"o"}, -1);
  s.SetBool("yes", {"o"}, true);
  s.SetString("str", {"o"}, "abc");
  s.SetFloat("flt", {"o"}, 1.5);

  const struct {
    const char* Name;
    bool Exists;
    bool B;
    int32_t I;
    double F;
    const char* S;
  } cases[] = {
      {"two", true, true, 2, 0.0, ""},   {"minus", true, false, -1, 0.0, ""},
      {"yes", true, true, 1, 0.0, ""},   {"str", true, false, -1, 0.0, "abc"},
      {"flt", true, false, -1, 1.5, ""}, {"never", false, false, -1, 0.0, ""},
  };
  for (const auto& c : cases) {
    // These start values differ from the defaults, so a getter that leaves its output untouched
    // for a missing key is noticed.
    bool b = true;
    int32_t i = 7;
    double f = 7;
    std::string str = "junk";
    EXPECT_EQ(s.GetBool(c.Name, {"o"}, b), c.Exists) << c.Name;
    EXPECT_EQ(s.GetInt(c.Name, {"o"}, i), c.Exists) << c.Name;
    EXPECT_EQ(s.GetFloat(c.Name, {"o"}, f), c.Exists) << c.Name;
    EXPECT_EQ(s.GetString(c.Name, {"o"}, str), c.Exists) << c.Name;
    EXPECT_EQ(b, c.B) << c.Name;
    EXPECT_EQ(i, c.I) << c.Name;
    EXPECT_EQ(f, c.F) << c.Name;
    EXPECT_EQ(str, c.S) << c.Name;
  }
}

// An id is compared as text, so "00" does not find "0", and leaving it out means the empty id. The
// path must have the same length: neither a longer one nor an empty one finds the value.
TEST(XMLStore, KeysMatchNameAndIdExactlyAndPathIgnoringCase) {
  TXMLStore s("store");
  s.SetString("a", {"options"}, "first");
  s.SetString("b", kItem, "x", "0");
  s.SetString("a", {"OPTIONS"}, "second");  // same key: replaced in place
  EXPECT_EQ(s.Count(), 2);
  EXPECT_EQ(s.Node(0).StrValue, "second");
  EXPECT_EQ(s.Node(0).Path, TStringArr{"options"});  // the first call's spelling stays

  std::string v;
  EXPECT_TRUE(s.GetString("a", {"Options"}, v));
  EXPECT_EQ(v, "second");
  EXPECT_FALSE(s.GetString("A", {"options"}, v));
  EXPECT_FALSE(s.GetString("a", {"options", "x"}, v));
  EXPECT_FALSE(s.GetString("a", {}, v));
  EXPECT_TRUE(s.GetString("b", {"HISTORY", "Items", "iTem"}, v, "0"));
  EXPECT_FALSE(s.GetString("b", kItem, v, "00"));
  EXPECT_FALSE(s.GetString("b", kItem, v));

  // A setter of another kind keeps the other value fields.
  s.SetInt("a", {"options"}, 5);
  EXPECT_EQ(s.Node(0).ValueKind, vkInt);
  EXPECT_EQ(s.Node(0).StrValue, "second");
}

// The differing ids make 250 separate keys, so each call adds a node. Capacity starts at 100 and
// goes up by 100 when full, hence 300 for 250 nodes.
TEST(XMLStore, NodeListGrowsInStepsOfAHundred) {
  TXMLStore s("store");
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.Capacity(), 100);
  for (int i = 0; i < 250; ++i) s.SetInt("n", {"p"}, i, std::to_string(i));
  EXPECT_EQ(s.Count(), 250);
  EXPECT_EQ(s.Capacity(), 300);
}

// Elements appear where a node first needs them. "site" is set last of the history values, yet
// goes into item 0, which already exists, while "count" stays between the two items.
TEST(XMLStore, SavesElementsInNodeOrderSharingContainers) {
  TXMLStore s("store");
  s.SetString("address", kItem, "a0", "0");
  s.SetInt("count", {"history", "items"}, 2);
  s.SetString("address", kItem, "a1", "1");
  s.SetString("site", kItem, "s0", "0");
  // One-entry paths never write the id: these two share one element, the later wins.
  s.SetString("v", {"opt"}, "text", "x");
  // The id makes this a second node, but both nodes are saved into the same element, where type
  // and text are replaced.
  s.SetInt("v", {"opt"}, 3, "y");
  s.SetFloat("w", {"opt"}, 2.5, "x");
  // An empty string also replaces what the earlier node wrote, so no trace of 2.5 is left.
  s.SetString("w", {"opt"}, "", "y");
  EXPECT_EQ(SavedText(s),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<store>\r\n"
            "\t<history>\r\n"
            "\t\t<items>\r\n"
            "\t\t\t<item id=\"0\">\r\n"
            "\t\t\t\t<address type=\"3\">a0</address>\r\n"
            "\t\t\t\t<site type=\"3\">s0</site>\r\n"
            "\t\t\t</item>\r\n"
            "\t\t\t<count type=\"1\">2</count>\r\n"
            "\t\t\t<item id=\"1\">\r\n"
            "\t\t\t\t<address type=\"3\">a1</address>\r\n"
            "\t\t\t</item>\r\n"
            "\t\t</items>\r\n"
            "\t</history>\r\n"
            "\t<opt>\r\n"
            "\t\t<v type=\"1\">3</v>\r\n"
            "\t\t<w type=\"3\" />\r\n"
            "\t</opt>\r\n"
            "</store>");
}

// Ids "A" and "a" are two keys in memory but one container in the file, and the first spelling is
// the one written. The value element "item" has no id, so the path with an empty id reuses it as a
// container, while id "1" needs a new element.
TEST(XMLStore, ContainersMatchIgnoringCaseAndValueElementsCanBeContainers) {
  TXMLStore s("store");
  s.SetInt("a", {"x", "Y", "item"}, 1, "A");
  s.SetInt("b", {"x", "y", "ITEM"}, 2, "a");  // another key, but the same element chain
  s.SetString("item", {"h", "items"}, "v");
  s.SetString("z", {"h", "items", "item"}, "w");  // empty id: finds the value element
  s.SetString("q", {"h", "ITEMS", "item"}, "u", "1");
  EXPECT_EQ(s.Count(), 5);
  EXPECT_EQ(SavedText(s),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<store>\r\n"
            "\t<x>\r\n"
            "\t\t<Y>\r\n"
            "\t\t\t<item id=\"A\">\r\n"
            "\t\t\t\t<a type=\"1\">1</a>\r\n"
            "\t\t\t\t<b type=\"1\">2</b>\r\n"
            "\t\t\t</item>\r\n"
            "\t\t</Y>\r\n"
            "\t</x>\r\n"
            "\t<h>\r\n"
            "\t\t<items>\r\n"
            "\t\t\t<item type=\"3\">\r\n"
            "\t\t\t\t<z type=\"3\">w</z>v</item>\r\n"
            "\t\t\t<item id=\"1\">\r\n"
            "\t\t\t\t<q type=\"3\">u</q>\r\n"
            "\t\t\t</item>\r\n"
            "\t\t</items>\r\n"
            "\t</h>\r\n"
            "</store>");
}

TEST(XMLStore, EmptyStoreSavesDeclarationAndEmptyRoot) {
  TXMLStore s("store");
  EXPECT_EQ(SavedText(s), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<store />");
  // A save drops whatever tree a load left behind.
  TXMLStore t("store");
  // Neither element yields a node: "other" is not the store's root and the store element is empty.
  // The save builds its tree from the nodes alone.
  LoadInto(t, "<other><x type=\"3\">y</x></other><store/>");
  EXPECT_EQ(SavedText(t), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<store />");
}

// Bad input never makes the load fail. Text that is no number, or too large for 32 bits, gives the
// default of its kind, and a negative or non-numeric type gives no kind at all. An unknown
// positive type such as 7 can still be read as a string. Root and attribute names match in any
// case.
TEST(XMLStore, LoadsKindsAndValuesFromHandEditedFiles) {
  TXMLStore s("store");
  LoadInto(s,
           "<?xml version=\"1.0\"?>\r\n<STORE><o>"
           "<k7 type=\"7\">seven</k7><km type=\"-2\">x</km><kx type=\"x\">x</kx>"
           "<i1 type=\"1\">abc</i1><i2 type=\"1\">-42</i2><i3 type=\"1\">99999999999</i3>"
           "<f1 type=\"2\">abc</f1><f2 type=\"2\">1,5</f2><f3 type=\"2\">2.25</f3>"
           "<f4 type=\"2\">1.5x</f4><f5 type=\"2\">1,5e-07</f5>"
           "<dup type=\"3\">first</dup><dup type=\"3\">second</dup>"
           "<up TYPE=\"1\">4</up>"
           "</o><list ID=\"7\"><in type=\"3\">z</in></list></STORE>");
  std::string str;
  int32_t i = 0;
  double f = 0;
  const TStringArr o = {"o"};
  EXPECT_TRUE(s.GetString("k7", o, str));
  EXPECT_EQ(str, "seven");
  for (const char* kind0 : {"km", "kx"}) {
    EXPECT_TRUE(s.GetInt(kind0, o, i));
    EXPECT_EQ(i, -1);
    EXPECT_EQ(s.Node(s.FindNode(kind0, o, "")).ValueKind, vkNone);
  }
  const struct {
    const char* Name;
    int32_t I;
  } ints[] = {{"i1", -1}, {"i2", -42}, {"i3", -1}, {"up", 4}};
  for (const auto& c : ints) {
    s.GetInt(c.Name, o, i);
    EXPECT_EQ(i, c.I) << c.Name;
  }
  const struct {
    const char* Name;
    double F;
  } floats[] = {{"f1", 0.0}, {"f2", 1.5}, {"f3", 2.25}, {"f4", 0.0}, {"f5", 1.5e-7}};
  for (const auto& c : floats) {
    s.GetFloat(c.Name, o, f);
    EXPECT_EQ(f, c.F) << c.Name;
  }
  EXPECT_TRUE(s.GetString("dup", o, str));
  EXPECT_EQ(str, "first");
  // Repeated elements are not merged: both "dup" values count, though a getter finds just the
  // first. That is 3 odd kinds, 3 ints, 5 floats, 2 dup, 1 up and 1 in.
  EXPECT_EQ(s.Count(), 15);
  // A container passes its id (any case of "id") to the values inside it.
  EXPECT_TRUE(s.GetString("in", {"list"}, str, "7"));
  // A one-entry path has its id only in memory.
  EXPECT_EQ(SavedText(s).find("ID="), std::string::npos);
}

// Loading a file that does not exist raises no error and leaves the store empty. Of two top-level
// elements with the root's name, the second is ignored entirely, not merged.
TEST(XMLStore, LoadFindsOnlyTheNamedRoot) {
  EXPECT_EQ(LoadedCount("<other><o><a type=\"3\">x</a></o></other>"), 0);
  EXPECT_EQ(LoadedCount(""), 0);
  TXMLStore missing("store");
  missing.LoadFromFile("/nonexistent-folder/for/morva/s.xml");
  EXPECT_EQ(missing.Count(), 0);
  // The first top-level element of that name, also after others.
  TXMLStore s("store");
  LoadInto(
      s, "<x/><Store><o><a type=\"3\">1</a></o></Store><store><o><a type=\"3\">2</a></o></store>");
  std::string v;
  EXPECT_TRUE(s.GetString("a", {"o"}, v));
  EXPECT_EQ(v, "1");
  EXPECT_EQ(s.Count(), 1);
}

// A value directly under the root gets an empty path, and saving must put it back there without a
// container.
TEST(XMLStore, TypedElementDirectlyUnderTheRootSavesThere) {
  TXMLStore s("store");
  LoadInto(s, "<store><top type=\"3\">v</top><o><a type=\"1\">1</a></o></store>");
  ASSERT_EQ(s.Count(), 2);
  EXPECT_TRUE(s.Node(0).Path.empty());
  EXPECT_EQ(SavedText(s),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<store>\r\n"
            "\t<top type=\"3\">v</top>\r\n"
            "\t<o>\r\n"
            "\t\t<a type=\"1\">1</a>\r\n"
            "\t</o>\r\n"
            "</store>");
}

// Values are written with up to 15 significant digits: 123456789.123456789 becomes
// "123456789.123457". The largest double is the exception to rounding: ...23157 would round up to
// ...232e+308, which is beyond the range and could not be read back, so the expected text ends in
// 231.
TEST(XMLStoreFloats, WrittenFormsReadBack) {
  const struct {
    double Value;
    const char* Text;
  } cases[] = {
      {100.0, "100"},
      {45000.5, "45000.5"},
      {0.1, "0.1"},
      {-0.25, "-0.25"},
      {0.0, "0"},
      {12.3, "12.3"},
      {45001.123456789, "45001.123456789"},
      {123456789.123456789, "123456789.123457"},
      {1e20, "1e+20"},
      {1.5e-7, "1.5e-07"},
      {-2.5e300, "-2.5e+300"},
      {1.7976931348623157e308, "1.79769313486231e+308"},
      {-1.7976931348623157e308, "-1.79769313486231e+308"},
  };
  for (const auto& c : cases) {
    const std::string dot = TXMLStore::FloatToText(c.Value, '.');
    EXPECT_EQ(dot, c.Text);
    // Reading accepts point and comma alike, whichever was used for writing, so a file can move
    // between systems with different decimal separators.
    std::string comma = dot;
    for (char& ch : comma)
      if (ch == '.') ch = ',';
    EXPECT_EQ(TXMLStore::FloatToText(c.Value, ','), comma);
    for (const std::string& text : {dot, comma}) {
      double back = 1;
      ASSERT_TRUE(TXMLStore::TextToFloat(text, back)) << text;
      // Fifteen digits lose at most about 5e-15 of the value, which fits the tolerance. For 0.0
      // the tolerance is zero, so it must come back exactly.
      EXPECT_NEAR(back, c.Value, std::abs(c.Value) * 1e-14) << text;
    }
  }
  // One value serves for all bad texts: a failed conversion must leave the output alone, so it is
  // still 7 at the end. Spaces, a second separator and a number out of range are all refused.
  double v = 7;
  for (const char* bad : {"", " 1.5", "1.5 ", "1.5x", "1.5.3", "1,5,3", "abc", "+-1", "1e400"})
    EXPECT_FALSE(TXMLStore::TextToFloat(bad, v)) << bad;
  EXPECT_EQ(v, 7);
}

// The first-match scans, written plainly, as the oracle for the indexed store.
struct TScanModel {
  std::vector<TDataNode> Nodes;
  // Gives the index of the first match or -1, the same result that FindNode must give.
  int Find(const std::string& name, const TStringArr& path, const std::string& id) const {
    for (std::size_t i = 0; i < Nodes.size(); ++i)
      if (Nodes[i].Name == name && Nodes[i].Id == id && TXMLStore::SamePath(Nodes[i].Path, path))
        return int(i);
    return -1;
  }
  // Changes the first node with the key, or appends one, so nodes keep the order in which their
  // keys first came.
  void Set(const std::string& name, const TStringArr& path, const std::string& value,
           const std::string& id) {
    int i = Find(name, path, id);
    if (i < 0) {
      Nodes.push_back({name, id, path, 0, 0, 0.0, ""});
      // An index is used because push_back may move the nodes and leave a pointer to one dangling.
      i = int(Nodes.size()) - 1;
    }
    Nodes[std::size_t(i)].ValueKind = vkString;
    Nodes[std::size_t(i)].StrValue = value;
  }
  // Returns the first child that fits, or appends one. Only the last container of a path is
  // matched by id; an empty id fits a child without one and is never written as an attribute. The
  // qualifier in Text::SameTextAscii still finds the namespace despite the member function Text,
  // because lookup before "::" ignores functions.
  static TElement* FirstLike(TElement* p, const std::string& name, bool withId,
                             const std::string& id) {
    for (auto& c : p->Children)
      if (Text::SameTextAscii(c->Name, name) &&
          (!withId || Text::SameTextAscii(c->GetAttribute("id"), id)))
        return c.get();
    TElement* c = p->AddChild();
    c->Name = name;
    if (withId && !id.empty()) c->SetAttribute("id", id);
    return c;
  }
  // Builds the expected file afresh from the nodes in list order. It starts from an empty tree, so
  // it relies on GetChild to add a child that is not there yet.
  std::string Text() const {
    TXMLFile f;
    TElement* h = f.Root.GetChild("customXMLheader");
    h->SetAttribute("version", "1.0");
    h->SetAttribute("encoding", "utf-8");
    TElement* s = f.Root.GetChild("store");
    for (const TDataNode& n : Nodes) {
      TElement* p = s;
      if (!n.Path.empty()) {
        p = s->GetChild(n.Path[0]);
        // Starts at 1 because the first container is matched by name only. With path item, a and
        // id "1" the id goes on a; with path item alone it is not written.
        for (std::size_t k = 1; k < n.Path.size(); ++k)
          p = FirstLike(p, n.Path[k], k == n.Path.size() - 1, n.Id);
      }
      // Nodes that share an element overwrite each other here, so the last one in the list decides
      // the value.
      TElement* e = p->GetChild(n.Name);
      e->SetAttribute("type", "3");
      e->Value = n.StrValue;
    }
    return f.ToText();
  }
};

// Runs the same random operations on the store and on the plain model, and compares every lookup
// and, once per round, the whole saved text. Lookups come before the set, so misses are compared
// as well as hits.
TEST(XMLStore, IndexedLookupsMatchFirstMatchScans) {
  // Small alphabets in mixed case, so keys and element chains collide a lot.
  const char* const names[] = {"a", "A", "item", "Item", "b"};
  const char* const entries[] = {"item", "ITEM", "items", "a", "x"};
  // Enough ids that some containers get more children than are searched directly.
  std::vector<std::string> ids = {"", "0", "1", "a", "A"};
  for (int k = 0; k < 20; ++k) ids.push_back("x" + std::to_string(k));
  // The fixed seed repeats the same run each time. The remainder is used for the choices because
  // the results of the standard distributions may differ between libraries, while those of mt19937
  // do not.
  std::mt19937 rng(20240601);
  for (int round = 0; round < 20; ++round) {
    TXMLStore s("store");
    TScanModel m;
    for (int op = 0; op < 600; ++op) {
      const std::string name = names[rng() % 5];
      TStringArr path;
      // Lengths 0 to 3 cover values directly under the root, one-entry paths whose id is not
      // written, and longer ones whose id is.
      const std::size_t len = rng() % 4;
      for (std::size_t k = 0; k < len; ++k) path.push_back(entries[rng() % 5]);
      const std::string& id = ids[rng() % ids.size()];
      // The operation number is unique within a round, so a wrong value in the saved text shows
      // which set it came from.
      const std::string value = std::to_string(op);
      ASSERT_EQ(s.FindNode(name, path, id), m.Find(name, path, id));
      s.SetString(name, path, value, id);
      m.Set(name, path, value, id);
    }
    ASSERT_EQ(s.Count(), int(m.Nodes.size()));
    ASSERT_EQ(SavedText(s), m.Text()) << "round " << round;
  }
}

TEST(XMLStore, LargeContainersWithRepeatedNamesFindTheFirst) {
  // Hand-edited files may repeat a value; a container with many values is searched by an
  // index of its own, which must still give the first of each name.
  std::string text = "<store><c>";
  // Names n0 to n24 repeat: n3 comes with 3, 28 and 53. Together with the two single values in the
  // other containers that makes 62 nodes.
  for (int k = 0; k < 60; ++k)
    text += "<n" + std::to_string(k % 25) + " type=\"1\">" + std::to_string(k) + "</n" +
            std::to_string(k % 25) + ">";
  text += "</c><C><n3 type=\"1\">-3</n3></C><c id=\"1\"><n3 type=\"1\">7</n3></c></store>";
  TXMLStore s("store");
  LoadInto(s, text);
  ASSERT_EQ(s.Count(), 62);
  // Walks all nodes in order, so it gives the right answer whatever index the store uses.
  const auto scan = [&](const std::string& name, const TStringArr& path, const std::string& id) {
    for (int i = 0; i < s.Count(); ++i)
      if (s.Node(i).Name == name && s.Node(i).Id == id && TXMLStore::SamePath(s.Node(i).Path, path))
        return i;
    return -1;
  };
  const auto check = [&] {
    // Names n25 to n29 are not there in the first check and must give -1; in the second they
    // exist. The path "x" is never found.
    for (int k = 0; k < 30; ++k) {
      const std::string name = "n" + std::to_string(k);
      for (const TStringArr& path : {TStringArr{"c"}, TStringArr{"C"}, TStringArr{"x"}})
        for (const char* id : {"", "1"}) {
          ASSERT_EQ(s.FindNode(name, path, id), scan(name, path, id)) << name << " " << id;
        }
    }
  };
  check();
  int32_t v = 0;
  EXPECT_TRUE(s.GetInt("n3", {"C"}, v));
  // Path "C" also matches the container "c", whose first n3 comes before the -3 in the list.
  EXPECT_EQ(v, 3);
  // The first five names exist and are changed in place, the other five are added, giving 67.
  // Checking again shows that the index keeps up with nodes added after a load.
  for (int k = 20; k < 30; ++k) s.SetInt("n" + std::to_string(k), {"c"}, 100 + k);
  EXPECT_EQ(s.Count(), 67);
  check();
  EXPECT_TRUE(s.GetInt("n21", {"c"}, v));
  EXPECT_EQ(v, 121);  // the setter changed the first node of that key
}

}  // namespace
