// The store file's text written straight from the state and read straight into records.
// The general way builds a node list and an element tree of some thirty records per
// history item; a long history made every save (after each job event, on the GUI thread)
// take seconds. The layout here is the one the general writer produces for the setter
// calls of a save, byte for byte; the tests compare the two on random states.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>

#include "store/StoreFileInternal.h"
#include "store/XMLFile.h"
#include "store/xmlStore.h"

namespace StoreFile {

namespace {

// One value element: the start of its start tag (with the line break and indentation
// before it and its "type" attribute) and its end tag.
struct TField {
  std::string_view Open;
  std::string_view Close;
};

constexpr TField kLimitHistory = {"\r\n\t\t<LimitHistory type=\"1\"", "</LimitHistory>"};
constexpr TField kLimitHistoryCount = {"\r\n\t\t<LimitHistoryCount type=\"1\"",
                                       "</LimitHistoryCount>"};
constexpr TField kOutputFormat = {"\r\n\t\t<OutputFormat type=\"3\"", "</OutputFormat>"};
constexpr TField kExecutable = {"\r\n\t\t<Executable type=\"3\"", "</Executable>"};
constexpr TField kCount = {"\r\n\t\t\t<count type=\"1\"", "</count>"};
constexpr TField kAddress = {"\r\n\t\t\t\t<address type=\"3\"", "</address>"};
constexpr TField kFolder = {"\r\n\t\t\t\t<folder type=\"3\"", "</folder>"};
constexpr TField kFormat = {"\r\n\t\t\t\t<format type=\"3\"", "</format>"};
constexpr TField kSite = {"\r\n\t\t\t\t<site type=\"3\"", "</site>"};
constexpr TField kID = {"\r\n\t\t\t\t<ID type=\"3\"", "</ID>"};
constexpr TField kState = {"\r\n\t\t\t\t<state type=\"1\"", "</state>"};
constexpr TField kWatched = {"\r\n\t\t\t\t<watched type=\"1\"", "</watched>"};
constexpr TField kFilename = {"\r\n\t\t\t\t<filename type=\"3\"", "</filename>"};
constexpr TField kProgress = {"\r\n\t\t\t\t<progress type=\"2\"", "</progress>"};
constexpr TField kCreated = {"\r\n\t\t\t\t<created type=\"2\"", "</created>"};
constexpr TField kAdded = {"\r\n\t\t\t\t<added type=\"2\"", "</added>"};
constexpr TField kStarted = {"\r\n\t\t\t\t<started type=\"2\"", "</started>"};
constexpr TField kFileID = {"\r\n\t\t\t\t<fileid type=\"3\"", "</fileid>"};
constexpr TField kLocation = {"\r\n\t\t\t\t<location type=\"3\"", "</location>"};

constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<store>\r\n\t<options>";
constexpr std::string_view kHistoryOpen = "\r\n\t</options>\r\n\t<history>\r\n\t\t<items>";
constexpr std::string_view kItemOpen = "\r\n\t\t\t<item id=\"";
constexpr std::string_view kItemOpenEnd = "\">";
constexpr std::string_view kItemClose = "\r\n\t\t\t</item>";
constexpr std::string_view kFoldersOpen =
    "\r\n\t\t</items>\r\n\t</history>\r\n\t<folders>\r\n\t\t<items>";
constexpr std::string_view kTail = "\r\n\t\t</items>\r\n\t</folders>\r\n</store>";
constexpr std::string_view kSelfClosing = " />";

// ---- writing -----------------------------------------------------------------------

// The bytes the writer does not copy unchanged (dropped or written as entities), taken
// from the writer's own table.
struct TEscapeNeeds {
  std::array<bool, 256> B{};
  TEscapeNeeds() {
    for (int b = 0; b < kFirstEntityCode; ++b) B[std::size_t(b)] = true;
    for (const TEntity& e : EntityTable) B[e.Code] = e.Encode && e.Decode;
  }
};

void AppendText(std::string& out, std::string_view s) {
  static const TEscapeNeeds kNeeds;
  for (const char c : s)
    if (kNeeds.B[static_cast<unsigned char>(c)]) {
      out += TXMLFile::EscapeText(s);
      return;
    }
  out.append(s);
}

// The general writer closes an element by its unescaped value: one whose bytes are all
// dropped still gets a start and an end tag, with nothing between them.
void AppendValue(std::string& out, const TField& f, std::string_view value) {
  out.append(f.Open);
  if (value.empty()) {
    out.append(kSelfClosing);
    return;
  }
  out += '>';
  AppendText(out, value);
  out.append(f.Close);
}

void AppendInt(std::string& out, const TField& f, int64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  AppendValue(out, f, std::string_view(buf, std::size_t(r.ptr - buf)));
}

void AppendFloat(std::string& out, const TField& f, double value, char separator) {
  AppendValue(out, f, TXMLStore::FloatToText(value, separator));
}

// ---- reading -----------------------------------------------------------------------

// Bytes of a value's text as the general reader sees them: "<" ends the text; a double
// quote starts a quoted run and ">" is dropped, so both go to the general reader; "&"
// may start an entity; anything above 32 makes the text more than blanks.
enum : unsigned char { kEnd = 1, kForeign = 2, kAmp = 4, kNonBlank = 8 };

struct TTextClasses {
  std::array<unsigned char, 256> C{};
  constexpr TTextClasses() {
    for (int b = 33; b < 256; ++b) C[std::size_t(b)] = kNonBlank;
    C['<'] |= kEnd;
    C['"'] |= kForeign;
    C['>'] |= kForeign;
    C['&'] |= kAmp;
  }
};
constexpr TTextClasses kTextClasses;

class TReader {
 public:
  explicit TReader(std::string_view text) : FText(text) {}

  // Takes `s` when the text goes on with it; otherwise stays where it is.
  bool Take(std::string_view s) {
    if (FText.size() - FPos < s.size() || std::memcmp(FText.data() + FPos, s.data(), s.size()) != 0)
      return false;
    FPos += s.size();
    return true;
  }
  bool AtEnd() const { return FPos == FText.size(); }
  // Whether the text goes on with `s`, without taking it.
  bool Ahead(std::string_view s) const {
    return FText.size() - FPos >= s.size() && !std::memcmp(FText.data() + FPos, s.data(), s.size());
  }

  // One value element; `value` is what the general reader makes its value: empty for a
  // self-closing tag or a text of blanks only, else the text with its entities decoded.
  // It may point into the text or into `scratch`.
  bool Value(const TField& f, std::string_view& value, std::string& scratch) {
    if (!Take(f.Open)) return false;
    if (Take(kSelfClosing)) {
      value = {};
      return true;
    }
    if (!Take(">")) return false;
    const std::size_t start = FPos;
    unsigned char seen = 0;
    for (; FPos < FText.size(); ++FPos) {
      const unsigned char k = kTextClasses.C[static_cast<unsigned char>(FText[FPos])];
      if (k & (kEnd | kForeign)) {
        if (k & kForeign) return false;
        break;
      }
      seen |= k;
    }
    const std::string_view raw = FText.substr(start, FPos - start);
    if (!Take(f.Close)) return false;
    if (!(seen & kNonBlank)) {
      value = {};
    } else if (seen & kAmp) {
      scratch = TXMLFile::UnescapeText(raw);
      value = scratch;
    } else {
      value = raw;
    }
    return true;
  }

  bool String(const TField& f, std::string& out) {
    std::string_view v;
    if (!Value(f, v, FScratch)) return false;
    out.assign(v);
    return true;
  }
  // The getters' rules: text that is not a whole number reads as -1, or 0.0.
  bool Int(const TField& f, int32_t& out) {
    std::string_view v;
    if (!Value(f, v, FScratch)) return false;
    if (!TXMLStore::TextToInt(v, out)) out = -1;
    return true;
  }
  bool Bool(const TField& f, bool& out) {
    int32_t v = 0;
    if (!Int(f, v)) return false;
    out = v > 0;
    return true;
  }
  bool Float(const TField& f, double& out) {
    std::string_view v;
    if (!Value(f, v, FScratch)) return false;
    if (!TXMLStore::TextToFloat(v, out)) out = 0.0;
    return true;
  }

  // An item's start tag with the id the general getters would ask for at this index.
  bool ItemStart(std::size_t index) {
    const std::size_t at = FPos;
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, index);
    if (Take(kItemOpen) && Take(std::string_view(buf, std::size_t(r.ptr - buf))) &&
        Take(kItemOpenEnd))
      return true;
    FPos = at;
    return false;
  }

 private:
  std::string_view FText;
  std::size_t FPos = 0;
  std::string FScratch;
};

bool ReadItem(TReader& r, TDLInfo& d) {
  int32_t state = 0;
  if (!(r.String(kAddress, d.Address) && r.String(kFolder, d.Folder) &&
        r.String(kFormat, d.Format) && r.String(kSite, d.Site) && r.String(kID, d.ID) &&
        r.Int(kState, state) && r.Bool(kWatched, d.Watched) && r.String(kFilename, d.Filename) &&
        r.Float(kProgress, d.Progress) && r.Float(kCreated, d.Created) && r.Float(kAdded, d.Added)))
    return false;
  // Stores written before these two values existed lack them; such an item reads as the
  // general getters would read it, with 0 and an empty text.
  if (r.Ahead(kStarted.Open) && !r.Float(kStarted, d.Started)) return false;
  if (r.Ahead(kFileID.Open) && !r.String(kFileID, d.FileID)) return false;
  if (!r.Take(kItemClose)) return false;
  d.State = TDLState(state < dlsNone ? dlsNone : state > dlsFailed ? dlsFailed : state);
  return true;
}

}  // namespace

std::string StoreText(const THistory& history, const std::vector<std::string>& folders,
                      const TOptions& options, char separator) {
  // Reserved for the unescaped text, so that a usual history is built without regrowing.
  constexpr std::size_t kItemBytes = 400, kFolderBytes = 80;
  std::size_t size = 512 + options.OutputFormat.size() + options.Executable.size();
  for (const auto& p : history) {
    const TDLInfo& d = *p;
    size += kItemBytes + d.Address.size() + d.Folder.size() + d.Format.size() + d.Site.size() +
            d.ID.size() + d.Filename.size() + d.FileID.size();
  }
  for (const auto& f : folders) size += kFolderBytes + f.size();

  std::string out;
  out.reserve(size + size / 16);
  out.append(kHead);
  AppendInt(out, kLimitHistory, options.LimitHistory ? 1 : 0);
  AppendInt(out, kLimitHistoryCount, options.LimitHistoryCount);
  AppendValue(out, kOutputFormat, options.OutputFormat);
  AppendValue(out, kExecutable, options.Executable);

  out.append(kHistoryOpen);
  AppendInt(out, kCount, int32_t(history.size()));
  char id[24];
  for (std::size_t i = 0; i < history.size(); ++i) {
    const TDLInfo& d = *history[i];
    out.append(kItemOpen);
    out.append(id, std::to_chars(id, id + sizeof id, i).ptr);
    out.append(kItemOpenEnd);
    AppendValue(out, kAddress, d.Address);
    AppendValue(out, kFolder, d.Folder);
    AppendValue(out, kFormat, d.Format);
    AppendValue(out, kSite, d.Site);
    AppendValue(out, kID, d.ID);
    AppendInt(out, kState, int32_t(d.State));
    AppendInt(out, kWatched, d.Watched ? 1 : 0);
    AppendValue(out, kFilename, d.Filename);
    AppendFloat(out, kProgress, d.Progress, separator);
    AppendFloat(out, kCreated, d.Created, separator);
    AppendFloat(out, kAdded, d.Added, separator);
    AppendFloat(out, kStarted, d.Started, separator);
    AppendValue(out, kFileID, d.FileID);
    out.append(kItemClose);
  }

  out.append(kFoldersOpen);
  AppendInt(out, kCount, int32_t(folders.size()));
  for (std::size_t i = 0; i < folders.size(); ++i) {
    out.append(kItemOpen);
    out.append(id, std::to_chars(id, id + sizeof id, i).ptr);
    out.append(kItemOpenEnd);
    AppendValue(out, kLocation, folders[i]);
    out.append(kItemClose);
  }
  out.append(kTail);
  return out;
}

bool ParseStoreText(std::string_view text, THistory& history, std::vector<std::string>& folders,
                    TOptions& options) {
  TReader r(text);
  if (!(r.Take(kHead) && r.Bool(kLimitHistory, options.LimitHistory) &&
        r.Int(kLimitHistoryCount, options.LimitHistoryCount) &&
        r.String(kOutputFormat, options.OutputFormat) &&
        r.String(kExecutable, options.Executable) && r.Take(kHistoryOpen)))
    return false;

  // The general reader takes as many items as the count says (as far as there are
  // values); a count that disagrees with the items is left to it.
  int32_t count = 0;
  if (!r.Int(kCount, count)) return false;
  history.clear();
  // Items are at least this long, so a damaged count cannot reserve much.
  constexpr std::size_t kMinItemBytes = 300;
  if (count > 0) history.reserve(std::min(std::size_t(count), text.size() / kMinItemBytes));
  while (r.ItemStart(history.size())) {
    auto d = std::make_unique<TDLInfo>();
    if (!ReadItem(r, *d)) return false;
    history.push_back(std::move(d));
  }
  if (count < 0 || std::size_t(count) != history.size() || !r.Take(kFoldersOpen)) return false;

  if (!r.Int(kCount, count)) return false;
  folders.clear();
  while (r.ItemStart(folders.size())) {
    std::string location;
    if (!r.String(kLocation, location) || !r.Take(kItemClose)) return false;
    folders.push_back(std::move(location));
  }
  return count >= 0 && std::size_t(count) == folders.size() && r.Take(kTail) && r.AtEnd();
}

}  // namespace StoreFile
