/*
 * Turns a tree of elements into XML text and back, using one entity table for both directions.
 * Writing starts in ToText, walks each top-level element with an explicit stack and escapes values
 * and attributes as they are appended. Reading hands the text to XMLParse, whose events build the
 * tree under Root by moving a cursor. The round trip is not exact for every byte: those below 32
 * are dropped on writing.
 */
#include "store/XMLFile.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "store/StoreIO.h"
#include "store/XMLParse.h"
#include "util/TextUtil.h"

namespace {

struct TNamedByte {
  unsigned char Code;
  const char* Name;
};

// Written and read back: the only bytes the writer escapes.
constexpr TNamedByte kEncoded[] = {
    {0x22, "quot"}, {0x26, "amp"}, {0x3C, "lt"}, {0x3E, "gt"}, {0xA0, "nbsp"}};

// Read only: the names of the Windows-1252 characters at 80..FF; each decodes to its byte.
constexpr TNamedByte kDecoded[] = {
    {0x80, "euro"},   {0x82, "sbquo"},  {0x83, "fnof"},   {0x84, "bdquo"},  {0x85, "hellip"},
    {0x86, "dagger"}, {0x87, "Dagger"}, {0x88, "circ"},   {0x89, "permil"}, {0x8A, "Scaron"},
    {0x8B, "lsaquo"}, {0x8C, "OElig"},  {0x8E, "Zcaron"}, {0x91, "lsquo"},  {0x92, "rsquo"},
    {0x93, "ldquo"},  {0x94, "rdquo"},  {0x95, "bull"},   {0x96, "ndash"},  {0x97, "mdash"},
    {0x98, "tilde"},  {0x99, "trade"},  {0x9A, "scaron"}, {0x9B, "rsaquo"}, {0x9C, "oelig"},
    {0x9E, "zcaron"}, {0x9F, "Yuml"},   {0xA1, "iexcl"},  {0xA2, "cent"},   {0xA3, "pound"},
    {0xA4, "curren"}, {0xA5, "yen"},    {0xA6, "brvbar"}, {0xA7, "sect"},   {0xA8, "uml"},
    {0xA9, "copy"},   {0xAA, "ordf"},   {0xAB, "laquo"},  {0xAC, "not"},    {0xAD, "shy"},
    {0xAE, "reg"},    {0xAF, "macr"},   {0xB0, "deg"},    {0xB1, "plusmn"}, {0xB2, "sup2"},
    {0xB3, "sup3"},   {0xB4, "acute"},  {0xB5, "micro"},  {0xB6, "para"},   {0xB7, "middot"},
    {0xB8, "cedil"},  {0xB9, "sup1"},   {0xBA, "ordm"},   {0xBB, "raquo"},  {0xBC, "frac14"},
    {0xBD, "frac12"}, {0xBE, "frac34"}, {0xBF, "iquest"}, {0xC0, "Agrave"}, {0xC1, "Aacute"},
    {0xC2, "Acirc"},  {0xC3, "Atilde"}, {0xC4, "Auml"},   {0xC5, "Aring"},  {0xC6, "AElig"},
    {0xC7, "Ccedil"}, {0xC8, "Egrave"}, {0xC9, "Eacute"}, {0xCA, "Ecirc"},  {0xCB, "Euml"},
    {0xCC, "Igrave"}, {0xCD, "Iacute"}, {0xCE, "Icirc"},  {0xCF, "Iuml"},   {0xD0, "ETH"},
    {0xD1, "Ntilde"}, {0xD2, "Ograve"}, {0xD3, "Oacute"}, {0xD4, "Ocirc"},  {0xD5, "Otilde"},
    {0xD6, "Ouml"},   {0xD7, "times"},  {0xD8, "Oslash"}, {0xD9, "Ugrave"}, {0xDA, "Uacute"},
    {0xDB, "Ucirc"},  {0xDC, "Uuml"},   {0xDD, "Yacute"}, {0xDE, "THORN"},  {0xDF, "szlig"},
    {0xE0, "agrave"}, {0xE1, "aacute"}, {0xE2, "acirc"},  {0xE3, "atilde"}, {0xE4, "auml"},
    {0xE5, "aring"},  {0xE6, "aelig"},  {0xE7, "ccedil"}, {0xE8, "egrave"}, {0xE9, "eacute"},
    {0xEA, "ecirc"},  {0xEB, "euml"},   {0xEC, "igrave"}, {0xED, "iacute"}, {0xEE, "icirc"},
    {0xEF, "iuml"},   {0xF0, "eth"},    {0xF1, "ntilde"}, {0xF2, "ograve"}, {0xF3, "oacute"},
    {0xF4, "ocirc"},  {0xF5, "otilde"}, {0xF6, "ouml"},   {0xF7, "divide"}, {0xF8, "oslash"},
    {0xF9, "ugrave"}, {0xFA, "uacute"}, {0xFB, "ucirc"},  {0xFC, "uuml"},   {0xFD, "yacute"},
    {0xFE, "thorn"},  {0xFF, "yuml"}};

// The index is the byte's code minus 32, so "&" (0x26, 38) sits at 6. Bytes in neither list keep
// an empty name and both flags false, which makes the writer copy them as they are.
constexpr std::array<TEntity, 224> BuildEntityTable() {
  std::array<TEntity, 224> t{};
  for (int i = 0; i < 224; ++i) t[std::size_t(i)] = {(unsigned char)(i + 32), "", false, false};
  for (const auto& e : kEncoded) t[e.Code - 32] = {e.Code, e.Name, true, true};
  // Named, but neither written nor read as an entity.
  t[0x27 - 32] = {0x27, "apos", false, false};
  for (const auto& e : kDecoded) t[e.Code - 32] = {e.Code, e.Name, true, false};
  return t;
}

}  // namespace

const std::array<TEntity, 224> EntityTable = BuildEntityTable();

namespace {

// Only entries marked for decoding get in, so "apos" is not found. The keys are views of names
// that live as long as the program.
const std::unordered_map<std::string_view, int>& EntityIndex() {
  // Built once from the table; the first entry in byte order wins, as a scan would.
  static const std::unordered_map<std::string_view, int> index = [] {
    std::unordered_map<std::string_view, int> m;
    for (const TEntity& e : EntityTable)
      if (e.Decode) m.emplace(e.Name, e.Code);
    return m;
  }();
  return index;
}

// What the writer does with each byte: copy it, drop it (control bytes, line breaks
// included) or write its entity.
enum : unsigned char { kCopy = 0, kDrop = 1, kEntity = 2 };

// Indexed by the byte itself, so the scan in AppendEscaped needs one lookup per byte. A byte
// becomes an entity only when both flags are set: 0x80 has the name "euro" but is copied raw.
struct TEscapeClasses {
  unsigned char C[256]{};
  constexpr TEscapeClasses() {
    constexpr std::array<TEntity, 224> table = BuildEntityTable();
    for (int b = 0; b < 32; ++b) C[b] = kDrop;
    for (int b = 32; b < 256; ++b) {
      const TEntity& e = table[std::size_t(b - 32)];
      C[b] = e.Encode && e.Decode ? kEntity : kCopy;
    }
  }
};

void AppendEscaped(std::string& out, std::string_view s) {
  static constexpr TEscapeClasses kEscape;
  std::size_t i = 0;
  while (i < s.size()) {
    // Copy the longest run that needs nothing in one go.
    std::size_t run = i;
    while (run < s.size() && kEscape.C[static_cast<unsigned char>(s[run])] == kCopy) ++run;
    out.append(s, i, run - i);
    if (run == s.size()) break;
    const auto b = static_cast<unsigned char>(s[run]);
    // A dropped byte falls through with nothing written. Bytes below 32 are all kDrop, so the
    // index b - 32 below cannot wrap around.
    if (kEscape.C[b] == kEntity) {
      out += '&';
      out += EntityTable[b - 32].Name;
      out += ';';
    }
    i = run + 1;
  }
}

void AppendTabs(std::string& out, std::size_t depth) {
  out.append(depth, '\t');
}

bool IsHeader(const TElement& e) {
  return e.Name == kXMLHeaderName;
}

// Writes the start tag and attributes; true when the element still needs its content.
bool OpenElement(std::string& out, const TElement& e, std::size_t depth) {
  if (IsHeader(e)) {
    out += "<?xml";
  } else {
    AppendTabs(out, depth);
    out += '<';
    out += e.Name;
  }
  for (const auto& a : e.Attributes) {
    out += ' ';
    out += a->Name;
    out += "=\"";
    AppendEscaped(out, a->Value);
    out += '"';
  }
  // The test is on the unescaped value: a value made only of dropped bytes still gets a start and
  // an end tag. After false the element is complete, and CloseElement must not be called for it.
  if (e.Children.empty() && e.Value.empty()) {
    out += IsHeader(e) ? "?>" : " />";
    return false;
  }
  out += '>';
  return true;
}

// An element with an empty value gets here only if it has children, so its end tag goes on a line
// of its own. With a value, the text and end tag follow directly, after any children already
// written.
void CloseElement(std::string& out, const TElement& e, std::size_t depth) {
  if (!e.Value.empty()) {
    AppendEscaped(out, e.Value);
  } else {
    out += "\r\n";
    AppendTabs(out, depth);
  }
  out += "</";
  out += e.Name;
  out += '>';
}

// Written iteratively: a deeply nested hand-edited file must not exhaust the stack.
void AppendElement(std::string& out, const TElement& top) {
  struct TFrame {
    // An element whose start tag is written but not its end tag; Next is the index of the child to
    // write next.
    const TElement* E;
    std::size_t Next;
  };
  std::vector<TFrame> stack;
  if (!OpenElement(out, top, 0)) return;
  stack.push_back({&top, 0});
  while (!stack.empty()) {
    TFrame& f = stack.back();
    if (f.Next < f.E->Children.size()) {
      // Next is advanced before the push below, which may move the frames and leave f dangling.
      const TElement& child = *f.E->Children[f.Next++];
      out += "\r\n";
      // The number of open elements is the child's depth: with only the top one open, its children
      // get one tab.
      const std::size_t depth = stack.size();
      if (OpenElement(out, child, depth)) stack.push_back({&child, 0});
    } else {
      CloseElement(out, *f.E, stack.size() - 1);
      stack.pop_back();
    }
  }
}

}  // namespace

// Takes the name without "&" and ";" and respects case: "dagger" gives 0x86, "Dagger" 0x87.
// Numeric references are not in the table and give -1.
int TXMLFile::LookupEntity(std::string_view name) {
  const auto& index = EntityIndex();
  const auto it = index.find(name);
  return it == index.end() ? -1 : it->second;
}

std::string TXMLFile::EscapeText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendEscaped(out, s);
  return out;
}

// Decodes in one pass and never looks at its own output again, so "&amp;lt;" becomes "&lt;" and
// not "<". `done` marks the first input byte not yet copied.
std::string TXMLFile::UnescapeText(std::string_view s) {
  std::size_t amp = s.find('&');
  if (amp == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t done = 0;
  while (amp != std::string_view::npos) {
    // Only a ";" at most 8 positions on can end a reference, so look no further: a long
    // run of "&" without ";" must not cost a scan to the end for each of them.
    const std::size_t limit = std::min(s.size(), amp + 9);
    std::size_t semi = std::string_view::npos;
    for (std::size_t k = amp + 1; k < limit; ++k)
      if (s[k] == ';') {
        semi = k;
        break;
      }
    if (semi == std::string_view::npos) {
      amp = s.find('&', amp + 1);
      continue;
    }
    const int code = LookupEntity(s.substr(amp + 1, semi - amp - 1));
    // For an unknown name `done` stays put, so the reference is later copied unchanged with the
    // text around it.
    if (code >= 0) {
      out.append(s, done, amp - done);
      out += char(code);
      done = semi + 1;
    }
    // The search goes on behind the ";", so in "&x&lt;" the whole "x&lt" counts as one unknown
    // name and the text stays as it is.
    amp = s.find('&', semi + 1);
  }
  out.append(s, done);
  return out;
}

std::string TXMLFile::ToText() const {
  std::string out;
  bool first = true;
  // Root itself is only a container and is not written. Line breaks go between the top-level
  // elements, with none after the last.
  for (const auto& e : Root.Children) {
    if (!first) out += "\r\n";
    first = false;
    AppendElement(out, *e);
  }
  return out;
}

void TXMLFile::ParseText(std::string_view text) {
  // Builds the tree: every event acts on the current element.
  struct TTreeBuilder {
    TXMLFile& Doc;
    TElement* Cur;
    bool AtRoot() const { return Cur == &Doc.Root; }
    void Open() { Cur = Doc.AddChild(Cur); }
    // Nothing here stops the cursor from climbing past Root; AtRoot lets the caller check first.
    void Close() { Cur = Cur->Parent; }
    void SetName(const std::string& name) { Cur->Name = name; }
    void SetValue(std::string_view raw) { Cur->Value = UnescapeText(raw); }
    void SetAttribute(const std::string& name, std::string_view raw) {
      Doc.SetAttribute(Cur, name, UnescapeText(raw));
    }
  } builder{*this, &Root};
  // Root is not emptied beforehand, so parsing into a document that already has elements adds to
  // them.
  XMLParse::Parse(text, builder);
}

void TXMLFile::SaveToFile(const std::string& fileName) {
  // The whole text exists before the file is touched, so running out of memory while building it
  // leaves the old file alone.
  StoreIO::WriteWholeFile(fileName, ToText());
}

void TXMLFile::LoadFromFile(const std::string& fileName) {
  std::string text;
  // When the read reports failure the tree stays as it was, and the caller gets no sign of it from
  // here.
  if (!StoreIO::ReadWholeFile(fileName, text)) return;
  ParseText(text);
}

// IsHeader knows the declaration by its name alone, so the writer's and the parser's constants
// must agree for a loaded one to be written as "<?xml" again.
static_assert(std::string_view(kXMLHeaderName) == XMLParse::kHeaderName);
