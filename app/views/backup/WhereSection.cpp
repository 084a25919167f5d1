/*
 * Builds the row that shows the backup folder and keeps its texts in step with the sheet model.
 * The widgets hold no folder of their own: refresh() reads it from the model, once at construction
 * and again at each connected model signal. Choosing runs the other way, as a coroutine that finds
 * a start folder, waits for the panel and hands the result to the model. The model is held weakly,
 * so each use checks that it still exists.
 */
#include "views/backup/WhereSection.h"

#include "model/Dialogs.h"
#include "model/backup/BackupSheetModel.h"
#include "model/backuprules/BackupRules.h"
#include "platform/WorkerAnswer.h"
#include "task/Clock.h"
#include "task/Task.h"
#include "views/design/DialogRow.h"
#include "views/design/ElidedLabel.h"
#include "views/design/InfoGrid.h"
#include "views/design/KeyboardReturn.h"
#include "views/design/PathText.h"
#include "views/design/SpokenFolder.h"
#include "views/design/Theme.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorell {

namespace {

ElidedLabel *whereCaption(const QString &text, QWidget *parent) {
  auto *label = new ElidedLabel(text, 0, parent);
  label->setFont(Theme::font(TextStyle::caption));
  label->setInk(DynamicColor(QColor(Theme::secondaryLabel(parent))));
  return label;
}

} // namespace

WhereSection::WhereSection(BackupSheetModel *sheet, QWidget *parent)
    : FormSection(QStringLiteral("Where"), QStringLiteral("folder"), std::nullopt, parent), m_sheet(sheet) {
  auto *card = new InfoGrid(InfoGrid::Style::card, this);
  auto *column = new QWidget(card);
  auto *stack = new QVBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(4);

  auto *line = new QHBoxLayout;
  line->setSpacing(8);
  m_path = new PathText(QString(), QStringLiteral("No folder chosen"), column);
  line->addWidget(m_path, 1, Qt::AlignVCenter);
  line->addSpacing(8);
  m_choose = new QPushButton(QStringLiteral("Choose…"), column);
  // In a dialog a push button is auto-default, so Return could press it while it has the focus;
  // turned off, Return stays with the dialog's own default button.
  m_choose->setAutoDefault(false);
  line->addWidget(m_choose, 0, Qt::AlignVCenter);
  stack->addLayout(line);
  stack->addWidget(whereCaption(QStringLiteral("Folders are kept as they are on the phone."), column));
  m_caption = whereCaption(QString(), column);
  stack->addWidget(m_caption);
  m_iCloud = whereCaption(
      QStringLiteral("This folder syncs with iCloud, which can take a long time for a large backup."), column);
  stack->addWidget(m_iCloud);
  card->addRow(DialogRow(QStringLiteral("Folder"), Qt::AlignTop, column));
  setContent(card);

  connect(m_choose, &QPushButton::clicked, this, [this] { startDetached(choose(), "choose the backup folder"); });
  if (sheet) {
    // A count that ends may hold the folder's backup as this phone's.
    for (auto signal :
         {&BackupSheetModel::folderChanged, &BackupSheetModel::recordChanged, &BackupSheetModel::factsChanged,
          &BackupSheetModel::phoneChanged, &BackupSheetModel::scanChanged})
      connect(sheet, signal, this, &WhereSection::refresh);
  }
  // The signals tell only of later changes, so the first texts are filled in here, after all the
  // widgets refresh() writes to exist.
  refresh();
}

QString WhereSection::panelStart(const QString &folder) {
  // Cleaning first drops a trailing slash, which path() would otherwise take for an empty last
  // part: "/a/b/" gives "/a", not "/a/b".
  QString start = QFileInfo(QDir::cleanPath(folder)).path();
  // Climbs one level per turn: for "/disk/old/phone" with only "/disk" present, "/disk/old" fails
  // and "/disk" is returned. The part count and the root test end the loop when nothing exists.
  while (!QFileInfo::exists(start) && start.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() >= 1 &&
         start != QLatin1String("/"))
    start = QFileInfo(start).path();
  return start.isEmpty() ? QStringLiteral("/") : start;
}

QCoro::Task<void> WhereSection::choose() {
  if (!m_sheet)
    co_return;
  // Where the panel starts is asked of the folder's drive on a worker
  // thread; one that doesn't answer at once leaves the panel at home.
  const QString folder = m_sheet->folder();
  // The lambda holds a copy of the path and calls a static method, so a late worker touches
  // neither this section nor the model.
  const std::optional<QString> start =
      answerWithin<QString>([folder] { return panelStart(folder); }, std::chrono::milliseconds(300), nullptr, {});
  OpenPanelOptions options =
      OpenPanelOptions::folder(QUrl::fromLocalFile(start.value_or(QDir::homePath())), QStringLiteral("Choose"));
  options.title = QStringLiteral("Choose a Folder for the Backup");
  // The section may be destroyed while the panel is open, so the code after the wait uses these
  // local weak pointers and no members.
  const QPointer<BackupSheetModel> sheet = m_sheet;
  const QPointer<QPushButton> button = m_choose;
  // Application-modal, not a sheet on the window.
  QCoro::Task<QList<QUrl>> panel = Dialogs::shared().openPanel(std::move(options), nullptr);
  const QList<QUrl> chosen = co_await panel;
  // Comes before the checks so that a cancelled panel returns the keyboard too.
  giveKeyboardBack(button);
  if (!sheet || chosen.isEmpty() || !chosen.front().isLocalFile())
    co_return;
  sheet->setFolder(QDir::cleanPath(chosen.front().toLocalFile()));
  sheet->inspect();
  sheet->rescan();
}

bool WhereSection::pathDimmed() const {
  return m_sheet && m_sheet->destination().kind() == BackupRules::Destination::Case::driveMissing;
}

// isHidden() tells of an explicit hide, so the answer is right even before the window is on
// screen, when isVisible() would be false.
QString WhereSection::caption() const { return m_caption->isHidden() ? QString() : m_caption->text(); }

bool WhereSection::showsICloud() const { return !m_iCloud->isHidden(); }

void WhereSection::refresh() {
  if (!m_sheet)
    return;
  const QString &folder = m_sheet->folder();
  m_path->setPath(folder);
  describeFolder(m_choose, folder);
  m_path->setInk(pathDimmed() ? std::optional<DynamicColor>(DynamicColor(QColor(Theme::secondaryLabel(this))))
                              : std::nullopt);
  const std::optional<QString> text = m_sheet->caption(Clock::shared().wallNow());
  m_caption->setText(text.value_or(QString()));
  m_caption->setVisible(text.has_value());
  // A plain text match that never touches the drive; the leading slash in the pattern keeps a
  // folder such as "MyLibrary" from matching.
  m_iCloud->setVisible(folder.contains(iCloudPart));
}

} // namespace vantorell
