// The history list: which records are shown as rows, the text of each cell, the
// filter and the selection that survives a rebuild.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/MainCore.h"
#include "platform/Platform.h"
#include "util/DateTime.h"
#include "util/TextUtil.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Writes "<month> d hh:nn" after the month name into out (at least 16 bytes free);
// returns the number of bytes written.
std::size_t FormatDayTime(const TDateParts& p, char* out) {
  const int n = std::snprintf(out, 16, " %d %02d:%02d", p.Day, p.Hour, p.Minute);
  return n > 0 ? std::size_t(n) : 0;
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
  if (nn >= 2) {
    // For a small letter, OR-ing 0x20 into the byte merges exactly it and its capital,
    // so the comparison is exact; any other byte is compared as it is.
    auto foldMask = [](char c) { return char(c >= 'a' && c <= 'z' ? 0x20 : 0); };
    const __m128i want0 = _mm_set1_epi8(n[0]), want1 = _mm_set1_epi8(n[1]);
    const __m128i fold0 = _mm_set1_epi8(foldMask(n[0])), fold1 = _mm_set1_epi8(foldMask(n[1]));
    for (; i + 17 <= hn && i <= last; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + 1));
      const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, fold0), want0),
                                        _mm_cmpeq_epi8(_mm_or_si128(b, fold1), want1));
      unsigned bits = unsigned(_mm_movemask_epi8(hit));
      while (bits != 0) {
        const std::size_t pos = i + std::size_t(__builtin_ctz(bits));
        if (pos > last) return false;
        if (matchesAt(pos, 2)) return true;
        bits &= bits - 1;
      }
    }
  }
#endif
  const char first = n[0];
  for (; i <= last; ++i)
    if (Text::AsciiLower(h[i]) == first && matchesAt(i, 1)) return true;
  return false;
}

// One filter text applied to many records: the lower-cased month names are built once,
// and the date text of a record is formatted into a stack buffer, reusing the previous
// answer while the records fall in the same minute (history is ordered by time).
class TFilterMatcher {
 public:
  explicit TFilterMatcher(std::string lowerFilter) : Filter(std::move(lowerFilter)) {
    for (int m = 1; m <= 12; ++m) LowerMonths[m - 1] = Text::AsciiLowerCase(Platform::MonthName(m));
  }

  bool Matches(const TDLInfo& item) {
    return ContainsFolded(item.Address, Filter) || ContainsFolded(item.Filename, Filter) ||
           ContainsFolded(item.Folder, Filter) || AddedMatches(item.Added);
  }

 private:
  bool AddedMatches(double added) {
    // The minute the date shows, rounded to the millisecond as DecodeOleDate rounds it;
    // values it would clamp are simply decoded every time.
    long long minute = 0;
    const bool cacheable = std::isfinite(added) && std::fabs(added) < 3e6;
    if (cacheable) {
      const long long ms = std::llround(added * 86400000.0);
      minute = ms >= 0 ? ms / 60000 : -((-ms + 59999) / 60000);
      if (HaveLast && minute == LastMinute) return LastResult;
    }
    const TDateParts p = DecodeOleDate(added);
    const std::string& month = LowerMonths[p.Month - 1];
    char buf[160];
    const std::size_t mlen = std::min(month.size(), sizeof(buf) - 16);
    std::memcpy(buf, month.data(), mlen);
    const std::size_t len = mlen + FormatDayTime(p, buf + mlen);
    const bool result = std::string_view(buf, len).find(Filter) != std::string_view::npos;
    if (cacheable) {
      HaveLast = true;
      LastMinute = minute;
      LastResult = result;
    }
    return result;
  }

  std::string Filter;
  std::array<std::string, 12> LowerMonths;
  bool HaveLast = false;
  long long LastMinute = 0;
  bool LastResult = false;
};

// Ends the view's reset however the rebuild is left.
class TResetGuard {
 public:
  explicit TResetGuard(IMainView& view) : View(view) { View.BeginHistoryReset(); }
  ~TResetGuard() { View.EndHistoryReset(); }
  TResetGuard(const TResetGuard&) = delete;
  TResetGuard& operator=(const TResetGuard&) = delete;

 private:
  IMainView& View;
};

}  // namespace

std::string FormatAdded(double added) {
  const TDateParts p = DecodeOleDate(added);
  char buf[16];
  const std::size_t len = FormatDayTime(p, buf);
  return Platform::MonthName(p.Month) + std::string(buf, len);
}

bool TMainCore::MatchesFilter(const TDLInfo& item, const std::string& lowerFilter) {
  // Folded again so that a caller's capitals cannot make a match impossible.
  TFilterMatcher matcher(Text::AsciiLowerCase(lowerFilter));
  return matcher.Matches(item);
}

void TMainCore::RefreshHistory() {
  std::string selected;
  GetSelectedAddress(selected);

  const std::string filter = View.FilterText();
  const bool filterOn = filter.size() >= 2;
  std::size_t n = HistoryItems.size();
  if (Options.LimitHistory && !filterOn)
    n = std::min(n, std::size_t(std::max<int32_t>(0, Options.LimitHistoryCount)));

  {
    TResetGuard reset(View);
    RowItems.clear();
    if (filterOn) {
      TFilterMatcher matcher(Text::AsciiLowerCase(filter));
      for (std::size_t i = 0; i < n; ++i)
        if (matcher.Matches(*HistoryItems[i])) RowItems.push_back(int32_t(i));
    } else {
      RowItems.resize(n);
      for (std::size_t i = 0; i < n; ++i) RowItems[i] = int32_t(i);
    }
  }

  if (!selected.empty()) SelectItemByAddress(selected);
}

bool TMainCore::GetItem(int index, TDLInfo*& item) {
  item = (index >= 0 && std::size_t(index) < HistoryItems.size()) ? HistoryItems[index].get()
                                                                  : nullptr;
  return item != nullptr;
}

bool TMainCore::GetSelectedItem(TDLInfo*& item) {
  item = nullptr;
  const int row = View.SelectedRow();
  if (row < 0 || std::size_t(row) >= RowItems.size()) return false;
  return GetItem(RowItems[row], item);
}

bool TMainCore::GetSelectedAddress(std::string& address) {
  TDLInfo* item = nullptr;
  if (!GetSelectedItem(item)) return false;
  address = item->Address;
  return true;
}

void TMainCore::SelectItemByAddress(const std::string& address) {
  for (std::size_t row = 0; row < RowItems.size(); ++row) {
    const int32_t index = RowItems[row];
    if (index >= 0 && std::size_t(index) < HistoryItems.size() &&
        HistoryItems[index]->Address == address) {
      View.SelectRow(int(row));
      return;
    }
  }
  View.SelectRow(-1);
}

std::string TMainCore::CellText(int row, int column) const {
  if (row < 0 || std::size_t(row) >= RowItems.size()) return {};
  const int32_t index = RowItems[row];
  if (index < 0 || std::size_t(index) >= HistoryItems.size()) return {};
  const TDLInfo& item = *HistoryItems[index];
  switch (column) {
    case hcAdded:
      return FormatAdded(item.Added);
    case hcTitle:
      return item.Filename.empty() ? item.Address : item.Filename;
    case hcStatus:
      return StateName(item.State);
    case hcFolder:
      return Text::FolderShortName(item.Folder, Platform::PathDelim);
    default:
      return {};
  }
}
