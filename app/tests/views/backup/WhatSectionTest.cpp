// The folder checklist: its groups and rows, ticks, sizes, the keys and
// shortcuts, and the look of a focused and an unticked row.
#include "views/backup/BackupViewsSupport.h"

#include "views/backup/CheckGlyph.h"
#include "views/backup/ChecklistRow.h"
#include "views/backup/WhatSection.h"
#include "views/design/Theme.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>

namespace vantorell::testing {

namespace {

// The section in a window of its own, shown and active so that focus and
// shortcuts work.
class WhatSectionTest : public BackupSectionTest {
protected:
  WhatSection &show(BackupSheetModel &model) {
    window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    section = new WhatSection(&model, window.get());
    layout->addWidget(section);
    window->resize(520, 600);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
      ADD_FAILURE() << "the window did not become active";
    return *section;
  }

  QStringList ids() const {
    QStringList list;
    for (const ChecklistRow *row : section->rows())
      list << row->id();
    return list;
  }

  // A key press (and its release) on whatever has the focus; `repeat` sends
  // it as an auto-repeat.
  void press(Qt::Key key, bool repeat = false, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : section;
    QKeyEvent down(QEvent::KeyPress, key, modifiers, key == Qt::Key_Space ? QStringLiteral(" ") : QString(), repeat);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, key == Qt::Key_Space ? QStringLiteral(" ") : QString(), repeat);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : section, &up);
  }

  void count() {
    finishCount(counted({{"/DCIM", 1200, 1'200'000}, {"/Pictures", 1, 10}, {"/Download", 1, 5}, {"/", 1, 1}}));
  }

  std::unique_ptr<QWidget> window;
  WhatSection *section = nullptr;
};

const QString kWhatDcim = QStringLiteral("65537:/DCIM");
const QString kWhatPictures = QStringLiteral("65537:/Pictures");

} // namespace

TEST_F(WhatSectionTest, BeforeTheFoldersOnlyReadingShowsAndKeysPassOn) {
  BackupSheetModel::Environment environment;
  environment.transfers = &center;
  environment.defaultParent = parent();
  BackupSheetModel unbound(environment);
  WhatSection &what = show(unbound);
  EXPECT_TRUE(what.showsReading());
  EXPECT_TRUE(what.rows().isEmpty());
  EXPECT_EQ(what.titleLabel()->text(), "What");
  EXPECT_EQ(what.foldersButton()->text(), "Choose Folders");
  for (const int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Right, Qt::Key_Left, Qt::Key_Space})
    EXPECT_FALSE(what.key(key, what.rowIds({}, {}))) << key;
  EXPECT_FALSE(unbound.showFolders());
  EXPECT_EQ(what.focusValue(), std::nullopt);
}

TEST_F(WhatSectionTest, GroupsRowsSizesAndTheirTexts) {
  BackupSheetModel &model = loadSheet();
  WhatSection &what = show(model);
  EXPECT_FALSE(what.showsReading());
  // While counting, the first group spins and the others wait.
  model.rescan();
  ASSERT_TRUE(model.scan().is(BackupSheetModel::Scan::Kind::counting));
  ASSERT_GE(what.rows().size(), 2);
  EXPECT_TRUE(what.rows()[0]->showsSpinner());
  EXPECT_EQ(what.rows()[1]->sizeText(), "…");

  count();
  EXPECT_EQ(ids(), (QStringList{"group:photos", "group:documents", "group:other"}));
  ChecklistRow *photos = what.row("group:photos");
  EXPECT_EQ(photos->titleText(), "Photos and videos");
  EXPECT_EQ(photos->sizeText(), "1.2 MB");
  EXPECT_FALSE(photos->showsSpinner());
  EXPECT_EQ(photos->accessibleValue(), "ticked, 1.2 MB");
  // A screen reader says the tick once, as the check box's state: neither
  // the name nor the description says it again.
  const auto spoken = [](QWidget *row) {
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(row);
    return element ? element->text(QAccessible::Name) + " | " + element->text(QAccessible::Description) : QString();
  };
  EXPECT_EQ(spoken(photos), "Photos and videos | 1.2 MB");
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(photos)->state().checked);
  EXPECT_TRUE(photos->isCheckable());
  EXPECT_TRUE(photos->isChecked());
  EXPECT_EQ(what.row("group:documents")->titleText(), "Documents and downloads");
  EXPECT_EQ(what.row("group:other")->titleText(), "Everything else");

  // The folders under their groups: counts in the user's format, sizes,
  // indented.
  QTest::mouseClick(what.foldersButton(), Qt::LeftButton);
  EXPECT_TRUE(model.showFolders());
  EXPECT_EQ(what.foldersButton()->text(), "Hide Folders");
  EXPECT_EQ(ids(), (QStringList{"group:photos", kWhatDcim, kWhatPictures, "group:documents", "65537:/Download",
                                "group:other", "65537:/"}));
  EXPECT_EQ(what.row(kWhatDcim)->titleText(), "DCIM");
  EXPECT_EQ(what.row(kWhatDcim)->detailText(), "1,200 files");
  EXPECT_EQ(what.row(kWhatPictures)->detailText(), "1 file");
  EXPECT_EQ(what.row("65537:/")->titleText(), "Files at the top");
  EXPECT_EQ(what.row(kWhatPictures)->sizeText(), "10 bytes");

  // One folder of three... of two unticked: the group is mixed; its size
  // still counts the unticked folder; the folder row is dimmed, the group
  // row never.
  QTest::mouseClick(what.row(kWhatPictures), Qt::LeftButton);
  EXPECT_EQ(model.unticked(), QSet<QString>{kWhatPictures});
  EXPECT_EQ(photos->fields().state, CheckState::mixed);
  EXPECT_EQ(photos->accessibleValue(), "some folders unticked");
  EXPECT_EQ(photos->sizeText(), "1.2 MB");
  EXPECT_TRUE(what.row(kWhatPictures)->titleDimmed());
  EXPECT_EQ(what.row(kWhatPictures)->accessibleValue(), "not ticked");
  EXPECT_EQ(spoken(photos), "Photos and videos | 1.2 MB");
  EXPECT_EQ(spoken(what.row(kWhatPictures)), "Pictures | 10 bytes");
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(what.row(kWhatPictures))->state().checked);
  // A click on the mixed group ticks all, the next unticks all.
  QTest::mouseClick(photos, Qt::LeftButton);
  EXPECT_TRUE(model.unticked().isEmpty());
  QTest::mouseClick(photos, Qt::LeftButton);
  EXPECT_EQ(model.unticked(), (QSet<QString>{kWhatDcim, kWhatPictures}));
  EXPECT_EQ(photos->accessibleValue(), "not ticked");
  EXPECT_FALSE(photos->isChecked()) << "the tick is the model's, not the click's";
  EXPECT_FALSE(photos->titleDimmed());

  // A failed count leaves every size waiting.
  model.rescan();
  JobSnapshot failed = model.scanJob()->snapshot();
  failed.state = JobSnapshot::State::failed;
  model.scanJob()->update(failed);
  for (const ChecklistRow *row : what.rows()) {
    EXPECT_EQ(row->sizeText(), "…") << row->id().toStdString();
    EXPECT_FALSE(row->showsSpinner());
  }
}

TEST_F(WhatSectionTest, ArrowsMoveTheFocusAndStopAtTheEdges) {
  BackupSheetModel &model = loadSheet();
  WhatSection &what = show(model);
  count();
  const QStringList groups{"group:photos", "group:documents", "group:other"};

  // Nothing focused: both arrows take the first row, and the row takes the
  // keyboard focus.
  what.setFocus();
  press(Qt::Key_Up);
  EXPECT_EQ(what.focusValue(), groups[0]);
  EXPECT_TRUE(what.row(groups[0])->hasFocus());
  EXPECT_TRUE(what.row(groups[0])->focused());
  press(Qt::Key_Up);
  EXPECT_EQ(what.focusValue(), groups[0]) << "the first row stays";
  press(Qt::Key_Down, true);
  press(Qt::Key_Down, true);
  press(Qt::Key_Down, true);
  EXPECT_EQ(what.focusValue(), groups[2]) << "auto-repeat moves too, and the last row stays";
  EXPECT_TRUE(what.row(groups[2])->hasFocus());
  EXPECT_FALSE(what.row(groups[0])->focused());

  // Right shows the folders, Left hides them; the focus value stays, even
  // on a folder row that goes.
  press(Qt::Key_Right);
  EXPECT_TRUE(model.showFolders());
  EXPECT_EQ(what.focusValue(), groups[2]);
  press(Qt::Key_Down);
  EXPECT_EQ(what.focusValue(), "65537:/");
  press(Qt::Key_Left);
  EXPECT_FALSE(model.showFolders());
  EXPECT_EQ(what.focusValue(), "65537:/");
  press(Qt::Key_Down);
  EXPECT_EQ(what.focusValue(), groups[0]) << "a value no row shows starts again at the top";

  // Focus in step the other way: clicking a row sets the value.
  QTest::mouseClick(what.row(groups[1]), Qt::LeftButton);
  EXPECT_EQ(what.focusValue(), groups[1]);
  EXPECT_FALSE(what.row(groups[0])->focused());
}

TEST_F(WhatSectionTest, SpaceTicksTheFocusedRowAndTheShortcutsReachHiddenFolders) {
  BackupSheetModel &model = loadSheet();
  WhatSection &what = show(model);
  count();
  model.toggle(BackupFolder{65537, "/Pictures"});
  ASSERT_EQ(what.row("group:photos")->fields().state, CheckState::mixed);

  // Space with nothing focused passes on.
  what.setFocus();
  EXPECT_FALSE(what.key(Qt::Key_Space, what.rowIds(WhatSection::shownGroups(model.folders()), model.folders())));
  what.setFocusValue(QStringLiteral("group:photos"));
  press(Qt::Key_Space);
  EXPECT_TRUE(model.unticked().isEmpty()) << "a mixed group ticks all, as a click does";
  press(Qt::Key_Space);
  EXPECT_EQ(model.unticked(), (QSet<QString>{kWhatDcim, kWhatPictures}));
  // A folder row under the focus.
  what.setFocusValue(kWhatDcim);
  EXPECT_TRUE(what.key(Qt::Key_Space, {"group:photos", kWhatDcim}));
  EXPECT_EQ(model.unticked(), QSet<QString>{kWhatPictures});
  // An id no folder has is handled and changes nothing.
  what.setFocusValue(QStringLiteral("65537:/Nowhere"));
  EXPECT_TRUE(what.key(Qt::Key_Space, {"group:photos"}));
  EXPECT_EQ(model.unticked(), QSet<QString>{kWhatPictures});

  // Ctrl+Shift+A unticks every folder, hidden ones included; Ctrl+A ticks
  // them all again, and announces it even when nothing changes.
  ASSERT_FALSE(model.showFolders());
  what.row("group:documents")->setFocus();
  QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(model.unticked(), (QSet<QString>{kWhatDcim, kWhatPictures, "65537:/Download", "65537:/"}));
  QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(model.unticked().isEmpty());
  QSignalSpy announced(&model, &BackupSheetModel::untickedChanged);
  QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(announced.size(), 1);
}

TEST_F(WhatSectionTest, TheFocusRingAndADimmedRowAsDrawn) {
  BackupSheetModel &model = loadSheet();
  WhatSection &what = show(model);
  count();
  model.setShowFolders(true);
  model.toggle(BackupFolder{65537, "/Pictures"});
  what.setFocusValue(QStringLiteral("group:photos"));

  // The ring: accent-coloured pixels along the focused row's edge only.
  const auto ringPixels = [&](ChecklistRow *row) {
    const QImage image = row->grab().toImage();
    const QColor accent = Theme::accent(row);
    int found = 0;
    const qreal dpr = image.devicePixelRatio();
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, int(1.5 * dpr));
      if (std::abs(pixel.hue() - accent.hue()) < 20 && pixel.saturation() > 60)
        ++found;
    }
    return found;
  };
  EXPECT_GT(ringPixels(what.row("group:photos")), 10);
  EXPECT_EQ(ringPixels(what.row("group:documents")), 0);

  // The unticked folder's title is drawn in the secondary colour; a ticked
  // one in the primary colour.
  ChecklistRow *dimmed = what.row(kWhatPictures);
  ChecklistRow *ticked = what.row(kWhatDcim);
  EXPECT_TRUE(dimmed->titleDimmed());
  EXPECT_FALSE(ticked->titleDimmed());
  const auto darkest = [](ChecklistRow *row) {
    const QImage image = row->grab().toImage();
    int least = 255;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 60; x < image.width() / 2; ++x)
        least = std::min(least, qGray(image.pixel(x, y)));
    return least;
  };
  EXPECT_GT(darkest(dimmed), darkest(ticked) + 40) << "the dimmed title is lighter";
  // The boxes: empty for the unticked folder, filled for the ticked one.
  EXPECT_EQ(dimmed->glyph()->state(), CheckState::off);
  EXPECT_EQ(ticked->glyph()->state(), CheckState::on);
  EXPECT_EQ(what.row("group:photos")->glyph()->state(), CheckState::mixed);
}

} // namespace vantorell::testing
