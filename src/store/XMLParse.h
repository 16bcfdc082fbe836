#pragma once
// The XML reader's state machine, shared by the document reader (TXMLFile::ParseText,
// which builds a tree) and the store file's bounded loader (which keeps only what the
// store reads). Both see exactly the same elements, names, values and attributes.
//
// The builder is told what happens to the current element:
//   bool AtRoot()               the current element is the document itself
//   void Open()                 a new child of the current element becomes current
//   void Close()                its parent becomes current (never called at the root)
//   void SetName(name)          renames the current element (never called at the root)
//   void SetValue(raw)          the element's text, still escaped, more than blanks
//   void SetAttribute(name, raw) the attribute value still escaped
// Parse returns true when the text ended inside a tag or a quoted run.

#include <string>
#include <string_view>

#include "util/TextUtil.h"

namespace XMLParse {

// The name the declaration element gets.
inline constexpr const char* kHeaderName = "customXMLheader";

inline bool StartsWith(std::string_view text, std::size_t at, std::string_view what) {
  return text.size() - at >= what.size() && text.compare(at, what.size(), what) == 0;
}

inline bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':';
}

inline std::size_t AfterOrEnd(std::string_view text, std::size_t from, std::string_view end) {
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
inline std::size_t SkipForeignMarkup(std::string_view text, std::size_t at, std::size_t& noPIEnd) {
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
inline constexpr TByteClasses kClasses;

inline unsigned char ClassOf(char c) {
  return kClasses.C[static_cast<unsigned char>(c)];
}

template <class TBuilder>
bool Parse(std::string_view text, TBuilder& b) {
  std::string token, attrName;
  bool inQuotes = false, inTag = false, readingName = false, closing = false,
       readingAttrName = false, afterBackslash = false;
  // The root keeps its own name: an end tag met at the top renames nothing.
  const auto setName = [&](const std::string& name) {
    if (!b.AtRoot()) b.SetName(name);
  };
  const auto setAttribute = [&] { b.SetAttribute(attrName, token); };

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
          if (!Text::TrimView(token).empty()) b.SetValue(token);
        } else if (const std::size_t after = SkipForeignMarkup(text, i, noPIEnd); after != 0) {
          // Skipped as if it were not there: the text around it stays one token.
          afterBackslash = false;
          i = after;
          continue;
        } else {
          b.Open();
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
          if (closing && !b.AtRoot()) b.Close();
          readingName = false;
          inTag = false;
          token.clear();
          break;
        case '?':
          if (readingName)
            readingName = false;
          else
            closing = true;
          setName(kHeaderName);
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
  return inQuotes || inTag;
}

}  // namespace XMLParse
