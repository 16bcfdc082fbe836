#include "store/XMLFile.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "store/StoreIO.h"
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
  if (e.Children.empty() && e.Value.empty()) {
    out += IsHeader(e) ? "?>" : " />";
    return false;
  }
  out += '>';
  return true;
}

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
    const TElement* E;
    std::size_t Next;
  };
  std::vector<TFrame> stack;
  if (!OpenElement(out, top, 0)) return;
  stack.push_back({&top, 0});
  while (!stack.empty()) {
    TFrame& f = stack.back();
    if (f.Next < f.E->Children.size()) {
      const TElement& child = *f.E->Children[f.Next++];
      out += "\r\n";
      const std::size_t depth = stack.size();
      if (OpenElement(out, child, depth)) stack.push_back({&child, 0});
    } else {
      CloseElement(out, *f.E, stack.size() - 1);
      stack.pop_back();
    }
  }
}

bool StartsWith(std::string_view text, std::size_t at, std::string_view what) {
  return text.size() - at >= what.size() && text.compare(at, what.size(), what) == 0;
}

bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':';
}

std::size_t AfterOrEnd(std::string_view text, std::size_t from, std::string_view end) {
  const std::size_t at = text.find(end, from);
  return at == std::string_view::npos ? text.size() : at + end.size();
}

// Markup outside the dialect, met at a "<" outside a tag: comments, CDATA sections,
// document types and processing instructions other than the declaration. Returns the
// position just after it, or 0 when `at` starts none of them. The writer never produces
// these forms (it writes "<?xml" only for the declaration and "<!" never for the names
// the program uses), so its own output goes through the state machine unchanged.
//
// `noPIEnd` remembers a position after which no "?>" exists, so that many unterminated
// instructions cost one search, not one search each to the end of the text.
std::size_t SkipForeignMarkup(std::string_view text, std::size_t at, std::size_t& noPIEnd) {
  if (StartsWith(text, at, "<!--")) return AfterOrEnd(text, at + 4, "-->");
  if (StartsWith(text, at, "<![CDATA[")) return AfterOrEnd(text, at + 9, "]]>");
  if (text.size() - at >= 9 && Text::SameTextAscii(text.substr(at, 9), "<!DOCTYPE")) {
    // Up to the ">" that closes it, past any internal subset in brackets and quoted text.
    int depth = 0;
    char quote = 0;
    for (std::size_t i = at + 9; i < text.size(); ++i) {
      const char c = text[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (depth > 0 && StartsWith(text, i, "<!--")) {
        i = AfterOrEnd(text, i + 4, "-->") - 1;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        if (depth > 0) --depth;
      } else if (c == '>' && depth == 0) {
        return i + 1;
      }
    }
    return text.size();
  }
  if (StartsWith(text, at, "<?")) {
    const bool declaration =
        StartsWith(text, at, "<?xml") && (text.size() - at == 5 || !IsNameByte(text[at + 5]));
    if (declaration) return 0;
    const std::size_t end = at + 2 >= noPIEnd ? std::string_view::npos : text.find("?>", at + 2);
    if (end != std::string_view::npos) return end + 2;
    noPIEnd = std::min(noPIEnd, at + 2);
    const std::size_t gt = text.find('>', at + 2);
    return gt == std::string_view::npos ? text.size() : gt + 1;
  }
  return 0;
}

// Byte classes of the reader, for the runs it can copy in one go.
enum : unsigned char { kPlain = 0, kAngle = 1, kQuote = 2, kTagSpecial = 4, kBackslash = 8 };

struct TByteClasses {
  unsigned char C[256]{};
  constexpr TByteClasses() {
    C[(unsigned char)'<'] = kAngle;
    C[(unsigned char)'>'] = kAngle;
    C[(unsigned char)'"'] = kQuote;
    C[(unsigned char)' '] = kTagSpecial;
    C[(unsigned char)'/'] = kTagSpecial;
    C[(unsigned char)'='] = kTagSpecial;
    C[(unsigned char)'?'] = kTagSpecial;
    C[(unsigned char)'\\'] = kBackslash;
  }
};
constexpr TByteClasses kClasses;

inline unsigned char ClassOf(char c) {
  return kClasses.C[static_cast<unsigned char>(c)];
}

}  // namespace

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
    if (code >= 0) {
      out.append(s, done, amp - done);
      out += char(code);
      done = semi + 1;
    }
    amp = s.find('&', semi + 1);
  }
  out.append(s, done);
  return out;
}

std::string TXMLFile::ToText() const {
  std::string out;
  bool first = true;
  for (const auto& e : Root.Children) {
    if (!first) out += "\r\n";
    first = false;
    AppendElement(out, *e);
  }
  return out;
}

void TXMLFile::ParseText(std::string_view text) {
  TElement* cur = &Root;
  std::string token, attrName;
  bool inQuotes = false, inTag = false, readingName = false, closing = false,
       readingAttrName = false, afterBackslash = false;
  // The root keeps its own name: an end tag met at the top renames nothing.
  const auto setName = [&](const std::string& name) {
    if (cur != &Root) cur->Name = name;
  };
  const auto setAttribute = [&] { SetAttribute(cur, attrName, UnescapeText(token)); };

  const std::size_t n = text.size();
  std::size_t noPIEnd = n;
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    const unsigned char cls = ClassOf(c);

    if (inQuotes) {
      // Within quotes every byte up to the closing quote joins the token; a backslash
      // cannot protect a quote here, since inside quotes it is never noted.
      const std::size_t q = text.find('"', i);
      const std::size_t end = q == std::string_view::npos ? n : q;
      token.append(text, i, end - i);
      if (q == std::string_view::npos) break;
      inQuotes = false;
      i = q + 1;
      continue;
    }
    if (cls == kPlain || (!inTag && cls != kAngle && cls != kQuote)) {
      // A run of bytes that are only appended. Outside a tag that is everything except
      // "<", ">" and the quote; a backslash there is kept and noted for a following quote.
      std::size_t end = i + 1;
      if (inTag) {
        while (end < n && ClassOf(text[end]) == kPlain) ++end;
      } else {
        while (end < n) {
          const unsigned char k = ClassOf(text[end]);
          if (k == kAngle || k == kQuote) break;
          ++end;
        }
      }
      token.append(text, i, end - i);
      afterBackslash = text[end - 1] == '\\';
      i = end;
      continue;
    }

    if (c == '"' && !afterBackslash) {
      inQuotes = true;
      ++i;
      continue;
    }
    const bool special = cls == kAngle || (inTag && (cls == kTagSpecial || cls == kQuote));
    if (c == '<') {
      if (!inTag && i + 1 < n) {
        if (text[i + 1] == '/') {
          if (!Text::TrimView(token).empty()) cur->Value = UnescapeText(token);
        } else if (const std::size_t after = SkipForeignMarkup(text, i, noPIEnd); after != 0) {
          // Skipped as if it were not there: the text around it stays one token.
          afterBackslash = false;
          i = after;
          continue;
        } else {
          cur = AddChild(cur);
        }
      }
      inTag = true;
      readingName = true;
      closing = false;
      token.clear();
    }
    if (inTag) {
      switch (c) {
        case '>':
          if (readingName) {
            setName(token);
          } else if (!attrName.empty()) {
            setAttribute();
          }
          // A surplus end tag never lifts the current element above the root.
          if (closing && cur->Parent) cur = cur->Parent;
          readingName = false;
          inTag = false;
          token.clear();
          break;
        case '?':
          if (readingName)
            readingName = false;
          else
            closing = true;
          setName(kXMLHeaderName);
          break;
        case ' ':
          if (readingName) {
            if (!closing) setName(token);
          } else if (!attrName.empty()) {
            setAttribute();
          }
          readingName = false;
          readingAttrName = true;
          attrName.clear();
          token.clear();
          break;
        case '/':
          closing = true;
          break;
        case '=':
          if (readingAttrName) attrName = token;
          readingAttrName = false;
          token.clear();
          break;
        default:
          break;
      }
    }
    if (!special && !(c == '\\' && inTag && !afterBackslash)) token += c;
    afterBackslash = c == '\\';
    ++i;
  }
}

void TXMLFile::SaveToFile(const std::string& fileName) {
  StoreIO::WriteWholeFile(fileName, ToText());
}

void TXMLFile::LoadFromFile(const std::string& fileName) {
  std::string text;
  if (!StoreIO::ReadWholeFile(fileName, text)) return;
  ParseText(text);
}
