/*
 * Lets the working state run with no real window. Setters called by the core overwrite plain
 * fields or append to lists, and getters hand back what a test or an earlier setter left there, so
 * a test sets fields, starts a job and then reads what was recorded. Work from other threads
 * arrives through PostToGui and waits in a locked queue until the test thread calls Pump or
 * PumpUntil; without that, no posted task runs.
 */
#pragma once
// A window stand-in for the working state's tests: plain fields for the controls,
// recorded calls, scripted answers, and a queue for the tasks the worker posts.

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/MainView.h"

class TFakeView : public IMainView {
 public:
  // Controls.
  std::string Address;
  std::string Format = "best";
  int FolderIdx = 0;
  std::string Filter;
  // -1 stands for no selected row.
  int Selected = -1;
  std::string Output;
  int ProgressPos = 0;
  bool ProgressShown = false;
  std::vector<std::string> FormatItems;
  std::vector<std::string> FolderItems;

  // Recorded calls and scripted answers.
  std::vector<std::string> Messages;
  std::vector<std::string> Errors;
  std::vector<std::pair<std::string, std::string>> Questions;
  // Returned for every question until a test changes it, so by default confirmations are granted.
  bool Answer = true;
  std::vector<std::vector<std::string>> FormatsShown;
  // (listed address, JSON) per listing shown.
  std::vector<std::pair<std::string, std::string>> PlaylistsShown;
  std::string Clipboard;
  std::vector<std::string> Opened;
  int HistoryResets = 0;

  std::string AddressText() override { return Address; }
  std::string FormatText() override { return Format; }
  int FolderIndex() override { return FolderIdx; }
  std::string FilterText() override { return Filter; }
  int SelectedRow() override { return Selected; }
  // A reset drops the selection, so a test has to select its row after refreshing the history, not
  // before.
  void BeginHistoryReset() override { Selected = -1; }
  // Counted at the end, so the number covers completed resets only.
  void EndHistoryReset() override { ++HistoryResets; }
  void SelectRow(int row) override { Selected = row; }
  std::vector<std::pair<int, int>> CellsChanged;  // (row, column) per HistoryCellChanged
  std::function<void(int row, int column)> OnCellChanged;  // run at each, when set
  void HistoryCellChanged(int row, int column) override {
    CellsChanged.emplace_back(row, column);
    // Runs inside the notification and after the call is recorded, so the callback already finds
    // its own entry last in CellsChanged.
    if (OnCellChanged) OnCellChanged(row, column);
  }
  void SetOutputText(const std::string& text) override { Output = text; }
  void SetOutputHint(const std::string& text) override { OutputHint = text; }
  std::string OutputHint;
  void SetProgressPosition(int position) override { ProgressPos = position; }
  bool ProgressVisible() override { return ProgressShown; }
  void SetProgressVisible(bool visible) override { ProgressShown = visible; }
  void SetFormatItems(const std::vector<std::string>& items) override {
    FormatItems = items;
    // New items replace the current choice with the first one, or with an empty text when there
    // are none. A test that wants another format has to set it after this call.
    Format = items.empty() ? std::string() : items.front();
  }
  std::vector<std::string> FolderTips;
  void SetFolderTips(const std::vector<std::string>& locations) override { FolderTips = locations; }
  void SetFolderItems(const std::vector<std::string>& items) override {
    FolderItems = items;
    // The index follows the new list: 0 for its first folder, -1 when it is empty.
    FolderIdx = items.empty() ? -1 : 0;
  }
  void ShowFormats(const std::vector<std::string>& lines) override {
    FormatsShown.push_back(lines);
  }
  void ShowPlaylist(const std::string& listed, const std::string& json) override {
    PlaylistsShown.emplace_back(listed, json);
  }
  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    Questions.emplace_back(caption, text);
    return Answer;
  }
  void ShowError(const std::string& text) override { Errors.push_back(text); }
  void CopyToClipboard(const std::string& text) override { Clipboard = text; }
  void OpenDocument(const std::string& path) override { Opened.push_back(path); }
  std::vector<std::string> FoldersShown;
  void ShowInFolder(const std::string& path) override { FoldersShown.push_back(path); }

  // The desktop: whether the window is active, the notifications sent, the launcher
  // entry's last state.
  bool Active = true;
  std::vector<std::pair<std::string, std::string>> Notifications;
  bool LauncherRunning = false;
  double LauncherFraction = 0;
  int LauncherQueued = 0;
  bool WindowActive() override { return Active; }
  void NotifyDesktop(const std::string& summary, const std::string& body) override {
    Notifications.emplace_back(summary, body);
  }
  void ShowLauncherProgress(bool running, double fraction, int queued) override {
    LauncherRunning = running;
    LauncherFraction = fraction;
    LauncherQueued = queued;
  }

  void PostToGui(std::function<void()> task) override {
    // May be called from any thread; the lock covers only the push, and the task runs later on the
    // thread that pumps.
    std::lock_guard<std::mutex> g(QueueLock);
    Queue.push_back(std::move(task));
  }

  // Runs the posted tasks, as the GUI thread's event loop would. Returns how many ran.
  int Pump() {
    int n = 0;
    for (;;) {
      std::function<void()> task;
      {
        // The lock is released before the task runs. A task may therefore post another one, which
        // would deadlock on this non-recursive mutex otherwise. Such a task still runs within the
        // same Pump and is counted, so tasks that keep posting keep Pump from returning.
        std::lock_guard<std::mutex> g(QueueLock);
        if (Queue.empty()) return n;
        task = std::move(Queue.front());
        Queue.pop_front();
      }
      task();
      ++n;
    }
  }

  // Pumps until `done` holds or the time runs out (a test failure, not a measurement).
  bool PumpUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before any pumping, so if it already holds, queued tasks stay
    // queued.
    while (!done()) {
      // Time is checked only between pumps: a slow task can overrun the limit, and tasks posted
      // late may be left in the queue when this gives up.
      if (std::chrono::steady_clock::now() > end) return false;
      // Sleeps only when nothing ran, which avoids a busy loop while the worker is silent.
      if (Pump() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  // Guards Queue alone. The recorded fields above have no lock, so they belong to the thread that
  // pumps.
  std::mutex QueueLock;
  std::deque<std::function<void()>> Queue;
};
