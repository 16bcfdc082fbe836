// The address box refuses an edit that would make it longer than it takes, instead of
// cutting a paste and downloading the shortened address.
#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QMenu>
#include <QPushButton>

#include "WindowTestSupport.h"
#include "app/AddressBox.h"
#include "core/AddressList.h"

namespace {

using AddressBoxTest = TWindowTest;

// Pads the 28 characters of the prefix with 'a' up to exactly `length`; a smaller length would
// give back the whole prefix, longer than asked for.
QString Address(int length) {
  QString text = QStringLiteral("https://example.org/watch?v=");
  return text + QString(length - int(text.size()), QLatin1Char('a'));
}

// Every case runs on the same window: it sets the text and the selection, pastes from the
// clipboard, then checks text, messages and cursor. A refused paste has to leave the text as it
// was, and an accepted one must show no message.
TEST_F(AddressBoxTest, APasteLongerThanTheBoxTakesIsRefusedWithAMessage) {
  struct TCase {
    const char* Name;
    QString Before;
    int SelectFrom, SelectLength;  // -1: no selection, the cursor at the end
    QString Pasted;
    bool ByKey;  // Ctrl+V; otherwise the edit's paste(), as its context menu does
    QString After;
    bool Refused;
  };
  // One character apart, these two pin the limit from both sides.
  const QString most = Address(AddressBox::kMaxAddress);
  const QString over = Address(AddressBox::kMaxAddress + 1);
  const QString huge = Address(4 * 1024 * 1024);
  const TCase cases[] = {
      {"just too long, by key", "", -1, 0, over, true, "", true},
      {"far too long, from the menu", "", -1, 0, huge, false, "", true},
      {"too long beside the text there", "https://a.example/", -1, 0,
       Address(AddressBox::kMaxAddress - 10), true, "https://a.example/", true},
      {"too long over a selection", "https://a.example/x", 8, 9, most, true,
       "https://a.example/x", true},
      {"exactly what the box takes", "", -1, 0, most, true, most, false},
      {"replacing everything with the most it takes", "https://a.example/", 0, 18, most, false,
       most, false},
  };
  TTestForm& form = Open();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Boxes.Messages.clear();
    form.eAddress->setText(c.Before);
    if (c.SelectFrom >= 0)
      form.eAddress->setSelection(c.SelectFrom, c.SelectLength);
    else
      form.eAddress->end(false);
    // Taken after the selection is made, since making it moves the cursor.
    const int cursor = form.eAddress->cursorPosition();
    QGuiApplication::clipboard()->setText(c.Pasted);
    form.eAddress->setFocus();
    if (c.ByKey)
      QTest::keyClick(form.eAddress, Qt::Key_V, Qt::ControlModifier);
    else
      form.eAddress->paste();
    QApplication::processEvents();
    // Comparing sizes and then a bool keeps a failure's report short; EXPECT_EQ on the texts could
    // print megabytes.
    EXPECT_EQ(form.eAddress->text().size(), c.After.size());
    EXPECT_TRUE(form.eAddress->text() == c.After);
    if (c.Refused) {
      EXPECT_EQ(Boxes.Messages, std::vector<QString>{QString::fromStdString(
                                    AddressBox::TooLongMessage())});
      EXPECT_EQ(form.eAddress->cursorPosition(), cursor);
    } else {
      EXPECT_TRUE(Boxes.Messages.empty());
    }
  }
}

// Follows a refused paste through to the stored history, where a cut address would show up if the
// box had kept part of it.
TEST_F(AddressBoxTest, NothingShortenedIsDownloadedAfterARefusedPaste) {
  TTestForm& form = Open();
  Core().Settings().Executable = MORVA_STANDIN;
  form.eAddress->setFocus();
  QGuiApplication::clipboard()->setText(Address(AddressBox::kMaxAddress + 500));
  QTest::keyClick(form.eAddress, Qt::Key_V, Qt::ControlModifier);
  QApplication::processEvents();
  QTest::mouseClick(form.btnDownload, Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd());
  // The box stayed empty, so whatever the job was, no part of the paste reached it.
  for (const auto& record : StoredHistory()) EXPECT_EQ(record->Address, "");
}

// The limit holds for edits by the user, not for text the program puts in: an address 1000
// characters over it comes back from the history uncut.
TEST_F(AddressBoxTest, AnAddressFromTheHistoryIsPutBackWhole) {
  const std::string address = Address(AddressBox::kMaxAddress + 1000).toStdString();
  THistory history;
  history.push_back(MakeRecord(address, HomeFolder(), "a.mp4"));
  // Seeded before the window opens, so that row 0 is there to be clicked.
  SeedStore(std::move(history));
  TTestForm& form = Open();
  ClickRow(0);
  form.aRequeue->trigger();
  EXPECT_EQ(form.eAddress->text().toStdString(), address);
  // Typing more is refused; shortening it is not.
  Boxes.Messages.clear();
  form.eAddress->setFocus();
  form.eAddress->end(false);
  QTest::keyClick(form.eAddress, Qt::Key_B);
  QApplication::processEvents();
  EXPECT_EQ(form.eAddress->text().toStdString(), address);
  EXPECT_EQ(Boxes.Messages.size(), 1u);
  QTest::keyClick(form.eAddress, Qt::Key_Backspace);
  // Still 999 characters over the limit, yet accepted: an edit is judged by whether it makes the
  // text longer, not by the length alone.
  EXPECT_EQ(form.eAddress->text().toStdString(), address.substr(0, address.size() - 1));
}

// "https://www.example.org/watch?v=" and a number: 44 characters each, as the issue counts.
QString List(int count, int from = 0, const char* separator = "\r\n") {
  QString text;
  for (int i = from; i < from + count; ++i)
    text += QStringLiteral("https://www.example.org/watch?v=%1").arg(i, 12, 10, QLatin1Char('0')) +
            QLatin1String(separator);
  return text;
}
std::string Nth(int i) {
  return QStringLiteral("https://www.example.org/watch?v=%1")
      .arg(i, 12, 10, QLatin1Char('0'))
      .toStdString();
}
QString ValueRead(QWidget* widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face ? face->text(QAccessible::Value) : QString();
}

// A list too long for the box is held beside it: the box shows what will be queued, all
// of it is queued in order by Download, and the keys that clear a box drop it.
TEST_F(AddressBoxTest, ALongPastedListIsHeldShownAndQueuedWholeInOrder) {
  StandIn::TStandInRun run("hang\n");
  TTestForm& form = Open();
  Core().Settings().Executable = MORVA_STANDIN;
  // What is in the box already belongs to the list, before the pasted addresses.
  form.eAddress->setText(QString::fromStdString(Nth(999999)) + " ");
  form.eAddress->end(false);
  form.eAddress->setFocus();
  QGuiApplication::clipboard()->setText(List(1000));
  ASSERT_GT(form.eAddress->text().size() + List(1000).size(), AddressBox::kMaxAddress);
  QTest::keyClick(form.eAddress, Qt::Key_V, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_TRUE(Boxes.Messages.empty());
  const std::vector<std::string>* held = AddressBox::HeldList(form.eAddress);
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(held->size(), 1001u);
  EXPECT_EQ(held->front(), Nth(999999));
  EXPECT_EQ((*held)[1], Nth(0));
  EXPECT_EQ(held->back(), Nth(999));
  // Short and readable, by eye and by a screen reader, saying what Download queues.
  const QString shown = form.eAddress->text();
  EXPECT_LT(shown.size(), 300);
  EXPECT_TRUE(shown.startsWith("1001 addresses to queue: https://www.example.org/watch?v=000000999999"))
      << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("https://www.example.org/watch?v=000000000999")) << shown.toStdString();
  EXPECT_EQ(ValueRead(form.eAddress), shown);
  EXPECT_TRUE(form.eAddress->accessibleDescription().contains("Escape clears the list"));
  // Typing cannot turn the summary into an address.
  QTest::keyClicks(form.eAddress, "x");
  EXPECT_EQ(form.eAddress->text(), shown);

  QTest::mouseClick(form.btnDownload, Qt::LeftButton);
  QApplication::processEvents();
  // One runs, the rest wait, oldest first; the history has them newest first.
  ASSERT_TRUE(Core().Job().HasWorker());
  EXPECT_EQ(Core().Queue().Size(), 1000u);
  ASSERT_EQ(Core().History().size(), 1001u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(Core().History()[std::size_t(i)]->Address, Nth(999 - i));
  EXPECT_EQ(Core().History().back()->Address, Nth(999999));
  EXPECT_EQ(Core().History().back()->State, dlsDownloading);
  Core().CancelAll();
  ASSERT_TRUE(WaitForJobEnd());

  struct TClear {
    const char* Name;
    std::function<void()> Do;
  };
  const TClear clears[] = {
      {"Escape", [&] { QTest::keyClick(form.eAddress, Qt::Key_Escape); }},
      {"Delete", [&] { QTest::keyClick(form.eAddress, Qt::Key_Delete); }},
      {"Delete on the keypad",
       [&] { QTest::keyClick(form.eAddress, Qt::Key_Delete, Qt::KeypadModifier); }},
      {"Backspace", [&] { QTest::keyClick(form.eAddress, Qt::Key_Backspace); }},
      {"an address put back from the history",
       [&] { AddressBox::SetText(form.eAddress, QStringLiteral("https://a.example/1")); }},
  };
  for (const TClear& c : clears) {
    SCOPED_TRACE(c.Name);
    QTest::keyClick(form.eAddress, Qt::Key_V, Qt::ControlModifier);
    ASSERT_NE(AddressBox::HeldList(form.eAddress), nullptr);
    c.Do();
    EXPECT_EQ(AddressBox::HeldList(form.eAddress), nullptr);
    EXPECT_FALSE(form.eAddress->isReadOnly());
    EXPECT_TRUE(form.eAddress->accessibleDescription().isEmpty());
    EXPECT_FALSE(form.eAddress->text().contains("addresses to queue"));
    // Undo does not bring the summary back as an address Download would hand the tool.
    QTest::keyClick(form.eAddress, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(form.eAddress->text().contains("addresses to queue"));
    EXPECT_EQ(AddressBox::HeldList(form.eAddress), nullptr);
    form.eAddress->clear();
  }
  // Cleared, the box is an address box again.
  QTest::keyClicks(form.eAddress, "https://b.example/");
  EXPECT_EQ(form.eAddress->text(), "https://b.example/");
  EXPECT_TRUE(Boxes.Messages.empty());
}

TEST_F(AddressBoxTest, PastesOntoAHeldListAddToItAndTheLimitsAreTold) {
  TTestForm& form = Open();
  form.eAddress->setFocus();
  const auto paste = [&](const QString& text) {
    Boxes.Messages.clear();
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(form.eAddress, Qt::Key_V, Qt::ControlModifier);
    QApplication::processEvents();
  };
  const auto count = [&] {
    const std::vector<std::string>* held = AddressBox::HeldList(form.eAddress);
    return held ? held->size() : 0;
  };
  // A list that fits stays text in the box, as before.
  paste(List(3, 0, " "));
  EXPECT_EQ(count(), 0u);
  EXPECT_EQ(form.eAddress->text(), List(3, 0, " "));
  // Beside it a long one: all of it is held, the box's text first.
  paste(List(2000, 3));
  EXPECT_EQ(count(), 2003u);
  // More addresses join the end, also one alone.
  paste(QString::fromStdString(Nth(5000)));
  EXPECT_EQ(count(), 2004u);
  EXPECT_EQ(AddressBox::HeldList(form.eAddress)->back(), Nth(5000));
  paste(List(2, 6000, "\n"));
  EXPECT_EQ(count(), 2006u);
  EXPECT_TRUE(Boxes.Messages.empty());
  // Words do not join a list of addresses, and nothing of them does, also when they
  // follow an address.
  for (const char* words : {"funny cat video", "https://www.example.org/a funny -o video"}) {
    SCOPED_TRACE(words);
    paste(QString::fromLatin1(words));
    EXPECT_EQ(count(), 2006u);
    EXPECT_EQ(Boxes.Messages.size(), 1u);
  }
  // Past the most one list takes, nothing is added, and the list stays.
  paste(List(int(AddressList::kMaxListed) - 2006 + 1, 10000, "\n"));
  EXPECT_EQ(count(), 2006u);
  ASSERT_EQ(Boxes.Messages.size(), 1u);
  EXPECT_EQ(Boxes.Messages[0].toStdString(),
            AddressBox::TooManyMessage(AddressList::kMaxListed + 1));
  QTest::keyClick(form.eAddress, Qt::Key_Escape);
  EXPECT_EQ(count(), 0u);
  EXPECT_EQ(form.eAddress->text(), "");

  // The most one paste takes is held; one more is refused whole.
  paste(List(int(AddressList::kMaxListed)));
  EXPECT_EQ(count(), AddressList::kMaxListed);
  EXPECT_TRUE(Boxes.Messages.empty());
  QTest::keyClick(form.eAddress, Qt::Key_Escape);
  paste(List(int(AddressList::kMaxListed) + 1));
  EXPECT_EQ(count(), 0u);
  EXPECT_EQ(form.eAddress->text(), "");
  ASSERT_EQ(Boxes.Messages.size(), 1u);
  EXPECT_EQ(Boxes.Messages[0].toStdString(), AddressBox::TooManyMessage(0));
}

// The text box's own menu pastes a long list the same way, and offers to clear it.
TEST_F(AddressBoxTest, TheBoxsMenuPastesAListAndClearsIt) {
  TTestForm& form = Open();
  form.eAddress->setFocus();
  QGuiApplication::clipboard()->setText(List(1000));
  const auto choose = [&](const char* name) {
    QMenu* chosen = nullptr;
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible()) chosen = menu;
      ASSERT_NE(chosen, nullptr);
      QAction* entry = chosen->findChild<QAction*>(QString::fromLatin1(name));
      ASSERT_NE(entry, nullptr) << name;
      entry->trigger();
      chosen->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            form.eAddress->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(form.eAddress, &event);
    QTest::qWait(50);
  };
  choose("edit-paste");
  ASSERT_NE(AddressBox::HeldList(form.eAddress), nullptr);
  EXPECT_EQ(AddressBox::HeldList(form.eAddress)->size(), 1000u);
  // The box is read-only while it holds a list; its menu still adds to the list.
  QGuiApplication::clipboard()->setText(List(2, 5000));
  choose("edit-paste");
  ASSERT_NE(AddressBox::HeldList(form.eAddress), nullptr);
  EXPECT_EQ(AddressBox::HeldList(form.eAddress)->size(), 1002u);
  choose("clear-list");
  EXPECT_EQ(AddressBox::HeldList(form.eAddress), nullptr);
  EXPECT_EQ(form.eAddress->text(), "");
  // An address that fits is the menu's ordinary paste.
  QGuiApplication::clipboard()->setText(QStringLiteral("https://a.example/1"));
  choose("edit-paste");
  EXPECT_EQ(form.eAddress->text(), "https://a.example/1");
}

}  // namespace

namespace {

TEST(AddressBoxDropTest, ADropGivesTheLinksOfItsUriListOrTheAddressesOfItsText) {
  using TList = std::vector<std::string>;
  {
    // A browser's link drop carries both; the list wins, with its escapes kept.
    QMimeData data;
    // In a URI list, lines end with CRLF and one starting with # is a comment, so two addresses
    // are expected from three lines.
    data.setData(QStringLiteral("text/uri-list"),
                 "# dragged\r\nhttps://a.example/w?v=1&t=%C3%A9\r\nhttps://a.example/2\r\n");
    data.setText(QStringLiteral("https://other.example/"));
    EXPECT_EQ(AddressBox::DroppedAddresses(data),
              (TList{"https://a.example/w?v=1&t=%C3%A9", "https://a.example/2"}));
  }
  {
    QMimeData data;
    // A newline and a space both separate addresses in plain text.
    data.setText(QStringLiteral("https://a.example/1\nhttps://a.example/2 https://a.example/3"));
    EXPECT_EQ(AddressBox::DroppedAddresses(data),
              (TList{"https://a.example/1", "https://a.example/2", "https://a.example/3"}));
  }
  {
    QMimeData data;
    // Image data alone offers neither a URI list nor text, so the result is an empty list.
    data.setImageData(QImage(1, 1, QImage::Format_RGB32));
    EXPECT_TRUE(AddressBox::DroppedAddresses(data).empty());
  }
}

}  // namespace

