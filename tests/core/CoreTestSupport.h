#pragma once
// A working state over a fake window, with its store in a fresh temp folder, for the
// job and interpreter tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FakeView.h"
#include "StandIn.h"
#include "core/MainCore.h"
#include "engine/Options.h"

class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Options.SetDefaults();
    Core = std::make_unique<TMainCore>(View, StoreFolder(), Profile());
  }
  void TearDown() override { Core.reset(); }

  std::string StoreFolder() const { return Temp.Path() + "/store/"; }
  std::string Profile() const { return Temp.Path() + "/home/"; }

  // The current job, created as a job start would leave it.
  TDLInfo& Current(const std::string& folder = "/dl/") {
    auto item = std::make_unique<TDLInfo>();
    item->Address = "https://example.org/watch?v=1";
    item->Folder = folder;
    item->State = dlsDownloading;
    Core->HistoryItems.insert(Core->HistoryItems.begin(), std::move(item));
    return *Core->HistoryItems.front();
  }
  // An older record appended at the end.
  TDLInfo& Older(const std::string& address, const std::string& id = "") {
    auto item = std::make_unique<TDLInfo>();
    item->Address = address;
    item->ID = id;
    item->Folder = "/old/";
    item->State = dlsDownloaded;
    Core->HistoryItems.push_back(std::move(item));
    return *Core->HistoryItems.back();
  }
  TDLInfo& At(int index) { return *Core->HistoryItems.at(index); }

  // Feeds lines one by one as a batch would, returning the batch's Changed.
  bool Feed(std::initializer_list<std::string> lines) {
    bool changed = false;
    for (const std::string& line : lines) Core->InterpretLine(line, changed);
    return changed;
  }

  TTempDir Temp;
  TFakeView View;
  std::unique_ptr<TMainCore> Core;
};
