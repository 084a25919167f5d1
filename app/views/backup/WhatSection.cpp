/*
 * Shows the phone's folders as rows to tick, gathered in groups, and turns clicks and keys into
 * changes of the sheet model. The folders and ticks live in the model, whose signals lead to
 * refresh; the section itself keeps only the rows and m_focus, the id of the row the keys act on.
 * refresh works out the rows wanted and matches them by id with those present. Keys come through
 * eventFilter from a focused row or through keyPressEvent from the section, and both paths meet in
 * keyEvent and key.
 */
#include "views/backup/WhatSection.h"

#include "model/backup/BackupSheetModel.h"
#include "model/backuprules/BackupRules.h"
#include "model/text/Formatting.h"
#include "views/backup/BackupDivider.h"
#include "views/backup/ChecklistRow.h"
#include "views/design/BusySpinner.h"
#include "views/design/ElidedLabel.h"
#include "views/design/KeyNotation.h"
#include "views/design/PaletteFollower.h"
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
    : FormSection(QStringLiteral("What"), QStringLiteral("checklist"), std::nullopt, parent), m_sheet(sheet),
      m_foldersButton(new QPushButton(this)), m_rowsBox(new QWidget(this)), m_rowsLayout(new QVBoxLayout(m_rowsBox)),
      m_reading(new QWidget(this)), m_tickAll(new QShortcut(KeyNotation::sequence(QStringLiteral("⌘A")), this)),
      m_untickAll(new QShortcut(KeyNotation::sequence(QStringLiteral("⇧⌘A")), this)) {
  // A click can give the section itself the keyboard, so that keyPressEvent gets the arrows
  // without a focused row, while Tab passes it by.
  setFocusPolicy(Qt::ClickFocus);
  m_foldersButton->setAutoDefault(false);
  connect(m_foldersButton, &QPushButton::clicked, this, [this] {
    if (m_sheet)
      m_sheet->setShowFolders(!m_sheet->showFolders());
  });
  setAccessory(m_foldersButton);

  auto *content = new QWidget(this);
  auto *stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  m_rowsLayout->setContentsMargins(0, 0, 0, 0);
  m_rowsLayout->setSpacing(0);
  stack->addWidget(m_rowsBox);

  m_reading->setMinimumHeight(44);
  auto *readingRow = new QHBoxLayout(m_reading);
  readingRow->setContentsMargins(0, 0, 0, 0);
  readingRow->setSpacing(6);
  readingRow->addStretch(1);
  readingRow->addWidget(new BusySpinner(ControlSize::small, m_reading), 0, Qt::AlignVCenter);
  readingRow->addWidget(whatSecondaryLabel(QStringLiteral("Reading the phone…"), TextStyle::body, m_reading), 0,
                        Qt::AlignVCenter);
  readingRow->addStretch(1);
  // Sits below the box of rows in the same stack; refresh shows it only while there are no groups.
  stack->addWidget(m_reading);

  stack->addSpacing(8);
  stack->addWidget(new BackupDivider(content));
  stack->addSpacing(8);

  auto *note = new QWidget(content);
  auto *noteRow = new QHBoxLayout(note);
  noteRow->setContentsMargins(0, 0, 0, 0);
  noteRow->setSpacing(6);
  const qreal glyph = QFontMetricsF(Theme::font(TextStyle::caption)).height();
  noteRow->addWidget(
      new SymbolView(QStringLiteral("info.circle"), glyph, DynamicColor(QColor(Theme::secondaryLabel(this))), note), 0,
      Qt::AlignTop);
  auto *noteText = new ElidedLabel(QStringLiteral("Contacts and messages aren't files, so they aren't included. App "
                                                  "data, caches, trash and empty folders are left out."),
                                   0, note);
  noteText->setFont(Theme::font(TextStyle::caption));
  noteText->setInk(DynamicColor(QColor(Theme::secondaryLabel(this))));
  noteRow->addWidget(noteText, 1);
  stack->addWidget(note);
  setContent(content);

  // The shortcuts act while the dialog that holds the section is active.
  for (QShortcut *shortcut : {m_tickAll, m_untickAll})
    shortcut->setContext(Qt::WindowShortcut);
  connect(m_tickAll, &QShortcut::activated, this, &WhatSection::tickAll);
  connect(m_untickAll, &QShortcut::activated, this, [this] {
    if (m_sheet)
      m_sheet->setAll(false);
  });

  if (sheet) {
    for (auto signal :
         {&BackupSheetModel::listedChanged, &BackupSheetModel::scanChanged, &BackupSheetModel::untickedChanged,
          &BackupSheetModel::showFoldersChanged, &BackupSheetModel::phoneChanged})
      connect(sheet, signal, this, &WhatSection::refresh);
  }
  refresh();
}

BackupGroup WhatSection::groupOf(const BackupFolder &folder) {
  // The top “/” goes straight to the last group instead of being looked up by name.
  return folder.top == QLatin1String("/") ? BackupGroup(BackupGroup::other) : BackupGroup::of(folder.top);
}

// The order is that of BackupGroup::allCases, not that of the folders, and a group without a
// folder is left out. No folders give an empty list, on which refresh shows the reading row.
std::vector<BackupGroup> WhatSection::shownGroups(const std::vector<BackupFolder> &folders) {
  std::vector<BackupGroup> shown;
  for (const BackupGroup::Value group : BackupGroup::allCases)
    if (std::any_of(folders.begin(), folders.end(), [&](const BackupFolder &row) { return groupOf(row) == group; }))
      shown.push_back(group);
  return shown;
}

QString WhatSection::groupTitle(BackupGroup group) {
  // There is no default case, so a compiler that checks switches can point at a group added
  // without a title.
  switch (group) {
  case BackupGroup::photos: return QStringLiteral("Photos and videos");
  case BackupGroup::chats: return QStringLiteral("Chat apps' photos and files");
  case BackupGroup::documents: return QStringLiteral("Documents and downloads");
  case BackupGroup::music: return QStringLiteral("Music and recordings");
  case BackupGroup::other: return QStringLiteral("Everything else");
  }
  return QString();
}

// The ids in the order the rows stand: each group, followed by its own folders if those are shown.
// refresh builds its rows by the same rule, and the two have to agree, since the arrow keys step
// through this list.
QStringList WhatSection::rowIds(const std::vector<BackupGroup> &groups,
                                const std::vector<BackupFolder> &folders) const {
  const bool showFolders = m_sheet && m_sheet->showFolders();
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

// Returns whether the key was used. The place is looked up by id, so if m_focus names a row that
// isn't listed, such as a folder since hidden, Up and Down start again at the first row.
bool WhatSection::key(int key, const QStringList &rows) {
  if (rows.isEmpty() || !m_sheet)
    return false;
  std::optional<qsizetype> at;
  if (m_focus) {
    const qsizetype found = rows.indexOf(*m_focus);
    if (found >= 0)
      at = found;
  }
  switch (key) {
  // The ends hold instead of wrapping: with 5 rows, Down at index 4 gives min(5, 4) = 4, and Up at
  // index 0 gives max(-1, 0) = 0.
  case Qt::Key_Down: setFocusValue(at ? rows[std::min(*at + 1, rows.size() - 1)] : rows.front()); return true;
  case Qt::Key_Up: setFocusValue(at ? rows[std::max<qsizetype>(*at - 1, 0)] : rows.front()); return true;
  case Qt::Key_Right: m_sheet->setShowFolders(true); return true;
  case Qt::Key_Left: m_sheet->setShowFolders(false); return true;
  case Qt::Key_Space: {
    // With no row chosen, Space is left to whichever widget has the keyboard.
    if (!m_focus)
      return false;
    // Group and folder rows share one set of ids, told apart by the prefix; what follows it is the
    // group's raw value. If that names no group, the id is tried as a folder's.
    if (m_focus->startsWith(groupPrefix)) {
      if (const auto group = BackupGroup::fromRawValue(m_focus->mid(groupPrefix.size()))) {
        m_sheet->toggle(*group);
        return true;
      }
    }
    const std::vector<BackupFolder> folders = m_sheet->folders();
    const auto match = std::find_if(folders.begin(), folders.end(),
                                    [&](const BackupFolder &folder) { return folder.id() == *m_focus; });
    if (match != folders.end())
      m_sheet->toggle(*match);
    // Space counts as used even if no folder matched, so the focused row doesn't act on it as
    // well.
    return true;
  }
  default: return false;
  }
}

// The value and the marks are set before the keyboard focus moves, so a focusTaken from the row
// only stores the same id again. If no row has the id, just the value changes.
void WhatSection::setFocusValue(const std::optional<QString> &focus) {
  m_focus = focus;
  markFocused();
  if (ChecklistRow *shown = focus ? row(*focus) : nullptr; shown && !shown->hasFocus())
    shown->setFocus(Qt::OtherFocusReason);
}

QList<ChecklistRow *> WhatSection::rows() const { return m_rows; }

ChecklistRow *WhatSection::row(const QString &id) const {
  for (ChecklistRow *shown : m_rows)
    if (shown->id() == id)
      return shown;
  return nullptr;
}

// Tells what refresh set, whether or not the window is on screen yet.
bool WhatSection::showsReading() const { return !m_reading->isHidden(); }

bool WhatSection::handles(int key) {
  return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right ||
         key == Qt::Key_Space;
}

bool WhatSection::keyEvent(QKeyEvent *event) {
  // The keypad modifier is ignored because arrow keys can carry it, as they do on macOS. With
  // another modifier, such as Shift with Down, the key is passed on. Testing first also spares
  // building the list of ids for keys that aren't handled here.
  if (!m_sheet || !handles(event->key()) || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
    return false;
  const std::vector<BackupFolder> folders = m_sheet->folders();
  return key(event->key(), rowIds(shownGroups(folders), folders));
}

bool WhatSection::eventFilter(QObject *watched, QEvent *event) {
  // refresh installs this filter on the rows, so a key gets here before the row's own handling,
  // and returning true keeps it from the row.
  if (event->type() == QEvent::KeyPress && keyEvent(static_cast<QKeyEvent *>(event))) {
    event->accept();
    return true;
  }
  // A Space the handler took must not click the row when it is let go.
  if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space && m_focus) {
    event->accept();
    return true;
  }
  return FormSection::eventFilter(watched, event);
}

void WhatSection::keyPressEvent(QKeyEvent *event) {
  // The path for keys while the section itself has the keyboard, for instance after refresh took
  // the focus from a row that went.
  if (keyEvent(event)) {
    event->accept();
    return;
  }
  FormSection::keyPressEvent(event);
}

void WhatSection::tickAll() {
  // The model keeps the ids that are unticked, so an empty set means that everything is ticked.
  if (!m_sheet)
    return;
  // Observers hear of it even when every folder was ticked already.
  if (m_sheet->unticked().isEmpty())
    Q_EMIT m_sheet->untickedChanged();
  else
    m_sheet->setUnticked({});
}

void WhatSection::markFocused() {
  // The mark follows m_focus and not the keyboard, so without a value no row is marked.
  for (ChecklistRow *shown : m_rows)
    shown->setFocused(m_focus && shown->id() == *m_focus);
}

// Works in three steps: it describes the rows wanted from the model's present state, matches them
// with the existing rows by id, then puts them in order. With no sheet left, the rows stay as they
// are.
void WhatSection::refresh() {
  if (!m_sheet)
    return;
  const bool showFolders = m_sheet->showFolders();
  m_foldersButton->setText(showFolders ? QStringLiteral("Hide Folders") : QStringLiteral("Choose Folders"));

  const std::vector<BackupFolder> folders = m_sheet->folders();
  const std::vector<BackupGroup> groups = shownGroups(folders);
  const QSet<QString> &unticked = m_sheet->unticked();
  const BackupSheetModel::Scan &scan = m_sheet->scan();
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
      // The group's size counts its unticked folders too.
      const BackupRules::Totals sum = BackupRules::totals(members, {});
      fields.size = BackupRules::sizeText(sum.bytes, sum.files, sum.unknownSizes);
    }
    // While counting, only the first group's row shows it. front() is valid because this loop only
    // runs with at least one group.
    fields.counting = counting && group == groups.front();
    // The action holds a guarded pointer and a copy of the group, as it runs long after this call
    // and perhaps after the model is gone.
    fields.action = [sheet = m_sheet, group] {
      if (sheet)
        sheet->toggle(group);
    };
    wanted.push_back(std::move(fields));
    if (!showFolders)
      continue;
    for (const BackupFolder &folder : members) {
      ChecklistRow::Fields row;
      row.id = folder.id();
      row.title = m_sheet->title(folder);
      row.state = unticked.contains(folder.id()) ? CheckState::off : CheckState::on;
      // A folder shows its numbers as soon as it is counted itself, while a group's size waits for
      // the whole scan to be done.
      if (folder.counted) {
        row.detail = countPhrase(folder.files, QStringLiteral("file"));
        row.size = BackupRules::sizeText(folder.bytes, folder.files, folder.unknownSizes);
      }
      row.indent = 24;
      row.action = [sheet = m_sheet, folder] {
        if (sheet)
          sheet->toggle(folder);
      };
      wanted.push_back(std::move(row));
    }
  }

  // Rows are kept by id, so the focused row keeps the keyboard focus.
  m_syncing = true;
  QList<ChecklistRow *> kept;
  for (ChecklistRow::Fields &fields : wanted) {
    // Matched rows are taken out of m_rows, so what is left after the loop is no longer wanted.
    // With rows A, B, C and A, C, D wanted, A and C are kept, D is made and B remains to be
    // removed.
    ChecklistRow *shown = row(fields.id);
    if (shown) {
      m_rows.removeOne(shown);
      shown->setFields(std::move(fields));
    } else {
      shown = new ChecklistRow(std::move(fields), m_rowsBox);
      // Done only when a row is made, as a kept row already has its filter and connection; a
      // second connection would run the handler twice.
      shown->installEventFilter(this);
      connect(shown, &ChecklistRow::focusTaken, this, [this](const QString &id) {
        // Focus that moves because refresh adds, hides or reorders rows isn't a choice of row, so
        // it must not overwrite m_focus.
        if (m_syncing)
          return;
        m_focus = id;
        markFocused();
      });
    }
    kept << shown;
  }
  for (ChecklistRow *gone : std::as_const(m_rows)) {
    // A row that goes takes no focus value with it; the section keeps the
    // keys.
    if (gone->hasFocus())
      setFocus(Qt::OtherFocusReason);
    // Deletion waits for the event loop, since refresh may run inside a row's own action. Until
    // then the row is hidden and takes no space in the layout.
    gone->hide();
    gone->deleteLater();
  }
  m_rows = kept;
  for (int index = 0; index < m_rows.size(); ++index) {
    // Taking each row out and putting it back at its index makes the layout follow the wanted
    // order, with new rows in between and rows awaiting deletion pushed behind. The tab order is
    // chained pair by pair to match.
    m_rowsLayout->removeWidget(m_rows[index]);
    m_rowsLayout->insertWidget(index, m_rows[index]);
    m_rows[index]->show();
    if (index > 0)
      QWidget::setTabOrder(m_rows[index - 1], m_rows[index]);
  }
  m_syncing = false;
  m_reading->setVisible(groups.empty());
  // New rows start without the mark, and m_focus may name one of them: a folder row that was
  // hidden and is shown again gets its mark back here.
  markFocused();
}

} // namespace vantorell
