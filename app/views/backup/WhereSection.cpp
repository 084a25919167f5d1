#include "views/backup/WhereSection.h"

#include "model/backup/BackupRules.h"
#include "model/backup/BackupSheetModel.h"
#include "task/Clock.h"
#include "task/Task.h"
#include "model/Dialogs.h"
#include "views/design/DialogRow.h"
#include "views/design/ElidedLabel.h"
#include "views/design/PathText.h"
#include "views/design/Theme.h"
#include "views/sheets/DialogCardContent.h"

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
    : FormSection(QStringLiteral("Where"), QStringLiteral("folder"), std::nullopt, parent), sheet_(sheet) {
  auto *card = new DialogCardContent(this);
  auto *column = new QWidget(card);
  auto *stack = new QVBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(4);

  auto *line = new QHBoxLayout;
  line->setSpacing(8);
  path_ = new PathText(QString(), QStringLiteral("No folder chosen"), column);
  line->addWidget(path_, 1, Qt::AlignVCenter);
  line->addSpacing(8);
  choose_ = new QPushButton(QStringLiteral("Choose…"), column);
  choose_->setAutoDefault(false);
  line->addWidget(choose_, 0, Qt::AlignVCenter);
  stack->addLayout(line);
  stack->addWidget(whereCaption(QStringLiteral("Folders are kept as they are on the phone."), column));
  caption_ = whereCaption(QString(), column);
  stack->addWidget(caption_);
  iCloud_ = whereCaption(QStringLiteral("This folder syncs with iCloud, which can take a long time for a large backup."),
                         column);
  stack->addWidget(iCloud_);
  card->addRow(DialogRow(QStringLiteral("Folder"), Qt::AlignTop, column));
  setContent(card);

  connect(choose_, &QPushButton::clicked, this, [this] { startDetached(choose(), "choose the backup folder"); });
  if (sheet) {
    for (auto signal : {&BackupSheetModel::folderChanged, &BackupSheetModel::recordChanged,
                        &BackupSheetModel::factsChanged, &BackupSheetModel::phoneChanged})
      connect(sheet, signal, this, &WhereSection::refresh);
  }
  refresh();
}

QString WhereSection::panelStart(const QString &folder) {
  QString start = QFileInfo(QDir::cleanPath(folder)).path();
  while (!QFileInfo::exists(start) && start.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() >= 1 &&
         start != QLatin1String("/"))
    start = QFileInfo(start).path();
  return start.isEmpty() ? QStringLiteral("/") : start;
}

QCoro::Task<void> WhereSection::choose() {
  if (!sheet_)
    co_return;
  OpenPanelOptions options =
      OpenPanelOptions::folder(QUrl::fromLocalFile(panelStart(sheet_->folder())), QStringLiteral("Choose"));
  options.title = QStringLiteral("Choose a Folder for the Backup");
  const QPointer<BackupSheetModel> sheet = sheet_;
  // Application-modal, not a sheet on the window.
  QCoro::Task<QList<QUrl>> panel = Dialogs::shared().openPanel(std::move(options), nullptr);
  const QList<QUrl> chosen = co_await panel;
  if (!sheet || chosen.isEmpty() || !chosen.front().isLocalFile())
    co_return;
  sheet->setFolder(QDir::cleanPath(chosen.front().toLocalFile()));
  sheet->inspect();
  sheet->rescan();
}

bool WhereSection::pathDimmed() const {
  return sheet_ && sheet_->destination().kind() == BackupRules::Destination::Case::driveMissing;
}

QString WhereSection::caption() const { return caption_->isHidden() ? QString() : caption_->text(); }

bool WhereSection::showsICloud() const { return !iCloud_->isHidden(); }

void WhereSection::refresh() {
  if (!sheet_)
    return;
  const QString &folder = sheet_->folder();
  path_->setPath(folder);
  path_->setInk(pathDimmed() ? std::optional<DynamicColor>(DynamicColor(QColor(Theme::secondaryLabel(this))))
                             : std::nullopt);
  const std::optional<QString> text =
      BackupRules::caption(sheet_->destination(), sheet_->record(), folder, Clock::shared().wallNow());
  caption_->setText(text.value_or(QString()));
  caption_->setVisible(text.has_value());
  iCloud_->setVisible(folder.contains(iCloudPart));
}

} // namespace vantorell
