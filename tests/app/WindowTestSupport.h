#pragma once
// What the main window's tests share: message boxes answered by the test, a window that
// records "open" and the formats window instead of starting them, and a fixture that gives
// every test its own temporary home, store folder and stand-in tool.

#include <gtest/gtest.h>
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "StandIn.h"
#include "app/HistoryModel.h"
#include "app/MessageBoxes.h"
#include "app/main.h"
#include "core/MainCore.h"
#include "dialogs/ListSelect.h"
#include "engine/Options.h"
#include "store/StoreFile.h"
#include "util/DateTime.h"

// Records every box and answers questions from a queue (default: No).
class TFakeBoxes : public IMessageBoxes {
 public:
  struct TQuestion {
    QString Caption, Text;
  };
  std::vector<QString> Messages;
  std::vector<QString> Errors;
  std::vector<TQuestion> Questions;
  std::vector<bool> Answers;
  std::function<void()> OnMessage;  // runs while a message is "shown"

  void ShowMessage(QWidget*, const QString& text) override {
    Messages.push_back(text);
    if (OnMessage) OnMessage();
  }
  bool AskYesNo(QWidget*, const QString& caption, const QString& text) override {
    Questions.push_back({caption, text});
    if (Answers.empty()) return false;
    const bool answer = Answers.front();
    Answers.erase(Answers.begin());
    return answer;
  }
  void ShowError(QWidget*, const QString& text) override { Errors.push_back(text); }
  std::vector<QString> CloseQuestions;
  bool CloseAnswer = true;
  bool AskClose(QWidget*, const QString& text) override {
    CloseQuestions.push_back(text);
    return CloseAnswer;
  }
};

// Hands out the folders queued by the test; cancels when none is left.
class TFakePicker : public IFolderPicker {
 public:
  std::vector<std::string> Folders;
  bool PickFolder(QWidget*, const std::string&, std::string& chosen) override {
    if (Folders.empty()) return false;
    chosen = Folders.front();
    Folders.erase(Folders.begin());
    return true;
  }
};

class TTestForm : public TMainForm {
 public:
  using TMainForm::TMainForm;
  std::vector<std::string> Opened;
  std::vector<std::vector<std::string>> FormatsShown;
  bool RealFormatsWindow = false;

  // While held, what is posted to the GUI thread (by the worker too) waits here until the
  // test runs it.
  void HoldPosts(bool hold) {
    std::lock_guard<std::mutex> lock(HeldLock);
    Holding = hold;
  }
  std::size_t HeldCount() {
    std::lock_guard<std::mutex> lock(HeldLock);
    return Held.size();
  }
  std::vector<std::function<void()>> TakeHeld() {
    std::lock_guard<std::mutex> lock(HeldLock);
    return std::exchange(Held, {});
  }
  void PostToGui(std::function<void()> task) override {
    {
      std::lock_guard<std::mutex> lock(HeldLock);
      if (Holding) {
        Held.push_back(std::move(task));
        return;
      }
    }
    TMainForm::PostToGui(std::move(task));
  }

  bool RealOpen = false;  // the window's own opener, not only the record of the call
  void OpenDocument(const std::string& path) override {
    Opened.push_back(path);
    if (RealOpen) TMainForm::OpenDocument(path);
  }
  void ShowFormats(const std::vector<std::string>& lines) override {
    FormatsShown.push_back(lines);
    if (RealFormatsWindow) TMainForm::ShowFormats(lines);
  }

 private:
  std::mutex HeldLock;
  bool Holding = false;
  std::vector<std::function<void()>> Held;
};

// A record for seeding the store.
inline std::unique_ptr<TDLInfo> MakeRecord(const std::string& address, const std::string& folder,
                                           const std::string& filename,
                                           TDLState state = dlsDownloaded, double added = 0) {
  auto item = std::make_unique<TDLInfo>();
  item->Address = address;
  item->Folder = folder;
  item->Filename = filename;
  item->State = state;
  item->Format = "best";
  item->Added = added != 0 ? added : EncodeOleDate({2024, 6, 15, 10, 30, 0, 0});
  return item;
}

// A text written with '/' for the folder delimiter, as the window shows it on this
// system ("home/" is "home\\" on Windows).
inline QString NativeQ(const char* text) {
  return QString::fromStdString(TestPlatform::Native(text));
}

class TWindowTest : public ::testing::Test {
 protected:
  TWindowTest()
      : Home(Dir.File("home")),
        EnvHome("HOME", Home),
        EnvProfile("USERPROFILE", Home),
        EnvLocal("LOCALAPPDATA", Dir.File("appdata")),
        EnvXdg("XDG_DATA_HOME", Dir.File("xdg")) {
    std::filesystem::create_directories(Home);
  }
  ~TWindowTest() override {
    Form.reset();
    QApplication::processEvents();
  }

  // The store folder the window will use (the environment above decides it).
  std::string StoreFolder() const { return Dir.File("appdata") + "/Brambleway/"; }
  std::string StorePath() const { return StoreFolder() + kStoreFileName; }
  // The profile folder as the window sees it.
  std::string HomeFolder() const { return Home + TestPlatform::Delim; }

  // Writes a store before the window starts.
  void SeedStore(THistory history, std::vector<std::string> folders = {},
                 TOptions options = DefaultOptions()) {
    ::SaveStore(StoreFolder(), history, folders, options);
  }
  static TOptions DefaultOptions() {
    TOptions o;
    o.SetDefaults();
    return o;
  }
  // What the store file holds now.
  THistory StoredHistory(std::vector<std::string>* folders = nullptr) {
    if (Form) Core().WaitForSaves();  // saves are written by a thread of their own
    THistory history;
    std::vector<std::string> f;
    TOptions o = DefaultOptions();
    ::LoadStore(StoreFolder(), history, f, o);
    if (folders) *folders = f;
    return history;
  }

  // Creates and shows the window, as the program does.
  TTestForm& Open() {
    Form = std::make_unique<TTestForm>(&Boxes, &Picker);
    Form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    EXPECT_TRUE(WaitFor([&] { return Form->Started(); }, 5000));
    QApplication::processEvents();
    return *Form;
  }
  TMainCore& Core() { return Form->Core(); }

  // Waits, running the event loop, until `done` holds (false on time-out).
  static bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
    return QTest::qWaitFor(done, ms);
  }
  // Waits until the job's worker is gone and the frame timer has seen it.
  bool WaitForJobEnd(int ms = 15000) {
    return WaitFor([&] { return !Core().Job().HasWorker() && !Core().Job().Started(); }, ms);
  }

  int Rows() const { return Form->HistoryModel->rowCount(); }
  QString Cell(int row, int column) const {
    return Form->HistoryModel->index(row, column).data().toString();
  }
  QStringList TitleColumn() const {
    QStringList titles;
    for (int r = 0; r < Rows(); ++r) titles << Cell(r, hcTitle);
    return titles;
  }
  QStringList Items(QComboBox* box) const {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
  }

  // Clicks a row (which selects it) and returns the point clicked.
  QPoint ClickRow(int row, Qt::MouseButton button = Qt::LeftButton) {
    QTreeView* view = Form->lvHistory;
    const QPoint at = view->visualRect(Form->HistoryModel->index(row, hcTitle)).center();
    QTest::mouseClick(view->viewport(), button, {}, at);
    return at;
  }
  // Right-clicks a row: the history menu opens over it.
  void OpenHistoryMenu(int row) {
    ClickRow(row, Qt::RightButton);
    ASSERT_TRUE(WaitFor([&] { return Form->pmHistory->isVisible(); }, 3000));
  }
  // Clicks an entry of an open menu.
  static void ClickMenuEntry(QMenu* menu, QAction* action) {
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  }
  // Runs a history command the way a user does: right-click the row, click the entry.
  void RunHistoryCommand(int row, QAction* action) {
    OpenHistoryMenu(row);
    ClickMenuEntry(Form->pmHistory, action);
    QApplication::processEvents();
  }

  // Runs `fn` on the modal window that the next call opens, once it is up.
  template <typename TWindow>
  static void OnModal(std::function<void(TWindow&)> fn) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
      if (auto* window = qobject_cast<TWindow*>(QApplication::activeModalWidget())) {
        timer->stop();
        timer->deleteLater();
        fn(*window);
      }
    });
    timer->start(20);
  }

  TTempDir Dir;
  std::string Home;
  StandIn::TScopedEnv EnvHome, EnvProfile, EnvLocal, EnvXdg;
  TFakeBoxes Boxes;
  TFakePicker Picker;
  std::unique_ptr<TTestForm> Form;
};
