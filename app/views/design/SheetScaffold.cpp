#include "views/design/SheetScaffold.h"

#include "views/design/PaletteFollower.h"
#include "views/design/ScreenFit.h"
#include "views/design/SheetHeader.h"
#include "views/design/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorell {
namespace {

// The content with 24 points of padding, aligned to the leading edge.
QWidget *padded(QWidget *content, QWidget *parent) {
  auto *box = new QWidget(parent);
  auto *layout = new QVBoxLayout(box);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(0);
  if (content)
    layout->addWidget(content);
  Theme::applyControlSize(box, Theme::sheetControls);
  return box;
}

// Gives `status` the secondary colour as its window text colour, its only
// colour of its own: every other role keeps following the sheet's palette.
// The colour comes from the palette around it, never from its own text
// colour, which is already the secondary one.
void sheetStatusInk(QWidget *status) {
  keepColors(status, [status] {
    const QWidget *around = status->parentWidget();
    const QColor ink = Theme::secondaryLabel(around ? around->palette() : QApplication::palette());
    return OwnColors{{QPalette::WindowText, ink}, {QPalette::PlaceholderText, ink}};
  });
}

} // namespace

SheetScaffold::SheetScaffold(Setup setup, QWidget *content, QWidget *status, QWidget *actions, QWidget *parent)
    : QWidget(parent), m_setup(std::move(setup)),
      m_header(new SheetHeader(m_setup.title, m_setup.subtitle, m_setup.symbol, m_setup.tint, this)),
      m_footer(new QWidget(this)), m_footerRow(new QHBoxLayout(m_footer)) {
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  const bool centred = m_setup.inWindow && !m_setup.scrolls;
  if (centred)
    stack->addStretch(1);
  stack->addWidget(m_header);

  if (m_setup.scrolls) {
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The keys go to the controls inside; the area itself is no stop (a
    // screen reader would land on an element without a name).
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    QWidget *document = padded(content, scroll);
    document->setAutoFillBackground(false);
    scroll->setWidget(document);
    if (m_setup.minContentHeight)
      scroll->setMinimumHeight(qCeil(*m_setup.minContentHeight));
    if (!m_setup.inWindow)
      scroll->setMaximumHeight(qFloor(m_setup.maxContentHeight));
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_contentArea = scroll;
    stack->addWidget(scroll, 1);
  } else {
    m_contentArea = padded(content, this);
    // The content's own height, never stretched.
    m_contentArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    stack->addWidget(m_contentArea);
  }

  m_footerRow->setContentsMargins(24, 14, 24, 14);
  m_footerRow->setSpacing(12);
  m_footerRow->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  if (actions) {
    Theme::applyControlSize(actions, Theme::footerControls);
    m_footerRow->addWidget(actions, 0, Qt::AlignVCenter);
  }
  setStatus(status);
  stack->addWidget(m_footer);
  if (centred)
    stack->addStretch(1);

  if (m_setup.inWindow) {
    setMinimumWidth(std::min(qCeil(m_setup.width), leastWindowWidth));
    setMaximumWidth(QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  } else {
    // Never wider than the screen's available area.
    setFixedWidth(std::min(qCeil(m_setup.width), screenRoom(*this).width()));
  }
}

QScrollArea *SheetScaffold::scrollArea() const { return qobject_cast<QScrollArea *>(m_contentArea); }

void SheetScaffold::setStatus(QWidget *status) {
  if (m_status)
    m_status->deleteLater();
  m_status = status;
  if (!status)
    return;
  status->setFont(Theme::font(TextStyle::callout));
  status->setForegroundRole(QPalette::PlaceholderText);
  // The labels inside draw their text with the window text colour: in the
  // status that colour is the secondary one, kept when the palette changes.
  sheetStatusInk(status);
  status->installEventFilter(this);
  QSizePolicy policy = status->sizePolicy();
  policy.setHorizontalPolicy(QSizePolicy::Preferred);
  status->setSizePolicy(policy);
  m_footerRow->insertWidget(0, status, 1, Qt::AlignVCenter);
}

bool SheetScaffold::eventFilter(QObject *watched, QEvent *event) { return QWidget::eventFilter(watched, event); }

QSize SheetScaffold::sizeHint() const {
  QSize hint = QWidget::sizeHint();
  hint.setWidth(qCeil(m_setup.width));
  return hint;
}

void SheetScaffold::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(m_contentArea->geometry(), Theme::sheetBackground().resolve(this));
  const QRect bar = m_footer->geometry();
  // The bar's material: the window colour, a little translucent.
  QColor material = palette().color(QPalette::Window);
  material.setAlphaF(0.92f);
  painter.fillRect(bar, material);
  painter.fillRect(QRect(bar.left(), bar.top(), bar.width(), 1), Theme::hairline().resolve(this));
}

} // namespace vantorell
