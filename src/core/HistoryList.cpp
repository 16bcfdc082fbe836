// The history list: which records are shown as rows, the text of each cell, the
// filter and the selection that survives a rebuild.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/HistoryList.h"

#include "platform/Platform.h"
#include "util/DateTime.h"
#include "util/TextUtil.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// " d" and " hh:nn", the parts after the month name, written by hand: the filter
// formats a date per record. Each returns the number of bytes written (at most 6).
std::size_t WriteDay(char* out, int day) {
  std::size_t n = 0;
  out[n++] = ' ';
  if (day >= 10) out[n++] = char('0' + day / 10 % 10);
  out[n++] = char('0' + day % 10);
  return n;
}

std::size_t WriteTime(char* out, int hour, int minute) {
  out[0] = ' ';
  out[1] = char('0' + hour / 10 % 10);
  out[2] = char('0' + hour % 10);
  out[3] = ':';
  out[4] = char('0' + minute / 10 % 10);
  out[5] = char('0' + minute % 10);
  return 6;
}

// Whether `needle` occurs in `hay` when the ASCII capitals of `hay` are read as small
// letters. The needle must already be lower-cased (then it holds no capitals).
// This is the filter's inner loop, run over every text of every record, so it never
// allocates and scans 16 bytes at a time where the processor allows it.
bool ContainsFolded(std::string_view hay, std::string_view needle) {
  const std::size_t nn = needle.size(), hn = hay.size();
  if (nn == 0) return true;
  if (hn < nn) return false;
  const char* h = hay.data();
  const char* n = needle.data();
  const std::size_t last = hn - nn;  // the last possible start
  auto matchesAt = [&](std::size_t pos, std::size_t from) {
    for (std::size_t j = from; j < nn; ++j)
      if (Text::AsciiLower(h[pos + j]) != n[j]) return false;
    return true;
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  if (nn >= 2 && hn >= 17) {
    // For a small letter, OR-ing 0x20 into the byte merges exactly it and its capital,
    // so the comparison is exact; any other byte is compared as it is.
    auto foldMask = [](char c) { return char(c >= 'a' && c <= 'z' ? 0x20 : 0); };
    const __m128i want0 = _mm_set1_epi8(n[0]), want1 = _mm_set1_epi8(n[1]);
    const __m128i fold0 = _mm_set1_epi8(foldMask(n[0])), fold1 = _mm_set1_epi8(foldMask(n[1]));
    // Bit k: the first two bytes of the needle match at start + k (start + 16 < hn).
    auto candidates = [&](std::size_t start) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + start));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + start + 1));
      const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, fold0), want0),
                                        _mm_cmpeq_epi8(_mm_or_si128(b, fold1), want1));
      return unsigned(_mm_movemask_epi8(hit));
    };
    // 1 found, 0 not found anywhere, -1 not found in this block.
    auto check = [&](std::size_t start, unsigned bits) {
      for (; bits != 0; bits &= bits - 1) {
        const std::size_t pos = start + std::size_t(__builtin_ctz(bits));
        if (pos > last) return 0;
        if (matchesAt(pos, 2)) return 1;
      }
      return -1;
    };
    for (; i + 17 <= hn; i += 16)
      if (const int r = check(i, candidates(i)); r >= 0) return r == 1;
    if (i > last) return false;
    // The rest in one block that overlaps the last one, without its starts again.
    const std::size_t start = hn - 17;
    return check(start, candidates(start) & ~((1u << (i - start)) - 1)) == 1;
  }
#endif
  const char first = n[0];
  for (; i <= last; ++i)
    if (Text::AsciiLower(h[i]) == first && matchesAt(i, 1)) return true;
  return false;
}

// One filter text applied to many records: the lower-cased month names are built once,
// and a record's date text is formatted into a buffer of the matcher, the previous
// answer reused while records fall in the same minute and the day's text in the same day.
class TFilterMatcher {
 public:
  explicit TFilterMatcher(std::string lowerFilter) : Filter(std::move(lowerFilter)) {
    for (int m = 1; m <= 12; ++m) LowerMonths[m - 1] = Text::AsciiLowerCase(Platform::MonthName(m));
    // A filter with a byte that no date text can hold never matches the date column.
    std::array<bool, 256> dateByte{};
    for (const std::string& month : LowerMonths)
      for (char c : month) dateByte[static_cast<unsigned char>(c)] = true;
    for (char c : std::string_view("0123456789 :")) dateByte[static_cast<unsigned char>(c)] = true;
    DateCanMatch = std::all_of(Filter.begin(), Filter.end(),
                               [&](char c) { return dateByte[static_cast<unsigned char>(c)]; });
  }

  // Whether the date column can match at all, so its field is worth reading ahead.
  bool ReadsDate() const { return DateCanMatch; }

  bool Matches(const TDLInfo& item) {
    return ContainsFolded(item.Address, Filter) || ContainsFolded(item.Filename, Filter) ||
           ContainsFolded(item.Title, Filter) ||
           ContainsFolded(item.Folder, Filter) || (DateCanMatch && AddedMatches(item.Added));
  }

 private:
  bool AddedMatches(double added) {
    // Dates before the epoch (their fraction counts forward) and values DecodeOleDate
    // would clamp are decoded in full every time.
    if (!(added >= 0 && added < 3e6)) {
      const TDateParts p = DecodeOleDate(added);
      SetDay(p);
      HaveDay = false;  // the text no longer belongs to LastDay
      return SearchDate(p.Hour, p.Minute);
    }
    // Rounded to the millisecond exactly as DecodeOleDate rounds; a history is ordered by
    // time, so neighbours often share the minute (same answer) or the day (same text).
    const long long ms = std::llround(added * 86400000.0);
    const long long minute = ms / 60000;
    if (HaveMinute && minute == LastMinute) return LastResult;
    const long long day = ms / 86400000;
    if (!HaveDay || day != LastDay) {
      SetDay(DecodeOleDate(added));
      HaveDay = true;
      LastDay = day;
    }
    const long long msOfDay = ms - day * 86400000;
    LastResult = SearchDate(int(msOfDay / 3600000), int(msOfDay / 60000 % 60));
    HaveMinute = true;
    LastMinute = minute;
    return LastResult;
  }

  // Date holds the lower-cased "month d" of the day, followed by room for the time.
  void SetDay(const TDateParts& p) {
    const std::string& month = LowerMonths[p.Month - 1];
    DayLen = std::min(month.size(), sizeof(Date) - 16);
    std::memcpy(Date, month.data(), DayLen);
    DayLen += WriteDay(Date + DayLen, p.Day);
  }

  bool SearchDate(int hour, int minute) {
    const std::size_t len = DayLen + WriteTime(Date + DayLen, hour, minute);
    return std::string_view(Date, len).find(Filter) != std::string_view::npos;
  }

  std::string Filter;
  std::array<std::string, 12> LowerMonths;
  bool DateCanMatch = true;
  char Date[160];
  std::size_t DayLen = 0;
  bool HaveDay = false, HaveMinute = false;
  long long LastDay = 0, LastMinute = 0;
  bool LastResult = false;
};

constexpr std::size_t kPrefetchAhead = 16;

inline void Prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// The lines of the record that the filter reads.
inline void PrefetchRecord(const TDLInfo* item, bool withDate) {
  Prefetch(&item->Address);
  Prefetch(&item->Filename);
  if (withDate) Prefetch(&item->Added);
}

inline void PrefetchTexts(const TDLInfo& item) {
  Prefetch(item.Address.data());
  Prefetch(item.Filename.data());
  if (item.Filename.size() > 64) Prefetch(item.Filename.data() + 64);
  Prefetch(item.Folder.data());
}

}  // namespace

std::string FormatAdded(double added) {
  const TDateParts p = DecodeOleDate(added);
  char buf[16];
  std::size_t len = WriteDay(buf, p.Day);
  len += WriteTime(buf + len, p.Hour, p.Minute);
  return Platform::MonthName(p.Month) + std::string(buf, len);
}

bool THistoryList::MatchesFilter(const TDLInfo& item, const std::string& filter) {
  // Folded here so that a caller's capitals cannot make a match impossible.
  TFilterMatcher matcher(Text::AsciiLowerCase(filter));
  return matcher.Matches(item);
}

void THistoryList::Rebuild(const std::string& filter, const TOptions& settings,
                           const std::vector<const TDLInfo*>& running, std::size_t queued) {
  // Two characters as the user typed them, not two bytes.
  const bool filterOn = Text::CharacterCount(filter) >= 2;
  std::size_t n = Records.size();
  if (settings.LimitHistory && !filterOn)
    n = std::min(n, std::size_t(std::max<int32_t>(0, settings.LimitHistoryCount)));

  CapHides = n < Records.size();
  const std::size_t identity = IdentityRows;
  IdentityRows = 0;
  FoundRows.clear();
  if (filterOn) {
    RowItems.clear();
    TFilterMatcher matcher(Text::AsciiLowerCase(filter));
    const bool withDate = matcher.ReadsDate();
    for (std::size_t i = 0; i < n; ++i) {
      // Records and their texts lie all over the heap; asking for them a few records
      // ahead keeps the scan from waiting on memory once per text.
      if (i + 2 * kPrefetchAhead < n)
        PrefetchRecord(Records[i + 2 * kPrefetchAhead].get(), withDate);
      if (i + kPrefetchAhead < n) PrefetchTexts(*Records[i + kPrefetchAhead]);
      if (matcher.Matches(*Records[i])) RowItems.push_back(int32_t(i));
    }
  } else {
    // Without a filter the rows are the records in order: only the rows past those the
    // last such rebuild made are written (a million of them on every change otherwise).
    const std::size_t keep = std::min(identity, n);
    RowItems.resize(keep);
    RowItems.reserve(n);
    for (std::size_t i = keep; i < n; ++i) RowItems.push_back(int32_t(i));
    IdentityRows = n;
    if (n < Records.size()) AddActiveBeyond(n, running, queued);
  }
  // Past the cap, what runs or waits is shown too: once that is every record, the cap
  // hides none.
  CapHides = CapHides && RowItems.size() < Records.size();
}

void THistoryList::AddActiveBeyond(std::size_t shown, const std::vector<const TDLInfo*>& running,
                                   std::size_t queued) {
  // A job's records go to the top, so the search past the cap stops soon: once every
  // record that runs or waits has been seen.
  auto active = [&running](const TDLInfo& item) {
    return item.State == dlsQueued ||
           std::find(running.begin(), running.end(), &item) != running.end();
  };
  const std::size_t wanted = queued + running.size();
  std::size_t seen = 0;
  for (std::size_t i = 0; i < shown && seen < wanted; ++i)
    if (active(*Records[i])) ++seen;
  for (std::size_t i = shown; i < Records.size() && seen < wanted; ++i) {
    if (!active(*Records[i])) continue;
    RowItems.push_back(int32_t(i));
    ++seen;
  }
}

std::string GroupedNumber(std::size_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

std::string THistoryList::ShownOfTotal() const {
  if (!CapHides) return std::string();
  return GroupedNumber(RowItems.size()) + " of " + GroupedNumber(Records.size());
}

int THistoryList::RecordIndex(int row) const {
  if (row < 0 || std::size_t(row) >= RowItems.size()) return -1;
  const int32_t index = RowItems[row];
  return (index >= 0 && std::size_t(index) < Records.size()) ? index : -1;
}

int THistoryList::RowOfAddress(const std::string& address) const {
  for (std::size_t row = 0; row < RowItems.size(); ++row) {
    const int32_t index = RowItems[row];
    if (index >= 0 && std::size_t(index) < Records.size() && Records[index]->Address == address)
      return int(row);
  }
  return -1;
}

int ShownPercent(double progress) {
  if (!(progress > 0)) return -1;
  return int(std::min(progress, 100.0));
}

int THistoryList::RowProgress(int row) const {
  const int index = RecordIndex(row);
  if (index < 0) return -1;
  const TDLInfo& item = *Records[index];
  // Before the tool's first per cent the cell says "Downloading", as the top bar stays
  // hidden then.
  if (item.State != dlsDownloading || !Running || !Running(&item)) return -1;
  return ShownPercent(item.Progress);
}

int THistoryList::RowOfRecord(const TDLInfo* item) const {
  if (!item) return -1;
  for (auto& [record, row] : FoundRows) {
    if (record != item) continue;
    // The records may have moved under the rows since (a job's change before the
    // rebuild that follows it): a row is trusted only while it still shows the record.
    if (row < 0) return row;
    if (const int index = RecordIndex(row); index >= 0 && Records[index].get() == item) return row;
    record = nullptr;
  }
  int found = -1;
  for (std::size_t row = 0; row < RowItems.size(); ++row) {
    const int32_t index = RowItems[row];
    if (index >= 0 && std::size_t(index) < Records.size() && Records[index].get() == item) {
      found = int(row);
      break;
    }
  }
  std::erase_if(FoundRows, [](const auto& entry) { return entry.first == nullptr; });
  FoundRows.emplace_back(item, found);
  return found;
}

std::string THistoryList::CellText(int row, int column) const {
  const int index = RecordIndex(row);
  if (index < 0) return {};
  const TDLInfo& item = *Records[index];
  switch (column) {
    case hcAdded:
      return FormatAdded(item.Added);
    case hcTitle:
      if (!item.Filename.empty()) return item.Filename;
      return item.Title.empty() ? item.Address : item.Title;
    case hcStatus:
      // A record with no state (a format listing's) shows none, not the word "None".
      if (item.State == dlsNone) return {};
      if (item.State == dlsQueued && QueuePlace) {
        if (const int place = QueuePlace(&item); place > 0)
          return "Queued " + std::to_string(place);
      }
      return StateName(item.State);
    case hcFolder:
      return Text::FolderShortName(item.Folder, Platform::PathDelim);
    default:
      return {};
  }
}
