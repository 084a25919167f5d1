/*
 * Builds the whole guide in its constructor: a headline, one row per step with a tinted tile, a
 * numbered caption and a wrapped text, and a note at the end. Nothing in it changes afterwards.
 * Showing it takes the focus, hiding it emits closed(), and closing it also deletes it. texts()
 * reads the labels back from the widget tree, so there is no second copy of the wording.
 */
#include "views/browser/ShowMePopover.h"

#include "views/design/AccessibleElement.h"
#include "views/design/BrowserColors.h"
#include "views/design/PlainText.h"
#include "views/design/SymbolView.h"
#include "views/design/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vantorell {

namespace {

// A 56-point brass tile with the step's glyph.
class ShowMeStepTile final : public QWidget {
public:
  ShowMeStepTile(const QString &symbol, QWidget *parent) : QWidget(parent), m_symbol(symbol) {
    setFixedSize(56, 56);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SymbolView(m_symbol, 26, BrowserColors::brass(), this), 0, Qt::AlignCenter);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The colour is resolved at each paint rather than stored, so the tile follows what it stands
    // for in this widget at that moment.
    QColor fill = BrowserColors::brass().resolve(this);
    fill.setAlphaF(0.14f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
  }

private:
  QString m_symbol;
};

QLabel *showMeWrapping(const QString &text, TextStyle style, QWidget *parent) {
  QLabel *label = plainLabel(text, style, parent);
  label->setWordWrap(true);
  return label;
}

} // namespace

ShowMePopover::ShowMePopover(QWidget *parent) : QFrame(parent, Qt::Popup) {
  // A screen reader finds the guide among the windows and reads it when it
  // opens.
  AccessibleElement::setPopover(this, QStringLiteral("Switch the phone to File transfer"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFrameShape(QFrame::StyledPanel);
  setFixedWidth(guideWidth);
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(16, 16, 16, 16);
  stack->setSpacing(16);
  stack->addWidget(plainLabel(QStringLiteral("Switch the phone to File transfer"), TextStyle::headline, this));
  // The captions are numbered by the loop, so a step added or moved here needs no other change.
  const struct {
    const char *symbol;
    const char *text;
  } steps[] = {{"lock.open.iphone", "Unlock the phone"},
               {"hand.draw", "Swipe down and tap the USB notification"},
               {"folder", "Choose File transfer (sometimes called MTP)"}};
  int number = 0;
  for (const auto &step : steps) {
    ++number;
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new ShowMeStepTile(QString::fromUtf8(step.symbol), this), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *label = plainLabel(QStringLiteral("Step %1").arg(number), TextStyle::caption, this);
    makeSecondary(label);
    texts->addWidget(label);
    texts->addWidget(showMeWrapping(QString::fromUtf8(step.text), TextStyle::body, this));
    // The texts take what is left of the width: 360 less 32 for the margins, 56 for the tile and
    // 12 for the gap is 260, less the frame's own lines. Longer texts wrap there.
    row->addLayout(texts, 1);
    stack->addLayout(row);
  }
  QLabel *note = showMeWrapping(
      QStringLiteral("The names differ slightly between phones. Samsung: tap \u2018USB for file transfer\u2019."),
      TextStyle::caption, this);
  makeSecondary(note);
  stack->addWidget(note);
}

void ShowMePopover::showEvent(QShowEvent *event) {
  QFrame::showEvent(event);
  setFocus(Qt::PopupFocusReason);
}

QStringList ShowMePopover::texts() const {
  QStringList all;
  // Children are found in the order they were made, which here runs from top to bottom. A label
  // made out of turn in the constructor would change this list.
  for (const QLabel *label : findChildren<QLabel *>())
    all << label->text();
  return all;
}

// When the popup closes, the object still exists while closed() is handled, since the deletion
// follows the hide. Pointers to it should be dropped by then.
void ShowMePopover::hideEvent(QHideEvent *event) {
  QFrame::hideEvent(event);
  Q_EMIT closed();
}

} // namespace vantorell
