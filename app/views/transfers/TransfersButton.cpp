#include "views/transfers/TransfersButton.h"

#include "model/browser/BrowserModel.h"
#include "model/jobs/TransferJob.h"
#include "views/design/AccessibleElement.h"
#include "views/design/AccessiblePace.h"
#include "views/design/KeyNotation.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"
#include "views/transfers/TransferLook.h"
#include "views/transfers/TransfersFeed.h"
#include "views/transfers/TransfersList.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace vantorell {

namespace {
constexpr int transfersButtonPadding = 6;
constexpr int transfersButtonGap = 5;
} // namespace

TransfersButton::TransfersButton(BrowserModel &model, TransfersFeed &feed, QWidget *parent)
    : QAbstractButton(parent), m_model(&model), m_feed(feed) {
  setObjectName(QStringLiteral("transfersButton"));
  setText(QStringLiteral("Transfers"));
  setFont(Theme::font(TextStyle::body));
  const QString help = QStringLiteral("Transfers (") + KeyNotation::text(QStringLiteral("⌥⌘T")) + QLatin1Char(')');
  setToolTip(help);
  setAccessibleName(help);
  setCursor(Qt::ArrowCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (m_model)
      m_model->setShowTransfers(!m_model->showTransfers());
  });
  connect(&model, &BrowserModel::showTransfersChanged, this, [this] {
    if (m_model)
      showPopover(m_model->showTransfers());
  });
  // Each job's snapshot and listing can change the summary.
  JobWatch &watch = m_feed.jobWatch();
  connect(&watch, &JobWatch::jobsChanged, this, &TransfersButton::refresh);
  connect(&watch, &JobWatch::jobChanged, this, [this](const std::shared_ptr<TransferJob> &, JobWatch::Change change) {
    if (change == JobWatch::Change::snapshot || change == JobWatch::Change::hidden)
      scheduleRefresh();
  });
  refresh();
  if (model.showTransfers())
    QMetaObject::invokeMethod(
        this, [this] { showPopover(m_model && m_model->showTransfers()); }, Qt::QueuedConnection);
}

TransfersButton::~TransfersButton() {
  if (m_popover)
    delete m_popover.data();
}

void TransfersButton::scheduleRefresh() {
  if (m_pending)
    return;
  m_pending = true;
  QMetaObject::invokeMethod(
      this, [this] { refresh(); }, Qt::QueuedConnection);
}

void TransfersButton::refresh() {
  m_pending = false;
  const bool running = m_feed.isRunning();
  const std::optional<double> fraction = m_feed.fraction();
  const QString before = valueText();
  const bool changed = running != m_running || fraction != m_fraction;
  m_running = running;
  m_fraction = fraction;
  if (!changed)
    return;
  // The percentage moves with every step of a copy: a screen reader hears
  // it at the pace of every other progress; a start or an end at once.
  if (valueText() != before) {
    const auto tell = [this] {
      if (const QString value = valueText(); accessibleDescription() != value)
        setAccessibleDescription(value);
    };
    if (before.isEmpty() || valueText().isEmpty()) {
      AccessiblePace::cancel(this);
      tell();
    } else {
      AccessiblePace::request(this, tell);
    }
  }
  update();
}

QString TransfersButton::symbolName() const {
  return m_running ? QStringLiteral("arrow.left.arrow.right.circle") : QStringLiteral("checkmark.circle");
}

std::optional<double> TransfersButton::ringTrim() const {
  if (!m_running || !m_fraction)
    return std::nullopt;
  const double fraction = std::isnan(*m_fraction) ? 0.0 : *m_fraction;
  return std::clamp(std::max(fraction, kLeastTrim), 0.0, 1.0);
}

QString TransfersButton::valueText() const {
  if (!m_fraction)
    return {};
  return QString::number(TransferLook::wholePercent(*m_fraction)) + QStringLiteral(" percent");
}

QSize TransfersButton::sizeHint() const {
  const QFontMetrics metrics(font());
  const int side = int(kRingSide);
  return {transfersButtonPadding * 2 + side + transfersButtonGap + metrics.horizontalAdvance(text()),
          std::max(side, metrics.height()) + 10};
}

void TransfersButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (isDown() || underMouse()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::chipHover().resolve(this));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
  }
  const QColor ink = isEnabled() ? Theme::label(this) : Theme::tertiaryLabel(this);
  const QRectF ring(transfersButtonPadding, (height() - kRingSide) / 2, kRingSide, kRingSide);
  // The symbol sits inside the ring.
  Symbols::paint(painter, symbolName(), ring.adjusted(3, 3, -3, -3), ink);
  if (const std::optional<double> trim = ringTrim()) {
    QPen pen(TransferLook::amber().resolve(this), 2, Qt::SolidLine, Qt::RoundCap);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // From the top, clockwise.
    const int span = -int(std::lround(*trim * 360 * 16));
    painter.drawArc(ring.adjusted(1, 1, -1, -1), 90 * 16, span);
  }
  painter.setPen(ink);
  painter.drawText(QRectF(ring.right() + transfersButtonGap, 0, width() - ring.right() - transfersButtonGap, height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

void TransfersButton::showPopover(bool show) {
  if (!show) {
    if (m_popover && m_popover->isVisible())
      m_popover->hide();
    return;
  }
  if (!m_model)
    return;
  if (!m_popover) {
    auto *popover = new QFrame(nullptr, Qt::Popup);
    popover->setObjectName(QStringLiteral("transfersPopover"));
    // Read as a dialog from the first time anything reads it.
    AccessibleElement::setPopover(popover, QStringLiteral("Transfers"), this);
    popover->setFrameShape(QFrame::StyledPanel);
    // A press on this button while the popover is open only closes it.
    popover->setAttribute(Qt::WA_NoMouseReplay);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new TransfersList(m_model.data(), false, m_model->phoneCenter(), m_feed, popover);
    layout->addWidget(m_list);
    popover->setFixedWidth(kPopoverWidth);
    popover->installEventFilter(this);
    m_popover = popover;
  }
  if (m_popover->isVisible())
    return;
  m_popover->adjustSize();
  // Below the button, centred on it, kept on the screen. Before a first copy
  // the button is hidden (Ctrl+Shift+T still opens the popover): then it
  // hangs under the right end of the toolbar.
  QPoint at;
  if (QWidget *bar = parentWidget(); !isVisible() && bar) {
    const QPoint corner = bar->mapToGlobal(QPoint(bar->width(), bar->height()));
    at = QPoint(corner.x() - kPopoverWidth - 8, corner.y() + 2);
  } else {
    const QPoint below = mapToGlobal(QPoint(width() / 2, height()));
    at = QPoint(below.x() - kPopoverWidth / 2, below.y() + 2);
  }
  if (const QScreen *screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - kPopoverWidth)));
  }
  m_popover->move(at);
  m_popover->show();
  // The keys start at the popover's first stop, and its focus shows from the
  // start, not only after a Tab.
  m_popover->setAttribute(Qt::WA_KeyboardFocusChange);
  focusPopover();
  // The desktop moves its focus to the popover's window a moment after it
  // shows, and the accessibility bridge then tells a screen reader that the
  // browser window was activated once more: the focus given above would be
  // followed by the window's name ("Pixel 8 — Photos & Videos frame"), and
  // the popover no longer heard. Once the popover's window has the focus,
  // the screen reader is told again where the focus is.
  QObject::disconnect(m_popoverFocus);
  QWindow *shown = m_popover->windowHandle();
  if (!shown || QGuiApplication::focusWindow() == shown)
    return;
  m_popoverFocus = connect(qApp, &QGuiApplication::focusWindowChanged, this, [this, shown](QWindow *now) {
    if (now != shown)
      return;
    QObject::disconnect(m_popoverFocus);
    QMetaObject::invokeMethod(
        this,
        [this] {
          QWidget *focused = QApplication::focusWidget();
          if (!m_popover || !m_popover->isVisible() || !focused || !m_popover->isAncestorOf(focused) ||
              !AccessibleElement::listening())
            return;
          QAccessibleEvent again(focused, QAccessible::Focus);
          AccessibleElement::tell(again);
        },
        Qt::QueuedConnection);
  });
}

void TransfersButton::focusPopover() {
  QWidget *first = m_popover->nextInFocusChain();
  while (first && first != m_popover &&
         !(m_popover->isAncestorOf(first) && first->isVisibleTo(m_popover) && first->isEnabled() &&
           (first->focusPolicy() & Qt::TabFocus)))
    first = first->nextInFocusChain();
  if (first && first != m_popover)
    first->setFocus(Qt::TabFocusReason);
  else
    // Nothing to press: the popover itself has the focus, so that a screen
    // reader reads it.
    m_popover->setFocus(Qt::PopupFocusReason);
}

bool TransfersButton::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_popover && event->type() == QEvent::Hide && m_model)
    m_model->setShowTransfers(false);
  return QAbstractButton::eventFilter(watched, event);
}

} // namespace vantorell
