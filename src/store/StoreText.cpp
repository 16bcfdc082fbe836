// The store file's text written straight from the state and read straight into records.
// The general way builds a node list and an element tree of some thirty records per
// history item; a long history made every save (after each job event, on the GUI thread)
// take seconds. The layout here is the one the general writer produces for the setter
// calls of a save, byte for byte: both are made from the same schema (StoreSchema.h), and
// the tests compare the two on random states.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "store/StoreFileInternal.h"
#include "store/StoreSchema.h"
#include "store/XMLFile.h"
#include "store/xmlStore.h"

namespace StoreFile {

namespace {

using namespace StoreSchema;

// Text put together at compile time: the reader compares with constants of known length.
struct TFixedText {
  char Data[64] = {};
  std::size_t Size = 0;
  constexpr TFixedText& operator+=(std::string_view s) {
    for (const char c : s) Data[Size++] = c;  // too long a name does not compile
    return *this;
  }
  constexpr std::string_view View() const { return {Data, Size}; }
};

// One value element: the start of its start tag (with the line break and indentation
// before it and its "type" attribute) and its end tag.
struct TTag {
  TFixedText Open;
  TFixedText Close;
};

// The fixed text of the layout, made from the schema's names: the general writer puts each
// element on a line of its own, indented by its depth in tabs, with CR LF between lines.
struct TLayout {
  std::array<TTag, fNone> Tags;
  TFixedText Head, HistoryOpen, ItemOpen, ItemClose, FoldersOpen, Tail;

  constexpr TLayout() {
    const auto line = [](TFixedText& t, std::size_t depth) {
      t += "\r\n";
      for (std::size_t k = 0; k < depth; ++k) t += "\t";
    };
    const auto open = [&](TFixedText& t, std::size_t depth, std::string_view name) {
      line(t, depth);
      t += "<";
      t += name;
      t += ">";
    };
    const auto close = [&](TFixedText& t, std::size_t depth, std::string_view name) {
      line(t, depth);
      t += "</";
      t += name;
      t += ">";
    };
    const auto tag = [&](TFieldId id, TPlace place, int32_t kind) {
      const char digit[] = {char('0' + kind), 0};
      TTag& t = Tags[id];
      line(t.Open, PathLength(place) + 1);
      t.Open += "<";
      t.Open += kFieldNames[id];
      t.Open += " type=\"";
      t.Open += digit;
      t.Open += "\"";
      t.Close += "</";
      t.Close += kFieldNames[id];
      t.Close += ">";
    };
    const auto tags = [&](auto place) {
      ForEachField<decltype(place)::value>([&](const auto& field, TFieldId id) {
        using T = typename std::remove_cvref_t<decltype(field)>::TValue;
        tag(id, decltype(place)::value, KindOf<T>());
      });
    };
    tags(std::integral_constant<TPlace, plOptions>{});
    tags(std::integral_constant<TPlace, plHistoryItem>{});
    tags(std::integral_constant<TPlace, plFolderItem>{});
    tag(fCount, plHistory, vkInt);

    Head += "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    open(Head, 0, kRootName);
    open(Head, 1, kOptionsName);
    close(HistoryOpen, 1, kOptionsName);
    open(HistoryOpen, 1, kHistoryName);
    open(HistoryOpen, 2, kItemsName);
    line(ItemOpen, 3);
    ItemOpen += "<";
    ItemOpen += kItemName;
    ItemOpen += " id=\"";
    close(ItemClose, 3, kItemName);
    close(FoldersOpen, 2, kItemsName);
    close(FoldersOpen, 1, kHistoryName);
    open(FoldersOpen, 1, kFoldersName);
    open(FoldersOpen, 2, kItemsName);
    close(Tail, 2, kItemsName);
    close(Tail, 1, kFoldersName);
    close(Tail, 0, kRootName);
  }
};

constexpr TLayout kLayout;

constexpr std::string_view kItemOpenEnd = "\">";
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
void AppendValue(std::string& out, const TTag& f, std::string_view value) {
  out.append(f.Open.View());
  if (value.empty()) {
    out.append(kSelfClosing);
    return;
  }
  out += '>';
  AppendText(out, value);
  out.append(f.Close.View());
}

void AppendInt(std::string& out, const TTag& f, int64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  AppendValue(out, f, std::string_view(buf, std::size_t(r.ptr - buf)));
}

void AppendFloat(std::string& out, const TTag& f, double value, char separator) {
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

// Reads the text from one whole buffer, or from a source in pieces through a buffer of
// its own that holds only what is not yet read (a value longer than a piece makes it
// grow). Positions are indices into the current buffer; a refill moves what is kept to
// its start, so nothing may hold a pointer into it across a Take.
class TReader {
 public:
  explicit TReader(std::string_view text) : FData(text.data()), FSize(text.size()) {}
  TReader(const TChunkSource& source, std::size_t chunk, std::size_t size)
      : FSource(&source), FChunk(std::max<std::size_t>(chunk, 1)), FExpected(size) {}

  // Takes `s` when the text goes on with it; otherwise stays where it is.
  bool Take(std::string_view s) {
    if (!Ahead(s)) return false;
    FPos += s.size();
    return true;
  }
  bool AtEnd() { return FPos == FSize && !Fill(1); }
  // Whether the text goes on with `s`, without taking it.
  bool Ahead(std::string_view s) {
    return (FSize - FPos >= s.size() || Fill(s.size())) &&
           !std::memcmp(FData + FPos, s.data(), s.size());
  }

  // One value element; `value` is what the general reader makes its value: empty for a
  // self-closing tag or a text of blanks only, else the text with its entities decoded.
  // It may point into the text or into `scratch`. Inlined into the readers of each kind
  // below, which stay out of line: a copy in every field of a record read slower.
  [[gnu::always_inline]] bool Value(const TTag& f, std::string_view& value, std::string& scratch) {
    if (!Take(f.Open.View())) return false;
    if (Take(kSelfClosing)) {
      value = {};
      return true;
    }
    if (!Take(">")) return false;
    // Scanned in locals: the members would be stored on every byte.
    std::size_t start = FPos, pos = FPos;
    unsigned char seen = 0;
    for (;;) {
      const char* const data = FData;
      const std::size_t size = FSize;
      unsigned char k = 0;
      for (; pos < size; ++pos) {
        k = kTextClasses.C[static_cast<unsigned char>(data[pos])];
        if (k & (kEnd | kForeign)) break;
        seen |= k;
      }
      if (pos < size) {
        if (k & kForeign) return false;
        break;
      }
      // The value's first byte stays in the buffer until the value is taken.
      FPos = pos;
      FKeep = start;
      const bool more = Fill(1);
      pos = FPos;
      start = FKeep;
      FKeep = kNoKeep;
      if (!more) break;
    }
    FPos = pos;
    const std::size_t length = pos - start;
    FKeep = start;
    const bool closed = Take(f.Close.View());
    start = FKeep;
    FKeep = kNoKeep;
    if (!closed) return false;
    const std::string_view raw(FData + start, length);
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

  [[gnu::noinline]] bool String(const TTag& f, std::string& out) {
    std::string_view v;
    if (!Value(f, v, FScratch)) return false;
    out.assign(v);
    return true;
  }
  // The getters' rules: text that is not a whole number reads as -1, or 0.0.
  [[gnu::noinline]] bool Int(const TTag& f, int32_t& out) {
    std::string_view v;
    if (!Value(f, v, FScratch)) return false;
    if (!TXMLStore::TextToInt(v, out)) out = -1;
    return true;
  }
  bool Bool(const TTag& f, bool& out) {
    int32_t v = 0;
    if (!Int(f, v)) return false;
    out = v > 0;
    return true;
  }
  [[gnu::noinline]] bool Float(const TTag& f, double& out) {
    std::string_view v;
    if (!Value(f, v, FScratch)) return false;
    if (!TXMLStore::TextToFloat(v, out)) out = 0.0;
    return true;
  }

  // An item's start tag with the id the general getters would ask for at this index.
  bool ItemStart(std::string_view itemOpen, std::size_t index) {
    FKeep = FPos;
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, index);
    const bool taken = Take(itemOpen) && Take(std::string_view(buf, std::size_t(r.ptr - buf))) &&
                       Take(kItemOpenEnd);
    if (!taken) FPos = FKeep;
    FKeep = kNoKeep;
    return taken;
  }

  // How long the text is: the whole text, or as long as the source said it would be.
  std::size_t SizeHint() const { return FSource ? FExpected : FSize; }

 private:
  static constexpr std::size_t kNoKeep = std::size_t(-1);

  // Makes at least `need` bytes from the current position available; false when the
  // text ends before. Out of line: the reading itself stays small.
  [[gnu::noinline]] bool Fill(std::size_t need) {
    if (!FSource) return false;
    while (FSize - FPos < need) {
      if (FDone) return false;
      const std::size_t from = std::min(FPos, FKeep);
      if (from > 0) {
        std::memmove(FBuffer.data(), FBuffer.data() + from, FSize - from);
        FSize -= from;
        FPos -= from;
        if (FKeep != kNoKeep) FKeep -= from;
      }
      if (FBuffer.size() - FSize < FChunk) FBuffer.resize(std::max(FBuffer.size() * 2, FSize + FChunk));
      const std::size_t got = (*FSource)(FBuffer.data() + FSize, FBuffer.size() - FSize);
      if (got == 0) FDone = true;
      FSize += got;
      FData = FBuffer.data();
    }
    return true;
  }

  const char* FData = nullptr;
  std::size_t FSize = 0;
  std::size_t FPos = 0;
  std::size_t FKeep = kNoKeep;
  const TChunkSource* FSource = nullptr;
  std::size_t FChunk = 0;
  std::size_t FExpected = 0;
  std::string FBuffer;
  bool FDone = false;
  std::string FScratch;
};

// One value into a member, by the member's stored type.
template <class T>
bool Read(TReader& r, const TTag& tag, T& out) {
  using S = TStoredType<T>;
  if constexpr (!std::is_same_v<S, T>) {
    S v{};
    if (!Read(r, tag, v)) return false;
    out = FromStored<T>(std::move(v));
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    return r.Bool(tag, out);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return r.Int(tag, out);
  } else if constexpr (std::is_same_v<T, double>) {
    return r.Float(tag, out);
  } else {
    return r.String(tag, out);
  }
}

// Every field of a record in table order. A field added later may be missing, as in a
// store written before it existed: it then reads as the general way reads a missing key,
// a setting as its default, an item's value as the getter's.
template <TPlace P, class R>
bool ReadRecord(TReader& r, const TLayout& layout, R& record) {
  return AllFields<P>([&](const auto& field, TFieldId id) {
    const TTag& tag = layout.Tags[id];
    if (field.Later && !r.Ahead(tag.Open.View())) {
      using T = typename std::remove_cvref_t<decltype(field)>::TValue;
      if constexpr (P == plOptions)
        field.Of(record) = field.Of(DefaultOptions());
      else
        field.Of(record) = Absent<T>();
      return true;
    }
    return Read(r, tag, field.Of(record));
  });
}

// One value, by the member's stored type.
template <class T>
void Append(std::string& out, const TTag& tag, const T& value, char separator) {
  using S = TStoredType<T>;
  const S& v = TStored<T>::Put(value);
  if constexpr (std::is_same_v<S, bool>)
    AppendInt(out, tag, v ? 1 : 0);
  else if constexpr (std::is_same_v<S, int32_t>)
    AppendInt(out, tag, v);
  else if constexpr (std::is_same_v<S, double>)
    AppendFloat(out, tag, v, separator);
  else
    AppendValue(out, tag, v);
}

template <TPlace P, class R>
void AppendRecord(std::string& out, const TLayout& layout, const R& record, char separator) {
  ForEachField<P>([&](const auto& field, TFieldId id) {
    Append(out, layout.Tags[id], field.Of(record), separator);
  });
}

// The bytes of a record's texts.
template <TPlace P, class R>
std::size_t TextBytes(const R& record) {
  std::size_t n = 0;
  ForEachField<P>([&](const auto& field, TFieldId) {
    using T = typename std::remove_cvref_t<decltype(field)>::TValue;
    if constexpr (std::is_same_v<T, std::string>) n += field.Of(record).size();
  });
  return n;
}

void AppendItemStart(std::string& out, const TLayout& layout, std::size_t index) {
  char id[24];
  out.append(layout.ItemOpen.View());
  out.append(id, std::to_chars(id, id + sizeof id, index).ptr);
  out.append(kItemOpenEnd);
}

}  // namespace

namespace {

// Any list of pointers to records: the history itself, or a snapshot of it.
template <class THistoryList>
std::string HistoryText(const THistoryList& history, const std::vector<std::string>& folders,
                        const TOptions& options, char separator) {
  const TLayout& layout = kLayout;
  // Reserved for the unescaped text, so that a usual history is built without regrowing.
  constexpr std::size_t kItemBytes = 400, kFolderBytes = 80;
  std::size_t size = 512 + TextBytes<plOptions>(options);
  for (const auto& p : history) size += kItemBytes + TextBytes<plHistoryItem>(*p);
  for (const auto& f : folders) size += kFolderBytes + TextBytes<plFolderItem>(f);

  std::string out;
  out.reserve(size + size / 16);
  out.append(layout.Head.View());
  AppendRecord<plOptions>(out, layout, options, separator);

  out.append(layout.HistoryOpen.View());
  AppendInt(out, layout.Tags[fCount], int32_t(history.size()));
  for (std::size_t i = 0; i < history.size(); ++i) {
    AppendItemStart(out, layout, i);
    AppendRecord<plHistoryItem>(out, layout, *history[i], separator);
    out.append(layout.ItemClose.View());
  }

  out.append(layout.FoldersOpen.View());
  AppendInt(out, layout.Tags[fCount], int32_t(folders.size()));
  for (std::size_t i = 0; i < folders.size(); ++i) {
    AppendItemStart(out, layout, i);
    AppendRecord<plFolderItem>(out, layout, folders[i], separator);
    out.append(layout.ItemClose.View());
  }
  out.append(layout.Tail.View());
  return out;
}

}  // namespace

std::string StoreText(const THistory& history, const std::vector<std::string>& folders,
                      const TOptions& options, char separator) {
  return HistoryText(history, folders, options, separator);
}

std::string StoreText(const TSharedHistory& history, const std::vector<std::string>& folders,
                      const TOptions& options, char separator) {
  return HistoryText(history, folders, options, separator);
}

namespace {

bool ParseWith(TReader& r, THistory& history, std::vector<std::string>& folders,
               TOptions& options) {
  const TLayout& layout = kLayout;
  if (!(r.Take(layout.Head.View()) && ReadRecord<plOptions>(r, layout, options) &&
        r.Take(layout.HistoryOpen.View())))
    return false;

  // The general reader takes as many items as the count says (as far as there are
  // values); a count that disagrees with the items is left to it.
  int32_t count = 0;
  if (!r.Int(layout.Tags[fCount], count)) return false;
  history.clear();
  // Items are at least this long, so a damaged count cannot reserve much.
  constexpr std::size_t kMinItemBytes = 300;
  if (count > 0) history.reserve(std::min(std::size_t(count), r.SizeHint() / kMinItemBytes));
  while (r.ItemStart(layout.ItemOpen.View(), history.size())) {
    auto d = std::make_unique<TDLInfo>();
    if (!ReadRecord<plHistoryItem>(r, layout, *d) || !r.Take(layout.ItemClose.View())) return false;
    history.push_back(std::move(d));
  }
  if (count < 0 || std::size_t(count) != history.size() || !r.Take(layout.FoldersOpen.View()))
    return false;

  if (!r.Int(layout.Tags[fCount], count)) return false;
  folders.clear();
  while (r.ItemStart(layout.ItemOpen.View(), folders.size())) {
    std::string location;
    if (!ReadRecord<plFolderItem>(r, layout, location) || !r.Take(layout.ItemClose.View())) return false;
    folders.push_back(std::move(location));
  }
  return count >= 0 && std::size_t(count) == folders.size() && r.Take(layout.Tail.View()) && r.AtEnd();
}

}  // namespace

bool ParseStoreText(std::string_view text, THistory& history, std::vector<std::string>& folders,
                    TOptions& options) {
  TReader r(text);
  return ParseWith(r, history, folders, options);
}

bool ParseStoreStream(const TChunkSource& source, std::size_t chunk, std::size_t size,
                      THistory& history, std::vector<std::string>& folders, TOptions& options) {
  TReader r(source, chunk, size);
  return ParseWith(r, history, folders, options);
}

}  // namespace StoreFile
