#pragma once
// Turns a document tree into XML text and back, and loads and saves it as a file. The
// dialect is small and fixed: elements, attributes with double-quoted values, one text
// value per element, the XML declaration (the top-level element "customXMLheader") and a
// fixed table of named character entities. Text is bytes; no code page is converted.
//
// The reader never rejects input: it builds whatever tree its state machine yields.
// Comments, CDATA sections, document types and processing instructions other than the
// declaration are skipped, so a hand-edited file cannot hide the elements after them.
//
// Errors: a missing file on loading is not an error. A file that exists but cannot be
// read, or cannot be written, throws EXMLFileError with the system's message and the file
// name; the document is unchanged by a failed load, and a failed save leaves the old file
// as it was. Threads: one thread at a time per object.

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "store/DocObjModel.h"

class EXMLFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One entry per byte value 32..255; EntityTable[b - kFirstEntityCode] is byte b.
struct TEntity {
  unsigned char Code;
  const char* Name;  // without "&" and ";"; empty for most entries
  bool Decode;       // the reader replaces "&Name;" by the byte
  bool Encode;       // the writer replaces the byte by "&Name;"
};
inline constexpr int kFirstEntityCode = 32;
extern const std::array<TEntity, 224> EntityTable;

// The name of the declaration element.
inline constexpr const char* kXMLHeaderName = "customXMLheader";

class TXMLFile : public TDocument {
 public:
  // Writes ToText to the file in one go, replacing it only once the new text is safely
  // on disk (a temporary file beside it, flushed, then renamed over it).
  void SaveToFile(const std::string& fileName);
  // Appends the file's top-level elements after those already present; does nothing
  // when no file of that name exists.
  void LoadFromFile(const std::string& fileName);

  std::string ToText() const;
  void ParseText(std::string_view text);

  static std::string EscapeText(std::string_view s);
  static std::string UnescapeText(std::string_view s);
  // The byte value for an entity name (exact case), or -1.
  static int LookupEntity(std::string_view name);
};
