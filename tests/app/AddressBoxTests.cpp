// The address box refuses an edit that would make it longer than it takes, instead of
// cutting a paste and downloading the shortened address.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>

#include "WindowTestSupport.h"
#include "app/AddressBox.h"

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
