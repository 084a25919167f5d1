/*
 * Builds the pane's rows from the stored preferences and writes each change back at once. The
 * constructor reads the two folders and the same-names rule, fills the controls and connects the
 * signals last. A click on a "Choose…" button starts chooseFolder() as a detached coroutine, which
 * waits for choose() and its folder panel. The pane may be destroyed during that wait, so its
 * widgets are touched afterwards only if it still exists, while the preference is stored either
 * way.
 */
#include "views/settings/CopyingSettings.h"

#include "model/Dialogs.h"
#include "model/Prefs.h"
#include "task/Task.h"
#include "views/design/KeyboardReturn.h"
#include "views/design/PathText.h"
#include "views/design/PlainText.h"
#include "views/design/SpokenFolder.h"
#include "views/settings/SettingsCard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorell {

namespace {

constexpr char kCopyingNoFolder[] = "No folder chosen";

QString copyingSameNamesLabel(SameNames rule) {
  switch (rule) {
  case SameNames::ask: return QStringLiteral("Ask what to do");
  case SameNames::keepBoth: return QStringLiteral("Keep both");
  case SameNames::replace: return QStringLiteral("Replace");
  case SameNames::skip: return QStringLiteral("Skip");
  }
  // Reached only by a value none of the cases names; it gets an empty label.
  return {};
}

// A path and its "Choose…" button side by side.
QWidget *copyingFolderLine(PathText *path, QPushButton *choose) {
  // Made without a parent: the row layout makes the path and the button children of this line, and
  // the line itself gets its parent from the card it is added to.
  auto *line = new QWidget;
  line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  path->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto *row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // Stretch 1 gives the path all the spare width; the button keeps its own.
  row->addWidget(path, 1);
  row->addWidget(choose);
  choose->setAutoDefault(false);
  return line;
}

} // namespace

// The path texts are made from m_copyFolder and m_importFolder, so those two must stay declared
// before them in the class: members are initialised in declaration order, not in the order of this
// list.
CopyingSettings::CopyingSettings(QWidget *parent)
    : QWidget(parent), m_copyFolder(Prefs::copyFolder()), m_importFolder(Prefs::importFolder()),
      m_copyPath(new PathText(m_copyFolder.toLocalFile(), QString::fromUtf8(kCopyingNoFolder))),
      m_importPath(new PathText(m_importFolder.toLocalFile(), QString::fromUtf8(kCopyingNoFolder))),
      m_chooseCopy(new QPushButton(QStringLiteral("Choose…"))),
      m_chooseImport(new QPushButton(QStringLiteral("Choose…"))), m_sameNames(new QComboBox) {
  // At least this tall; taller where a bigger font needs it.
  setMinimumHeight(kHeight);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  auto *card = new SettingsCard;
  layout->addWidget(card);
  layout->addStretch(1);

  // Two "Choose…" buttons, each read with what it chooses.
  m_chooseCopy->setAccessibleName(QStringLiteral("Choose the folder to copy into"));
  m_chooseImport->setAccessibleName(QStringLiteral("Choose the folder to import photos into"));
  describeFolder(m_chooseCopy, m_copyFolder.toLocalFile());
  describeFolder(m_chooseImport, m_importFolder.toLocalFile());
  card->addRow(QStringLiteral("Copy to Computer into"), copyingFolderLine(m_copyPath, m_chooseCopy));
  card->addRow(QStringLiteral("Import photos into"), copyingFolderLine(m_importPath, m_chooseImport));

  const SameNames seed = Prefs::sameNames();
  // The picker's rows follow kAllSameNames, so a row's index is also the rule's index there; the
  // change handler below relies on it. The seed is selected right after it is added: as the third
  // rule it finds count() at 3 and selects row 2.
  for (SameNames rule : kAllSameNames) {
    m_sameNames->addItem(copyingSameNamesLabel(rule), rawValue(rule));
    if (rule == seed)
      m_sameNames->setCurrentIndex(m_sameNames->count() - 1);
  }
  card->addRow(QStringLiteral("Same names"), m_sameNames);

  QLabel *note = plainLabel(QStringLiteral("Same names applies to copies both ways: to this computer and to the "
                                           "phone. Deleting from the phone after an import is chosen each time, in "
                                           "the import window."),
                            TextStyle::caption);
  note->setObjectName(QStringLiteral("copyingNote"));
  makeSecondary(note);
  note->setWordWrap(true);
  card->addRow(note);

  connect(m_chooseCopy, &QPushButton::clicked, this, [this] {
    startDetached(chooseFolder(&CopyingSettings::m_copyFolder, &CopyingSettings::m_copyPath, &Prefs::setCopyFolder),
                  "choose the folder of copies");
  });
  connect(m_chooseImport, &QPushButton::clicked, this, [this] {
    startDetached(
        chooseFolder(&CopyingSettings::m_importFolder, &CopyingSettings::m_importPath, &Prefs::setImportFolder),
        "choose the folder of imports");
  });
  // Connected after the picker is filled, since adding the first item and selecting the seed both
  // change the index and would write the preference. The range check drops -1, which stands for no
  // selection.
  connect(m_sameNames, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0 && index < int(kAllSameNames.size()))
      Prefs::setSameNames(kAllSameNames[std::size_t(index)]);
  });
}

// Static and with its arguments by value, so the coroutine keeps its own start and title and needs
// nothing of the pane while the panel is open.
QCoro::Task<std::optional<QUrl>> CopyingSettings::choose(QUrl start, QString title) {
  // It starts in the folder shown.
  OpenPanelOptions options = OpenPanelOptions::folder(start);
  options.title = std::move(title);
  QCoro::Task<QList<QUrl>> panel = Dialogs::shared().openPanel(std::move(options), nullptr);
  const QList<QUrl> chosen = co_await panel;
  if (chosen.isEmpty())
    co_return std::nullopt;
  co_return chosen.front();
}

QCoro::Task<void> CopyingSettings::chooseFolder(QUrl CopyingSettings::*folder, PathText *CopyingSettings::*path,
                                                void (*store)(const QUrl &)) {
  // Taken before the wait; it turns null if the pane is destroyed meanwhile. The button is picked
  // now too, as members can't be read later without that check.
  const QPointer<CopyingSettings> self(this);
  QPushButton *button = folder == &CopyingSettings::m_copyFolder ? m_chooseCopy : m_chooseImport;
  QCoro::Task<std::optional<QUrl>> asked =
      choose(this->*folder, folder == &CopyingSettings::m_copyFolder
                                ? QStringLiteral("Choose the Folder to Copy Into")
                                : QStringLiteral("Choose the Folder to Import Photos Into"));
  const std::optional<QUrl> chosen = co_await asked;
  if (self)
    giveKeyboardBack(button);
  // Cancelled: the folder, the path shown and the preference stay as they were.
  if (!chosen)
    co_return;
  if (CopyingSettings *pane = self.data()) {
    pane->*folder = *chosen;
    (pane->*path)->setPath(chosen->toLocalFile());
    describeFolder(button, chosen->toLocalFile());
  }
  // Outside the check for the pane: a folder confirmed after the pane has gone is still stored.
  store(*chosen);
}

} // namespace vantorell
