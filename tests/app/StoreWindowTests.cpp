// What the window shows of stored values, and what it keeps of them.

#include <QLabel>
#include <string>

#include "WindowTestSupport.h"
#include "util/TextUtil.h"

namespace {

class StoreWindow : public TWindowTest {};

TEST_F(StoreWindow, HugeValuesAreCutWhereShownAndKeptWhole) {
  // The name is 6 + 33,554,432 + 4 bytes long, far above what may be shown.
  const std::string huge = "Title " + std::string(32u << 20, 'x') + ".mp4";
  THistory history;
  history.push_back(MakeRecord("https://example.org/huge", HomeFolder(), huge));
  SeedStore(std::move(history), {HomeFolder() + std::string(1u << 20, 'f') + "/"});
  TTestForm& form = Open();
  ASSERT_EQ(Rows(), 1);
  const QString title = Cell(0, hcTitle);
  EXPECT_LE(title.size(), qsizetype(Text::kShownBytes));
  EXPECT_TRUE(title.startsWith(QStringLiteral("Title xxx")));
  // The closing dots show that the title was cut; the whole value would end in ".mp4".
  EXPECT_TRUE(title.endsWith(QStringLiteral("...")));
  EXPECT_LE(form.cbFolder->itemText(1).size(), qsizetype(Text::kShownBytes));

  form.SetOutputText(huge);
  EXPECT_LE(form.lblOutput->text().size(), qsizetype(Text::kShownBytes));
  form.ShowError(huge);
  ASSERT_EQ(Boxes.Errors.size(), 1u);
  // An error box may hold four times as much as a list cell or the label.
  EXPECT_LE(Boxes.Errors[0].size(), qsizetype(4 * Text::kShownBytes));
  form.repaint();  // the list and the label lay out what they show

  // Saved after everything was shown, so a cut made for display that had reached the record would
  // show up in the file.
  ASSERT_TRUE(Core().SaveStore());
  std::vector<std::string> folders;
  const THistory stored = StoredHistory(&folders);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->Filename, huge);
  ASSERT_EQ(folders.size(), 1u);
  // The seeded name has 1,048,576 letters, and the last 1 is its closing slash.
  EXPECT_EQ(folders[0].size(), HomeFolder().size() + (1u << 20) + 1);
}

}  // namespace
