#pragma once
// THistoryList is what the history list shows: which records are rows, in which order,
// and the text of each cell. It reads the records and never changes them; the selection
// belongs to the window. GUI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/DLInfo.h"
#include "store/History.h"
#include "engine/Options.h"

// History list columns.
enum THistoryColumn : int { hcAdded = 0, hcTitle = 1, hcStatus = 2, hcFolder = 3, hcCount = 4 };

class THistoryList {
 public:
  // `records` must outlive the list.
  explicit THistoryList(const THistory& records) : Records(records) {}

  // The rows anew: with a filter of two characters or more (not bytes), every record that passes it;
  // otherwise every record, or the first LimitHistoryCount when the history is capped.
  // The cap never hides what runs or waits: the records the running jobs work on
  // (`running`) and the Queued ones (`queued` of them in all) are shown after the others.
  void Rebuild(const std::string& filter, const TOptions& settings,
               const std::vector<const TDLInfo*>& running = {}, std::size_t queued = 0);
  // The record index of each row.
  const std::vector<int32_t>& Rows() const { return RowItems; }
  // The record index of `row`, -1 for no such row or record.
  int RecordIndex(int row) const;
  // The first row showing a record of `address`, -1 for none.
  int RowOfAddress(const std::string& address) const;
  // The text of one cell of a shown row; empty outside the rows and columns.
  std::string CellText(int row, int column) const;
  // The whole per cent a row's Status cell shows as a bar (ShownPercent of its record's
  // progress) while a job runs it (`Running`) and once the tool reported some; -1 for
  // every other row, a record stored as Downloading by a Morva that was killed included.
  int RowProgress(int row) const;
  // The row that shows `item`, -1 for none. Asked at each progress update of a running
  // record, so a record found once is found again without a scan until the rows change.
  int RowOfRecord(const TDLInfo* item) const;
  // When the cap hides records: how many rows are shown of how many records, as
  // "50 of 1,234"; otherwise empty.
  std::string ShownOfTotal() const;

  // A Queued record's place in the queue, from 1; 0 when it holds none. Its Status cell
  // says "Queued 3".
  std::function<int(const TDLInfo*)> QueuePlace;
  // Whether a job of this run works on the record now; without it none does.
  std::function<bool(const TDLInfo*)> Running;

  // True when a record passes the filter text (letter case of ASCII ignored).
  static bool MatchesFilter(const TDLInfo& item, const std::string& filter);

 private:
  // The records past the first `shown` that run or wait, appended to the rows.
  void AddActiveBeyond(std::size_t shown, const std::vector<const TDLInfo*>& running,
                       std::size_t queued);

  const THistory& Records;
  std::vector<int32_t> RowItems;
  // How many rows from the first show the record of their own index.
  std::size_t IdentityRows = 0;
  bool CapHides = false;  // the last rebuild left records out for the cap
  // Rows found by RowOfRecord since the last rebuild (-1: not shown); a few running jobs.
  mutable std::vector<std::pair<const TDLInfo*, int>> FoundRows;
};

// The whole per cent a bar shows for `progress`: 0 to 100, never rounded up (100 only
// once the tool says so); -1 before the tool gave any.
int ShownPercent(double progress);

// `n` in decimal with a comma between groups of three digits ("1,234").
std::string GroupedNumber(std::size_t n);

// "mmmm d hh:nn" with the locale's month names, e.g. "March 5 09:07".
std::string FormatAdded(double added);
