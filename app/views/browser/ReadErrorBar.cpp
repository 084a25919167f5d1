/*
 * Shows the read error of the model's listing and offers to retry or close. The listing's signal
 * lifts an earlier dismissal and leads to refresh(), the one place that sets the text and the
 * visibility. Retry just starts a reload, so the bar changes when the listing reports a change of
 * its error.
 */
#include "views/browser/ReadErrorBar.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/FolderListing.h"
#include "model/text/ShownText.h"
#include "views/design/BrowserColors.h"
#include "views/design/ElidedLabel.h"
#include "views/design/IconButton.h"
#include "views/design/SymbolView.h"
#include "views/design/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace vantorell {

ReadErrorBar::ReadErrorBar(BrowserModel *model, QWidget *parent)
    : QWidget(parent), m_model(model), m_text(new ElidedLabel(QString(), 2, this)),
      m_retry(new QPushButton(QStringLiteral("Retry"), this)),
      m_close(new IconButton(QStringLiteral("xmark"), QStringLiteral("Close"), 24, this)) {
  auto *row = new QHBoxLayout(this);
  // The close button reaches 10 points past the trailing padding, so that its
  // hit area neither widens the bar's margin nor makes the bar taller.
  row->setContentsMargins(12, 6, 2, 6);
  row->setSpacing(8);
  auto *glyph = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 14, BrowserColors::orange(), this);
  glyph->setFixedSize(18, 18);
  row->addWidget(glyph, 0, Qt::AlignVCenter);
  m_text->setFont(Theme::font(TextStyle::callout));
  m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  row->addWidget(m_text, 1, Qt::AlignVCenter);
  row->addWidget(m_retry, 0, Qt::AlignVCenter);
  m_close->setFixedSize(40, 24);
  row->addWidget(m_close, 0, Qt::AlignVCenter);

  connect(m_retry, &QPushButton::clicked, this, [this] {
    if (m_model)
      m_model->listing().reload();
  });
  connect(m_close, &IconButton::clicked, this, &ReadErrorBar::closeClicked);
  if (m_model)
    connect(&m_model->listing(), &FolderListing::readErrorChanged, this, [this] {
      m_dismissed = false;
      refresh();
    });
  // The signal tells only of later changes; an error that the listing already holds is picked up
  // here.
  refresh();
}

void ReadErrorBar::setCloseAction(std::function<void()> close) { m_closeAction = std::move(close); }

QString ReadErrorBar::text() const { return m_text->text(); }

void ReadErrorBar::refresh() {
  const std::optional<QString> error = m_model ? m_model->listing().readError() : std::nullopt;
  // The core's sentences quote the phone's names as they are.
  m_text->setText(ShownText::sentence(error.value_or(QString())));
  // Without a model or an error the bar is hidden with an empty text. A dismissed error keeps its
  // text and only hides the bar.
  setVisible(error.has_value() && !m_dismissed);
  QWidget::update();
}

// With a close action m_dismissed stays as it is: the bar then hides once the action has cleared
// the error and the listing has signalled it.
void ReadErrorBar::closeClicked() {
  if (m_closeAction) {
    m_closeAction();
    return;
  }
  m_dismissed = true;
  refresh();
}

// The wash goes first, at a tenth of full opacity, so that the line over the bottom pixel row is
// drawn on top of it and not tinted.
void ReadErrorBar::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  QColor wash = BrowserColors::orange().resolve(this);
  wash.setAlphaF(0.10f);
  painter.fillRect(rect(), wash);
  painter.fillRect(QRect(0, height() - 1, width(), 1), Theme::hairline().resolve(this));
}

} // namespace vantorell
