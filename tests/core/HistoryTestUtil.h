#pragma once
// A working state over a fake window and a temp folder, with helpers that add history
// records and real files, shared by the history list and history command tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FakeView.h"
#include "StandIn.h"
#include "core/MainCore.h"
#include "platform/Platform.h"
#include "store/StoreFile.h"
#include "util/DateTime.h"

inline double OleDate(int year, int month, int day, int hour, int minute, int second = 0,
                      int ms = 0) {
  return EncodeOleDate({year, month, day, hour, minute, second, ms});
}

class HistoryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Core = std::make_unique<TMainCore>(View, StoreFolder(), Temp.Path() + "/");
  }
  void TearDown() override {
    // Whatever a test did to the history, its look-ups must still find every record.
    if (Core) {
      EXPECT_TRUE(Core->History().IndexIsTrue()) << "the history's index is stale";
    }
    Core.reset();
  }

  std::string StoreFolder() const { return Temp.Path() + "/store/"; }
  bool StoreWritten() const { return Platform::FileExists(StoreFolder() + kStoreFileName); }

  // A folder inside the temp folder, created, with its trailing delimiter.
  std::string Folder(const std::string& name) const {
    const std::string path = Temp.Path() + "/" + name + "/";
    Platform::ForceDirectories(path);
    return path;
  }

  // Appends a record (the list is newest first, so the last added is the oldest).
  TDLInfo& Add(const std::string& address, const std::string& filename = "",
               const std::string& folder = "/home/user/Videos/", double added = 46000.5) {
    auto item = std::make_unique<TDLInfo>();
    item->Address = address;
    item->Filename = filename;
    item->Folder = folder;
    item->Added = added;
    item->State = dlsDownloaded;
    Core->History().push_back(std::move(item));
    return *Core->History().back();
  }

  // Rebuilds, then selects the given row as the user would.
  void ShowAndSelect(int row) {
    Core->RefreshHistory();
    View.SelectRow(row);
  }

  // The rows' record indexes as a plain list, for readable comparisons.
  std::vector<int32_t> Rows() const { return Core->Rows(); }

  TTempDir Temp;
  TFakeView View;
  std::unique_ptr<TMainCore> Core;
};
