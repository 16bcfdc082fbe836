#pragma once
// A working state over a fake window, with its store in a fresh temp folder, for the
// job and interpreter tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FakeView.h"
#include "StandIn.h"
#include "core/MainCore.h"
#include "store/StoreFile.h"

class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override { Core = std::make_unique<TMainCore>(View, StoreFolder(), Profile()); }
  void TearDown() override {
    // Whatever a test did to the history, its look-ups must still find every record.
    if (Core) {
      EXPECT_TRUE(Core->History().IndexIsTrue()) << "the history's index is stale";
    }
    Core.reset();
  }

  std::string StoreFolder() const { return Temp.Path() + TestPlatform::Native("/store/"); }
  std::string Profile() const { return Temp.Path() + TestPlatform::Native("/home/"); }
  // Writes `history` as the store a next start reads, with the default settings, the
  // stand-in as the downloader and `atOnce` downloads at once.
  void SeedStandInStore(const THistory& history, int atOnce = 1) {
    TOptions options;
    options.SetDefaults();
    options.Executable = MORVA_STANDIN;
    options.DownloadsAtOnce = atOnce;
    ::SaveStore(StoreFolder(), history, {}, options);
  }

  // The job's current record, created at the top of the history as a job start would
  // leave it, for a download into `folder`.
  TDLInfo& Current(const std::string& folder = "/dl/") {
    Core->Job().SetRequest({TJobKind::Media, "best", folder});
    auto item = std::make_unique<TDLInfo>();
    item->Address = "https://example.org/watch?v=1";
    item->Folder = folder;
    item->State = dlsDownloading;
    Core->History().insert(Core->History().begin(), std::move(item));
    Core->Job().MakeCurrent(Core->History().front().get());
    return *Core->History().front();
  }
  // An older record appended at the end.
  TDLInfo& Older(const std::string& address, const std::string& id = "") {
    auto item = std::make_unique<TDLInfo>();
    item->Address = address;
    item->ID = id;
    item->Folder = "/old/";
    item->State = dlsDownloaded;
    Core->History().push_back(std::move(item));
    return *Core->History().back();
  }
  TDLInfo& At(int index) { return *Core->History().at(index); }

  // Feeds lines one by one as a batch would, returning the batch's Changed.
  bool Feed(std::initializer_list<std::string> lines) {
    bool changed = false;
    for (const std::string& line : lines) Core->Jobs().InterpretLine(line, changed);
    return changed;
  }

  TTempDir Temp;
  TFakeView View;
  std::unique_ptr<TMainCore> Core;
};
