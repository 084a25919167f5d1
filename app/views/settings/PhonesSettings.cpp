#include "views/settings/PhonesSettings.h"

#include "model/Dialogs.h"
#include "model/backup/BackupCenter.h"
#include "model/browser/SpaceTrim.h"
#include "model/phone/PhoneCenter.h"
#include "model/text/Formatting.h"
#include "model/text/LocaleDates.h"
#include "task/Clock.h"
#include "task/Task.h"
#include "views/design/PlainText.h"
#include "views/design/SpokenNotice.h"
#include "views/design/Theme.h"
#include "views/settings/PhoneSettingsRow.h"
#include "views/settings/SettingsCard.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorell {

PhonesSettings::PhonesSettings(QWidget *parent)
    : QWidget(parent), m_records(PhoneRecords::all()), m_card(new SettingsCard),
      m_empty(plainLabel(QStringLiteral("Phones you connect show up here."))), m_news(new SpokenNotice(this)) {
  // At least this tall; taller where a bigger font needs it.
  setMinimumHeight(kHeight);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  layout->setSpacing(6);
  layout->addWidget(plainLabel(QStringLiteral("Remembered devices"), TextStyle::headline));

  auto *scroll = new QScrollArea;
  scroll->setAccessibleName(QStringLiteral("Remembered devices"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *content = new QWidget;
  auto *stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->addWidget(m_card);
  stack->addStretch(1);
  scroll->setWidget(content);
  // The form's own background shows through.
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  layout->addWidget(scroll, 1);

  makeSecondary(m_empty);
  m_empty->setParent(this);
  m_empty->hide();
  rebuild();
  // A backup record saved meanwhile (a backup that finished) shows at once.
  connect(&BackupCenter::shared(), &BackupCenter::revisionChanged, this, &PhonesSettings::rebuild,
          Qt::QueuedConnection);
}

QList<PhoneSettingsRow *> PhonesSettings::rows() const { return m_rows; }

void PhonesSettings::rebuild() {
  m_rows.clear();
  // The empty text is kept for the next time; the rows are made anew (the
  // old ones go once the click that asked for this is over).
  if (m_empty->parentWidget() != this) {
    m_empty->hide();
    m_empty->setParent(this);
  }
  m_card->clear();
  if (m_records.isEmpty()) {
    m_card->addRow(m_empty);
    m_empty->show();
    return;
  }
  // The date goes into the row's English line, with its digits.
  const LocaleDates dates(QStringLiteral("yMMMd"), sentenceLocale());
  const QDateTime now = Clock::shared().wallNow();
  for (const PhoneRecords::Record &record : m_records) {
    const bool inRename = m_renaming && *m_renaming == record.serial;
    auto *row = new PhoneSettingsRow(record, dates, now, inRename, m_newName);
    const QString serial = record.serial;
    connect(row, &PhoneSettingsRow::nameEdited, this, [this](const QString &text) { m_newName = text; });
    connect(row, &PhoneSettingsRow::saveClicked, this, [this, serial] { save(serial); });
    connect(row, &PhoneSettingsRow::renameClicked, this, [this, serial] { startRename(serial); });
    connect(row, &PhoneSettingsRow::forgetClicked, this,
            [this, serial] { startDetached(askToForget(serial), "forget a phone"); });
    Theme::applyControlSize(row, Theme::contentControls);
    m_card->addRow(row);
    m_rows.append(row);
    if (inRename) {
      const QPointer<QLineEdit> field = row->nameField();
      QTimer::singleShot(0, field, [field] {
        if (field)
          field->setFocus();
      });
    }
  }
}

void PhonesSettings::save(const QString &serial) {
  if (trimSpaces(m_newName).isEmpty())
    PhoneRecords::setLocalName(serial, std::nullopt);
  else
    PhoneRecords::setLocalName(serial, m_newName);
  PhoneCenter::shared().phoneNamesChanged();
  m_renaming.reset();
  m_records = PhoneRecords::all();
  rebuild();
  // The keyboard stays on the phone just renamed, read by its new name.
  for (PhoneSettingsRow *row : std::as_const(m_rows))
    if (row->serial() == serial && row->renameButton())
      row->renameButton()->setFocus(Qt::OtherFocusReason);
}

void PhonesSettings::forget(const QString &serial) {
  int place = 0;
  while (place < m_rows.size() && m_rows[place]->serial() != serial)
    ++place;
  PhoneRecords::forget(serial);
  PhoneCenter::shared().phoneNamesChanged();
  m_records = PhoneRecords::all();
  rebuild();
  // The keyboard goes to the phone that took the forgotten one's place
  // (else the one above it), else to the pane's list.
  if (m_rows.isEmpty()) {
    if (auto *list = findChild<QScrollArea *>())
      list->setFocus(Qt::OtherFocusReason);
    return;
  }
  PhoneSettingsRow *next = m_rows[std::min<qsizetype>(place, m_rows.size() - 1)];
  if (next->renameButton())
    next->renameButton()->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<void> PhonesSettings::askToForget(QString serial) {
  const auto record = std::find_if(m_records.cbegin(), m_records.cend(),
                                   [&serial](const PhoneRecords::Record &r) { return r.serial == serial; });
  if (record == m_records.cend())
    co_return;
  const QString name = PhoneSettingsRow::displayName(*record);
  // The phone's import history goes with it: asked first, in the words of
  // the button's help.
  Alert alert;
  alert.style = Alert::Style::warning;
  alert.message = QStringLiteral("Forget ") + name + QStringLiteral(" and its import history?");
  alert.informativeText = QStringLiteral("Everything counts as new again. A backup folder stays where it is.");
  alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Forget")};
  const QPointer<PhonesSettings> self(this);
  QCoro::Task<AlertAnswer> asked = Dialogs::shared().alert(alert, window());
  const AlertAnswer answer = co_await asked;
  if (!self || answer.button != 1)
    co_return;
  self->forget(serial);
  // The focus lands on the next phone, which says nothing of the one gone.
  self->m_news->sayWhenHeard(QStringLiteral("Forgot ") + name +
                             QStringLiteral(" and its import history. Everything counts as new again."));
}

void PhonesSettings::startRename(const QString &serial) {
  for (const PhoneRecords::Record &record : m_records) {
    if (record.serial != serial)
      continue;
    m_renaming = serial;
    m_newName = PhoneSettingsRow::displayName(record);
    rebuild();
    return;
  }
}

} // namespace vantorell
