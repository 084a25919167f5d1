#include "views/settings/PhonesSettings.h"

#include "model/PhoneCenter.h"
#include "model/browser/LocaleDates.h"
#include "model/browser/SpaceTrim.h"
#include "task/Clock.h"
#include "views/design/PlainText.h"
#include "views/design/Theme.h"
#include "views/settings/PhoneSettingsRow.h"
#include "views/settings/SettingsCard.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace vantorell {

PhonesSettings::PhonesSettings(QWidget *parent)
    : QWidget(parent), records_(PhoneRecords::all()), card_(new SettingsCard),
      empty_(plainLabel(QStringLiteral("Phones you connect show up here."))) {
  setFixedHeight(kHeight);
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
  stack->addWidget(card_);
  stack->addStretch(1);
  scroll->setWidget(content);
  // The form's own background shows through.
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  layout->addWidget(scroll, 1);

  makeSecondary(empty_);
  empty_->setParent(this);
  empty_->hide();
  rebuild();
}

QList<PhoneSettingsRow *> PhonesSettings::rows() const { return rows_; }

void PhonesSettings::rebuild() {
  rows_.clear();
  // The empty text is kept for the next time; the rows are made anew (the
  // old ones go once the click that asked for this is over).
  if (empty_->parentWidget() != this) {
    empty_->hide();
    empty_->setParent(this);
  }
  card_->clear();
  if (records_.isEmpty()) {
    card_->addRow(empty_);
    empty_->show();
    return;
  }
  const LocaleDates dates(QStringLiteral("yMMMd"));
  const QDateTime now = Clock::shared().wallNow();
  for (const PhoneRecords::Record &record : records_) {
    const bool inRename = renaming_ && *renaming_ == record.serial;
    auto *row = new PhoneSettingsRow(record, dates, now, inRename, newName_);
    const QString serial = record.serial;
    connect(row, &PhoneSettingsRow::nameEdited, this, [this](const QString &text) { newName_ = text; });
    connect(row, &PhoneSettingsRow::saveClicked, this, [this, serial] { save(serial); });
    connect(row, &PhoneSettingsRow::renameClicked, this, [this, serial] { startRename(serial); });
    connect(row, &PhoneSettingsRow::forgetClicked, this, [this, serial] { forget(serial); });
    Theme::applyControlSize(row, Theme::contentControls);
    card_->addRow(row);
    rows_.append(row);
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
  if (trimSpaces(newName_).isEmpty())
    PhoneRecords::setLocalName(serial, std::nullopt);
  else
    PhoneRecords::setLocalName(serial, newName_);
  PhoneCenter::shared().phoneNamesChanged();
  renaming_.reset();
  records_ = PhoneRecords::all();
  rebuild();
}

void PhonesSettings::forget(const QString &serial) {
  PhoneRecords::forget(serial);
  PhoneCenter::shared().phoneNamesChanged();
  records_ = PhoneRecords::all();
  rebuild();
}

void PhonesSettings::startRename(const QString &serial) {
  for (const PhoneRecords::Record &record : records_) {
    if (record.serial != serial)
      continue;
    renaming_ = serial;
    newName_ = PhoneSettingsRow::displayName(record);
    rebuild();
    return;
  }
}

} // namespace vantorell
