/*
 * Builds a one-row notice from a phone, a day count and a callback, and washes its background in
 * amber when painted. The sentence is made once in the constructor through the static text(), so a
 * changed name or count needs a new bar. Back Up runs the callback; the close button goes through
 * snooze(), which only records the delay with the backup center and leaves taking the bar away to
 * its owner.
 */
#include "views/backup/BackupReminderBar.h"

#include "model/backup/BackupCenter.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneKey.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"
#include "views/design/AccessibleElement.h"
#include "views/design/ElidedLabel.h"
#include "views/design/IconButton.h"
#include "views/design/PlainText.h"
#include "views/design/SymbolView.h"
#include "views/design/Theme.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPushButton>

namespace vantorell {

namespace {

DynamicColor reminderBarAmber() { return Theme::dynamic(QColor(0xD9, 0x9A, 0x00), QColor(0xF2, 0xB9, 0x26)); }

} // namespace

BackupReminderBar::BackupReminderBar(std::shared_ptr<ConnectedPhone> phone, qint64 days, std::function<void()> backUp,
                                     QWidget *parent)
    : QWidget(parent), m_phone(std::move(phone)), m_days(days), m_action(std::move(backUp)) {
  // A notice, read by its sentence, its buttons on their own.
  AccessibleElement::setRole(this, QAccessible::AlertMessage, true);
  setObjectName(QStringLiteral("backupReminder"));
  auto *row = new QHBoxLayout(this);
  // The bottom margin of 1 keeps the row clear of the hairline that paintEvent draws along the
  // lowest pixel row.
  row->setContentsMargins(12, 0, 12, 1);
  row->setSpacing(8);
  auto *symbol = new SymbolView(QStringLiteral("clock.arrow.circlepath"), 16, reminderBarAmber(), this);
  row->addWidget(symbol, 0, Qt::AlignVCenter);
  m_text = new ElidedLabel(text(m_phone ? m_phone->name() : QStringLiteral("your phone"), m_days), 2, this);
  m_text->setFont(Theme::font(TextStyle::callout));
  setPlainAccessibleName(this, m_text->text());
  m_text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  row->addWidget(m_text, 0, Qt::AlignVCenter);
  row->addStretch(1);
  m_backUp = new QPushButton(QStringLiteral("Back Up"), this);
  m_backUp->setAutoDefault(false);
  row->addWidget(m_backUp, 0, Qt::AlignVCenter);
  m_notNow = new IconButton(QStringLiteral("xmark"), QStringLiteral("Not now"), 24, this);
  row->addWidget(m_notNow, 0, Qt::AlignVCenter);
  setMinimumHeight(44);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  connect(m_backUp, &QPushButton::clicked, this, [this] {
    if (m_action)
      m_action();
  });
  connect(m_notNow, &IconButton::clicked, this, [this] { snooze(); });
}

// Only a count of 1 takes the singular: 1 gives "1 day ago.", while 0 and 31 give "0 days ago."
// and "31 days ago.".
QString BackupReminderBar::text(const QString &phoneName, qint64 days) {
  return QStringLiteral("Last backup of ") + ShownText::name(phoneName) + QStringLiteral(" was ") +
         sentenceLocale().toString(days) + (days == 1 ? QStringLiteral(" day") : QStringLiteral(" days")) +
         QStringLiteral(" ago.");
}

// Without a phone there is no key to store the delay under, so nothing happens.
void BackupReminderBar::snooze() {
  if (m_phone)
    BackupCenter::snooze(storeKey(*m_phone), kSnoozeDays);
}

void BackupReminderBar::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  QColor wash = reminderBarAmber().resolve(this);
  // At an alpha of 0.1 the window's background shows through, so the text stays readable on the
  // amber.
  wash.setAlphaF(0.1f);
  painter.fillRect(rect(), wash);
  painter.fillRect(QRect(0, height() - 1, width(), 1), Theme::hairline().resolve(this));
}

} // namespace vantorell
