#include "views/settings/SettingsCard.h"

#include "views/design/ChoiceBox.h"
#include "views/design/PlainText.h"
#include "views/design/RaisedSurface.h"
#include "views/design/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vantorell {

namespace {
constexpr int kSettingsCardInset = 12;
constexpr qreal kSettingsCardRadius = 8;
} // namespace

SettingsCard::SettingsCard(QWidget *parent) : QWidget(parent), m_rows(new QVBoxLayout(this)) {
  m_rows->setContentsMargins(0, 0, 0, 0);
  m_rows->setSpacing(0);
}

QWidget *SettingsCard::wrap(QWidget *content) {
  auto *row = new QWidget(this);
  auto *line = new QHBoxLayout(row);
  line->setContentsMargins(kSettingsCardInset, 8, kSettingsCardInset, 8);
  line->addWidget(content);
  m_rows->addWidget(row);
  update();
  return row;
}

QWidget *SettingsCard::addRow(const QString &label, QWidget *control) {
  auto *content = new QWidget;
  auto *line = new QHBoxLayout(content);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  QLabel *title = plainLabel(label, TextStyle::body, content);
  title->setBuddy(control);
  // The control is read by its row's title ("Same names"), not by its value.
  if (control->accessibleName().isEmpty())
    setPlainAccessibleName(control, label);
  if (auto *box = qobject_cast<QComboBox *>(control))
    labelChoice(title, box);
  line->addWidget(title);
  // A control that wants the room takes the rest of the row; any other
  // stands at the row's end.
  if (control->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) {
    line->addWidget(control, 1);
  } else {
    line->addStretch(1);
    line->addWidget(control);
  }
  return wrap(content);
}

QWidget *SettingsCard::addRow(QWidget *content) { return wrap(content); }

void SettingsCard::clear() {
  // A row may hold the button whose click asked for this: rows go once the
  // event loop turns again.
  while (QLayoutItem *item = m_rows->takeAt(0)) {
    if (QWidget *row = item->widget()) {
      row->hide();
      row->deleteLater();
    }
    delete item;
  }
  update();
}

int SettingsCard::rowCount() const { return m_rows->count(); }

QWidget *SettingsCard::row(int index) const {
  QLayoutItem *item = m_rows->itemAt(index);
  return item ? item->widget() : nullptr;
}

void SettingsCard::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  raisedSurface(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kSettingsCardRadius, this);
  painter.setPen(QPen(Theme::hairline().resolve(this), 1));
  for (int i = 1; i < m_rows->count(); ++i) {
    const QWidget *shown = row(i);
    if (!shown || !shown->isVisible())
      continue;
    const qreal y = shown->geometry().top() + 0.5;
    painter.drawLine(QPointF(kSettingsCardInset, y), QPointF(width() - kSettingsCardInset, y));
  }
}

} // namespace vantorell
