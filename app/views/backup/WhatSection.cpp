#include "views/backup/WhatSection.h"

#include "model/backup/BackupRules.h"
#include "views/backup/BackupDivider.h"
#include "model/backup/BackupSheetModel.h"
#include "views/backup/ChecklistRow.h"
#include "views/browser/BusySpinner.h"
#include "views/design/PaletteFollower.h"
#include "views/design/ElidedLabel.h"
#include "model/text/Formatting.h"
#include "views/design/KeyNotation.h"
#include "views/design/SymbolView.h"
#include "views/design/Theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorell {

namespace {

QLabel *whatSecondaryLabel(const QString &text, TextStyle style, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(Theme::font(style));
  keepColors(label, [label] { return OwnColors{{QPalette::WindowText, Theme::secondaryLabel(label)}}; });
  return label;
}

} // namespace

WhatSection::WhatSection(BackupSheetModel *sheet, QWidget *parent)
    : FormSection(QStringLiteral("What"), QStringLiteral("checklist"), std::nullopt, parent), sheet_(sheet),
      foldersButton_(new QPushButton(this)), rowsBox_(new QWidget(this)), rowsLayout_(new QVBoxLayout(rowsBox_)),
      reading_(new QWidget(this)), tickAll_(new QShortcut(KeyNotation::sequence(QStringLiteral("⌘A")), this)),
      untickAll_(new QShortcut(KeyNotation::sequence(QStringLiteral("⇧⌘A")), this)) {
  setFocusPolicy(Qt::ClickFocus);
  foldersButton_->setAutoDefault(false);
  connect(foldersButton_, &QPushButton::clicked, this, [this] {
    if (sheet_)
      sheet_->setShowFolders(!sheet_->showFolders());
  });
  setAccessory(foldersButton_);

  auto *content = new QWidget(this);
  auto *stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(0);
  stack->addWidget(rowsBox_);

  reading_->setMinimumHeight(44);
  auto *readingRow = new QHBoxLayout(reading_);
  readingRow->setContentsMargins(0, 0, 0, 0);
  readingRow->setSpacing(6);
  readingRow->addStretch(1);
  readingRow->addWidget(new BusySpinner(ControlSize::small, reading_), 0, Qt::AlignVCenter);
  readingRow->addWidget(whatSecondaryLabel(QStringLiteral("Reading the phone…"), TextStyle::body, reading_), 0,
                        Qt::AlignVCenter);
  readingRow->addStretch(1);
  stack->addWidget(reading_);

  stack->addSpacing(8);
  stack->addWidget(new BackupDivider(content));
  stack->addSpacing(8);

  auto *note = new QWidget(content);
  auto *noteRow = new QHBoxLayout(note);
  noteRow->setContentsMargins(0, 0, 0, 0);
  noteRow->setSpacing(6);
  const qreal glyph = QFontMetricsF(Theme::font(TextStyle::caption)).height();
  noteRow->addWidget(new SymbolView(QStringLiteral("info.circle"), glyph,
                                    DynamicColor(QColor(Theme::secondaryLabel(this))), note),
                     0, Qt::AlignTop);
  auto *noteText = new ElidedLabel(QStringLiteral("Contacts and messages aren't files, so they aren't included. App "
                                                  "data, caches and trash are left out."),
                                   0, note);
  noteText->setFont(Theme::font(TextStyle::caption));
  noteText->setInk(DynamicColor(QColor(Theme::secondaryLabel(this))));
  noteRow->addWidget(noteText, 1);
  stack->addWidget(note);
  setContent(content);

  // The shortcuts act while the dialog that holds the section is active.
  for (QShortcut *shortcut : {tickAll_, untickAll_})
    shortcut->setContext(Qt::WindowShortcut);
  connect(tickAll_, &QShortcut::activated, this, &WhatSection::tickAll);
  connect(untickAll_, &QShortcut::activated, this, [this] {
    if (sheet_)
      sheet_->setAll(false);
  });

  if (sheet) {
    for (auto signal : {&BackupSheetModel::listedChanged, &BackupSheetModel::scanChanged,
                        &BackupSheetModel::untickedChanged, &BackupSheetModel::showFoldersChanged,
                        &BackupSheetModel::phoneChanged})
      connect(sheet, signal, this, &WhatSection::refresh);
  }
  refresh();
}

BackupGroup WhatSection::groupOf(const BackupFolder &folder) {
  return folder.top == QLatin1String("/") ? BackupGroup(BackupGroup::other) : BackupGroup::of(folder.top);
}

std::vector<BackupGroup> WhatSection::shownGroups(const std::vector<BackupFolder> &folders) {
  std::vector<BackupGroup> shown;
  for (const BackupGroup::Value group : BackupGroup::allCases)
    if (std::any_of(folders.begin(), folders.end(), [&](const BackupFolder &row) { return groupOf(row) == group; }))
      shown.push_back(group);
  return shown;
}

QString WhatSection::groupTitle(BackupGroup group) {
  switch (group) {
  case BackupGroup::photos: return QStringLiteral("Photos and videos");
  case BackupGroup::chats: return QStringLiteral("Chat apps' photos and files");
  case BackupGroup::documents: return QStringLiteral("Documents and downloads");
  case BackupGroup::music: return QStringLiteral("Music and recordings");
  case BackupGroup::other: return QStringLiteral("Everything else");
  }
  return QString();
}

QStringList WhatSection::rowIds(const std::vector<BackupGroup> &groups,
                                const std::vector<BackupFolder> &folders) const {
  const bool showFolders = sheet_ && sheet_->showFolders();
  QStringList ids;
  for (const BackupGroup group : groups) {
    ids << groupPrefix + group.rawValue();
    if (!showFolders)
      continue;
    for (const BackupFolder &folder : folders)
      if (groupOf(folder) == group)
        ids << folder.id();
  }
  return ids;
}

bool WhatSection::key(int key, const QStringList &rows) {
  if (rows.isEmpty() || !sheet_)
    return false;
  std::optional<qsizetype> at;
  if (focus_) {
    const qsizetype found = rows.indexOf(*focus_);
    if (found >= 0)
      at = found;
  }
  switch (key) {
  case Qt::Key_Down:
    setFocusValue(at ? rows[std::min(*at + 1, rows.size() - 1)] : rows.front());
    return true;
  case Qt::Key_Up:
    setFocusValue(at ? rows[std::max<qsizetype>(*at - 1, 0)] : rows.front());
    return true;
  case Qt::Key_Right:
    sheet_->setShowFolders(true);
    return true;
  case Qt::Key_Left:
    sheet_->setShowFolders(false);
    return true;
  case Qt::Key_Space: {
    if (!focus_)
      return false;
    if (focus_->startsWith(groupPrefix)) {
      if (const auto group = BackupGroup::fromRawValue(focus_->mid(groupPrefix.size()))) {
        sheet_->toggle(*group);
        return true;
      }
    }
    const std::vector<BackupFolder> folders = sheet_->folders();
    const auto match = std::find_if(folders.begin(), folders.end(),
                                    [&](const BackupFolder &folder) { return folder.id() == *focus_; });
    if (match != folders.end())
      sheet_->toggle(*match);
    return true;
  }
  default: return false;
  }
}

void WhatSection::setFocusValue(const std::optional<QString> &focus) {
  focus_ = focus;
  markFocused();
  if (ChecklistRow *shown = focus ? row(*focus) : nullptr; shown && !shown->hasFocus())
    shown->setFocus(Qt::OtherFocusReason);
}

QList<ChecklistRow *> WhatSection::rows() const { return rows_; }

ChecklistRow *WhatSection::row(const QString &id) const {
  for (ChecklistRow *shown : rows_)
    if (shown->id() == id)
      return shown;
  return nullptr;
}

bool WhatSection::showsReading() const { return !reading_->isHidden(); }

bool WhatSection::handles(int key) {
  return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right ||
         key == Qt::Key_Space;
}

bool WhatSection::keyEvent(QKeyEvent *event) {
  if (!sheet_ || !handles(event->key()) || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
    return false;
  const std::vector<BackupFolder> folders = sheet_->folders();
  return key(event->key(), rowIds(shownGroups(folders), folders));
}

bool WhatSection::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress && keyEvent(static_cast<QKeyEvent *>(event))) {
    event->accept();
    return true;
  }
  // A Space the handler took must not click the row when it is let go.
  if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space && focus_) {
    event->accept();
    return true;
  }
  return FormSection::eventFilter(watched, event);
}

void WhatSection::keyPressEvent(QKeyEvent *event) {
  if (keyEvent(event)) {
    event->accept();
    return;
  }
  FormSection::keyPressEvent(event);
}

void WhatSection::tickAll() {
  if (!sheet_)
    return;
  // Observers hear of it even when every folder was ticked already.
  if (sheet_->unticked().isEmpty())
    Q_EMIT sheet_->untickedChanged();
  else
    sheet_->setUnticked({});
}

void WhatSection::markFocused() {
  for (ChecklistRow *shown : rows_)
    shown->setFocused(focus_ && shown->id() == *focus_);
}

void WhatSection::refresh() {
  if (!sheet_)
    return;
  const bool showFolders = sheet_->showFolders();
  foldersButton_->setText(showFolders ? QStringLiteral("Hide Folders") : QStringLiteral("Choose Folders"));

  const std::vector<BackupFolder> folders = sheet_->folders();
  const std::vector<BackupGroup> groups = shownGroups(folders);
  const QSet<QString> &unticked = sheet_->unticked();
  const BackupSheetModel::Scan &scan = sheet_->scan();
  const bool done = scan.is(BackupSheetModel::Scan::Kind::done);
  const bool counting = scan.is(BackupSheetModel::Scan::Kind::counting);

  std::vector<ChecklistRow::Fields> wanted;
  for (const BackupGroup group : groups) {
    std::vector<BackupFolder> members;
    for (const BackupFolder &folder : folders)
      if (groupOf(folder) == group)
        members.push_back(folder);
    ChecklistRow::Fields fields;
    fields.id = groupPrefix + group.rawValue();
    fields.title = groupTitle(group);
    fields.state = BackupRules::state(members, unticked);
    if (done) {
      std::int64_t bytes = 0;
      for (const BackupFolder &folder : members)
        bytes += folder.bytes;
      fields.size = bytes;
    }
    fields.counting = counting && group == groups.front();
    fields.action = [sheet = sheet_, group] {
      if (sheet)
        sheet->toggle(group);
    };
    wanted.push_back(std::move(fields));
    if (!showFolders)
      continue;
    for (const BackupFolder &folder : members) {
      ChecklistRow::Fields row;
      row.id = folder.id();
      row.title = sheet_->title(folder);
      row.state = unticked.contains(folder.id()) ? CheckState::off : CheckState::on;
      if (folder.counted) {
        row.detail = countPhrase(folder.files, QStringLiteral("file"));
        row.size = folder.bytes;
      }
      row.indent = 24;
      row.action = [sheet = sheet_, folder] {
        if (sheet)
          sheet->toggle(folder);
      };
      wanted.push_back(std::move(row));
    }
  }

  // Rows are kept by id, so the focused row keeps the keyboard focus.
  syncing_ = true;
  QList<ChecklistRow *> kept;
  for (ChecklistRow::Fields &fields : wanted) {
    ChecklistRow *shown = row(fields.id);
    if (shown) {
      rows_.removeOne(shown);
      shown->setFields(std::move(fields));
    } else {
      shown = new ChecklistRow(std::move(fields), rowsBox_);
      shown->installEventFilter(this);
      connect(shown, &ChecklistRow::focusTaken, this, [this](const QString &id) {
        if (syncing_)
          return;
        focus_ = id;
        markFocused();
      });
    }
    kept << shown;
  }
  for (ChecklistRow *gone : std::as_const(rows_)) {
    // A row that goes takes no focus value with it; the section keeps the
    // keys.
    if (gone->hasFocus())
      setFocus(Qt::OtherFocusReason);
    gone->hide();
    gone->deleteLater();
  }
  rows_ = kept;
  for (int index = 0; index < rows_.size(); ++index) {
    rowsLayout_->removeWidget(rows_[index]);
    rowsLayout_->insertWidget(index, rows_[index]);
    rows_[index]->show();
    if (index > 0)
      QWidget::setTabOrder(rows_[index - 1], rows_[index]);
  }
  syncing_ = false;
  reading_->setVisible(groups.empty());
  markFocused();
}

} // namespace vantorell
