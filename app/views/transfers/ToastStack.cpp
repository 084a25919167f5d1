#include "views/transfers/ToastStack.h"

#include "model/notices/RevealNotice.h"

#include "model/browser/BrowserModel.h"
#include "model/jobs/TransferJob.h"
#include "model/notices/ToastState.h"
#include "model/notices/Toasts.h"
#include "model/text/ShownText.h"
#include "platform/ReducedMotion.h"
#include "task/Clock.h"
#include "views/design/AccessibleElement.h"
#include "views/design/AccessiblePace.h"
#include "views/design/IconArt.h"
#include "views/design/PlainText.h"
#include "views/design/Shadow.h"
#include "views/design/SpokenNews.h"
#include "views/transfers/PressOnReturn.h"
#include "views/transfers/ToastCard.h"
#include "views/transfers/ToastPill.h"
#include "views/transfers/TransferLook.h"
#include "views/transfers/TransfersFeed.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace vantorell {

namespace {

// The stacks alive, in the order they were made.
QList<QPointer<ToastStack>> &speakingStacks() {
  static QList<QPointer<ToastStack>> stacks;
  stacks.removeAll(nullptr);
  return stacks;
}

constexpr int toastStackShadowReach = 6; // where a card's shadow still shows, around it
constexpr int toastStackSlide = ToastCard::kWidth + 24;

QParallelAnimationGroup *toastStackMotion(ToastCard *card, bool entering) {
  auto *effect = new QGraphicsOpacityEffect(card);
  card->setGraphicsEffect(effect);
  auto *group = new QParallelAnimationGroup(card);
  auto *fade = new QPropertyAnimation(effect, "opacity", group);
  fade->setDuration(ToastStack::kAnimationMilliseconds);
  fade->setEasingCurve(QEasingCurve::OutCubic);
  fade->setStartValue(entering ? 0.0 : 1.0);
  fade->setEndValue(entering ? 1.0 : 0.0);
  auto *slide = new QPropertyAnimation(card, "slide", group);
  slide->setDuration(ToastStack::kAnimationMilliseconds);
  slide->setEasingCurve(QEasingCurve::OutCubic);
  slide->setStartValue(entering ? qreal(toastStackSlide) : 0.0);
  slide->setEndValue(entering ? 0.0 : qreal(toastStackSlide));
  group->addAnimation(fade);
  group->addAnimation(slide);
  return group;
}

} // namespace

ToastStack::ToastStack(BrowserModel &model, QWidget *parent)
    : ToastStack(model, TransfersFeed::shared(), Toasts::shared(), ToastState::shared(), parent) {}

ToastStack::ToastStack(BrowserModel &model, TransfersFeed &feed, Toasts &toasts, ToastState &state, QWidget *parent)
    : QWidget(parent), m_model(&model), m_feed(feed), m_toasts(toasts), m_state(state) {
  setObjectName(QStringLiteral("toastStack"));
  // Each card is a notification: a screen reader reads one out when it
  // comes into sight, and again when the stack tells it its words changed
  // (an alert that shows is read by none). Its buttons stay reachable.
  AccessibleElement::registerClass(ToastCard::staticMetaObject.className(), QAccessible::Notification);
  speakingStacks().append(this);
  m_column = new QVBoxLayout(this);
  m_column->setContentsMargins(12, 12, 12, 12);
  m_column->setSpacing(8);
  m_column->setAlignment(Qt::AlignRight | Qt::AlignBottom);
  m_column->setSizeConstraint(QLayout::SetFixedSize);
  m_pillRow = new QWidget(this);
  m_pillLayout = new QHBoxLayout(m_pillRow);
  m_pillLayout->setContentsMargins(0, 0, 0, 0);
  m_pillLayout->setSpacing(6);
  m_pillRow->installEventFilter(this);
  m_overflow = new ToastPill(m_pillRow);
  m_overflow->setObjectName(QStringLiteral("toastOverflow"));
  m_overflow->hide();
  m_pillLayout->addWidget(m_overflow);
  m_column->addWidget(m_pillRow, 0, Qt::AlignRight);
  pressOnReturn(m_overflow);
  connect(m_overflow, &ToastPill::clicked, this, [this] {
    if (m_model)
      m_model->setShowTransfers(true);
  });

  m_returnWait = new QTimer(this);
  m_returnWait->setSingleShot(true);
  m_returnWait->setInterval(kReturnWaitMilliseconds);
  connect(m_returnWait, &QTimer::timeout, this, [this] {
    if (!m_awaitingReturn || m_blocked)
      return;
    m_awaitingReturn = false;
    tellHeld();
  });
  m_timer = new QTimer(this);
  m_timer->setInterval(1000);
  connect(m_timer, &QTimer::timeout, this, &ToastStack::refresh);
  m_timer->start();

  connect(&m_toasts, &Toasts::noticesChanged, this, &ToastStack::scheduleRefresh);
  JobWatch &watch = m_feed.jobWatch();
  connect(&watch, &JobWatch::jobsChanged, this, &ToastStack::followJobs);
  connect(&watch, &JobWatch::jobChanged, this,
          [this](const std::shared_ptr<TransferJob> &job, JobWatch::Change change) {
            if (change == JobWatch::Change::hidden)
              followJobs();
            else if ((change == JobWatch::Change::snapshot || change == JobWatch::Change::waiting) &&
                     m_followed.contains(job.get()))
              scheduleRefresh();
          });
  connect(&m_state, &ToastState::minimizedChanged, this, &ToastStack::scheduleRefresh);
  connect(&m_state, &ToastState::closedChanged, this, &ToastStack::scheduleRefresh);
  if (parent)
    parent->installEventFilter(this);
  watchWindow();
  followJobs();
}

ToastStack::~ToastStack() {
  speakingStacks().removeAll(this);
  if (m_window)
    m_window->removeEventFilter(this);
}

void ToastStack::watchWindow() {
  QWidget *top = window();
  if (m_window == top)
    return;
  if (m_window && m_window != parentWidget())
    m_window->removeEventFilter(this);
  m_window = top;
  m_blocked = false;
  m_awaitingReturn = false;
  if (top != this)
    top->installEventFilter(this);
}

bool ToastStack::heardNow() const {
  QWidget *top = window();
  if (top->isActiveWindow())
    return true;
  if (m_blocked || m_awaitingReturn)
    return false;
  // A dialog of this window shows (one opened before the stack came into
  // the window: the window's block wasn't heard).
  const QWidgetList windows = QApplication::topLevelWidgets();
  return std::none_of(windows.begin(), windows.end(), [top](const QWidget *shown) {
    if (shown == top || !shown->isVisible() || shown->windowModality() == Qt::NonModal)
      return false;
    for (const QWidget *up = shown->parentWidget(); up; up = up->parentWidget())
      if (up == top)
        return true;
    return shown->windowModality() == Qt::ApplicationModal;
  });
}

void ToastStack::tellHeldSoon() {
  // After the window's return and its focus are told: a screen reader reads
  // the window and the focus as it comes back, and would cut short news
  // told before them.
  QMetaObject::invokeMethod(
      this,
      [self = QPointer<ToastStack>(this)] {
        if (self && !self->m_blocked && !self->m_awaitingReturn)
          self->tellHeld();
      },
      Qt::QueuedConnection);
}

void ToastStack::tellHeld() {
  const QList<QString> held = std::exchange(m_held, {});
  const QStringList heldWords = std::exchange(m_heldWords, {});
  if (!speaks())
    return;
  for (const QString &id : held)
    if (ToastCard *card = m_cards.value(id); card && m_cardOrder.contains(id))
      AccessibleElement::announce(card);
  if (!heldWords.isEmpty())
    sayNews(this, heldWords.join(QLatin1Char(' ')));
}

bool ToastStack::speaks() const {
  // With several browser windows, one tells what changed, so that it is
  // heard once: the active one's, else the first one shown.
  ToastStack *first = nullptr;
  for (const QPointer<ToastStack> &stack : std::as_const(speakingStacks())) {
    if (!stack || !stack->window()->isVisible())
      continue;
    if (stack->isActiveWindow())
      return stack == this;
    if (!first)
      first = stack;
  }
  return !first || first == this;
}

void ToastStack::followJobs() {
  // The cards show the newest five listed jobs; only their snapshots matter.
  m_followed.clear();
  int listed = 0;
  for (const auto &job : m_feed.jobs()) {
    if (job->hidden())
      continue;
    m_followed.append(job.get());
    if (++listed == 5)
      break;
  }
  scheduleRefresh();
}

void ToastStack::scheduleRefresh() {
  if (m_pending)
    return;
  m_pending = true;
  QMetaObject::invokeMethod(
      this, [this] { refresh(); }, Qt::QueuedConnection);
}

namespace {

// What a screen reader hears again of a card it heard: a notice whenever its
// words change; a job's card when it starts after waiting, pauses or
// resumes, and ends (done or failed), and a finished card's new words, but
// not each step of its progress.
bool toastStackNews(const ToastItem &before, const ToastItem &now) {
  if (!TransferLook::cardJobId(now.id))
    return before.title != now.title;
  // A pause or a resume is said where it was pressed, the card's Pause or a
  // row's in Transfers: the card doesn't post itself again for it.
  if (before.tone != now.tone || before.canPause != now.canPause)
    return true;
  return now.tone != ToastTone::running && (before.title != now.title || before.detail != now.detail);
}

// What a card of the item reads: its steady words, then what it says beyond
// its title once it has stopped.
QString toastStackWords(const ToastItem &item) {
  QString words = ShownText::sentence(item.spokenTitle.isEmpty() ? item.title : item.spokenTitle);
  const bool detail = item.detail && !item.detail->isEmpty() && (item.tone != ToastTone::running || item.paused);
  if (!detail)
    return words;
  if (!words.endsWith(QLatin1Char('.')))
    words += QLatin1Char('.');
  return words + QLatin1Char(' ') + ShownText::sentence(*item.detail);
}

} // namespace

std::shared_ptr<TransferJob> ToastStack::jobOf(const ToastItem &item) const {
  const std::optional<std::uint64_t> id = TransferLook::cardJobId(item.id);
  return id ? m_feed.job(*id) : nullptr;
}

void ToastStack::refresh() {
  m_pending = false;
  watchWindow();
  const QList<ToastItem> items = m_toasts.items(m_feed.jobs());
  const QList<ToastItem> visible = m_state.visible(items, Clock::shared().now());
  QList<ToastItem> expanded;
  QList<ToastItem> small;
  for (const ToastItem &item : visible)
    (m_state.minimized().contains(item.id) ? small : expanded).append(item);

  bool made = false;
  // Cards.
  QList<QString> cardOrder;
  for (int index = 0; index < std::min<qsizetype>(kMaxCards, expanded.size()); ++index)
    cardOrder.append(expanded[index].id);
  QString focusFrom;
  for (auto it = m_cards.begin(); it != m_cards.end();) {
    if (cardOrder.contains(it.key())) {
      ++it;
      continue;
    }
    if (QWidget *focused = QApplication::focusWidget(); focused && it.value()->isAncestorOf(focused))
      focusFrom = it.key();
    // A card pushed past the last place was heard as it read.
    m_unshown.insert(it.key(), it.value()->item());
    leave(it.value());
    m_cardJobs.remove(it.key());
    it = m_cards.erase(it);
  }
  for (int index = 0; index < cardOrder.size(); ++index) {
    const ToastItem &item = expanded[index];
    ToastCard *card = m_cards.value(item.id);
    const bool fresh = !card;
    if (fresh) {
      card = new ToastCard(this);
      AccessibleElement::setRole(card, QAccessible::Notification, true);
      for (QAbstractButton *button : card->findChildren<QAbstractButton *>())
        pressOnReturn(button);
      card->installEventFilter(this);
      const QString id = item.id;
      connect(card, &ToastCard::pauseOrResumePressed, this, [this, card] {
        const ToastItem &shown = card->item();
        if (const auto job = jobOf(shown)) {
          const bool pause = !shown.paused;
          m_feed.pauseOrResume(*job, pause);
          // The button the keys are on is renamed in place, which a screen
          // reader doesn't read: what it did is said.
          sayNews(card, pause ? QStringLiteral("Paused") : QStringLiteral("Resumed"));
        }
      });
      connect(card, &ToastCard::cancelPressed, this, [this, card] {
        if (const auto job = jobOf(card->item()))
          m_feed.cancel(*job);
      });
      connect(card, &ToastCard::showPressed, this, [this, id, card] {
        const auto job = m_cardJobs.value(id).lock();
        if (!job) {
          if (const QList<QUrl> items = card->item().reveal; !items.isEmpty())
            RevealNotice::showItems(items);
          return;
        }
        if (job->running()) {
          if (m_model)
            m_model->setShowTransfers(true);
        } else {
          m_feed.show(*job);
        }
      });
      connect(card, &ToastCard::closePressed, this, [this, card] {
        const ToastItem shown = card->item();
        if (shown.id.startsWith(QStringLiteral("notice:")))
          m_toasts.remove(shown);
        else
          m_state.close(shown);
      });
      m_cards.insert(id, card);
      made = true;
    }
    const std::shared_ptr<TransferJob> job = jobOf(item);
    m_cardJobs.insert(item.id, job);
    const bool newWords = fresh || toastStackNews(card->item(), item);
    card->setItem(item, job != nullptr, job && job->destination().has_value());
    if (fresh)
      enter(card);
    if (newWords && speaks()) {
      if (heardNow())
        AccessibleElement::announce(card);
      else if (!m_held.contains(item.id))
        m_held.append(item.id);
    }
  }
  // The items past the cards show only in the overflow's count: what a card
  // of theirs would announce is said in the window's news, so that the end
  // of a job is heard while older warnings hold the cards.
  QHash<QString, ToastItem> unshown;
  QStringList news;
  for (qsizetype index = cardOrder.size(); index < expanded.size(); ++index) {
    const ToastItem &item = expanded[index];
    const auto before = m_unshown.constFind(item.id);
    if (before == m_unshown.cend() || toastStackNews(*before, item))
      news << toastStackWords(item);
    unshown.insert(item.id, item);
  }
  m_unshown = unshown;
  if (!news.isEmpty() && speaks()) {
    if (heardNow())
      sayNews(this, news.join(QLatin1Char(' ')));
    else
      m_heldWords << news;
  }
  if (cardOrder != m_cardOrder) {
    for (const QString &id : std::as_const(cardOrder))
      m_column->removeWidget(m_cards.value(id));
    int position = 0;
    for (const QString &id : std::as_const(cardOrder)) {
      ToastCard *card = m_cards.value(id);
      // Cards still leaving keep their place above the pills until they go.
      m_column->insertWidget(position++, card, 0, Qt::AlignRight);
      card->show();
    }
    m_cardOrder = cardOrder;
  }

  // Pills.
  QList<QString> pillOrder;
  for (int index = 0; index < std::min<qsizetype>(kMaxPills, small.size()); ++index)
    pillOrder.append(small[index].id);
  for (auto it = m_pills.begin(); it != m_pills.end();) {
    if (pillOrder.contains(it.key())) {
      ++it;
      continue;
    }
    it.value()->hide();
    it.value()->deleteLater();
    it = m_pills.erase(it);
  }
  for (int index = 0; index < pillOrder.size(); ++index) {
    const ToastItem &item = small[index];
    ToastPill *pill = m_pills.value(item.id);
    if (!pill) {
      pill = new ToastPill(m_pillRow);
      pressOnReturn(pill);
      const QString id = item.id;
      connect(pill, &ToastPill::clicked, this, [this, id] {
        QSet<QString> minimized = m_state.minimized();
        minimized.remove(id);
        m_state.setMinimized(minimized);
      });
      m_pills.insert(id, pill);
      made = true;
    }
    pill->setSymbol(item.symbol);
    const QString percent = ToastPill::percentText(item.progress);
    pill->setLabel(percent);
    const QString title = ShownText::sentence(item.title);
    pill->setToolTip(title);
    // Read by its steady words, with the percentage beside them at the
    // pace of every other progress.
    renameForScreenReader(pill, item.spokenTitle.isEmpty() ? title : ShownText::sentence(item.spokenTitle));
    if (pill->accessibleDescription().isEmpty() || item.tone != ToastTone::running) {
      AccessiblePace::cancel(pill);
      if (pill->accessibleDescription() != percent)
        pill->setAccessibleDescription(percent);
    } else if (pill->accessibleDescription() != percent) {
      AccessiblePace::request(pill, [pill, percent] { pill->setAccessibleDescription(percent); });
    }
  }
  if (pillOrder != m_pillOrder) {
    for (const QString &id : std::as_const(pillOrder))
      m_pillLayout->removeWidget(m_pills.value(id));
    int position = 0;
    for (const QString &id : std::as_const(pillOrder)) {
      m_pillLayout->insertWidget(position++, m_pills.value(id));
      m_pills.value(id)->show();
    }
    m_pillOrder = pillOrder;
  }
  const bool overflow = expanded.size() > kMaxCards;
  if (overflow) {
    const QString more = QStringLiteral("+") + QString::number(expanded.size() - kMaxCards) + QStringLiteral(" more");
    m_overflow->setLabel(more);
    renameForScreenReader(m_overflow, more);
  }
  m_overflow->setVisible(overflow);
  m_pillRow->setVisible(!m_pillOrder.isEmpty() || overflow);

  const bool any = !m_cardOrder.isEmpty() || m_pillRow->isVisibleTo(this) || !m_leaving.isEmpty();
  setVisible(any);
  if (any) {
    raise();
    place();
  }
  if (!focusFrom.isEmpty())
    focusAfter(focusFrom);
  if (made)
    Q_EMIT controlsMade();
}

void ToastStack::focusAfter(const QString &id) {
  if (ToastPill *pill = m_pills.value(id); pill && pill->isVisible()) {
    pill->setFocus(Qt::OtherFocusReason);
    return;
  }
  for (const QString &shown : std::as_const(m_cardOrder)) {
    ToastCard *card = m_cards.value(shown);
    if (!card)
      continue;
    for (QAbstractButton *button : card->findChildren<QAbstractButton *>()) {
      if (button->isVisible() && button->isEnabled() && button->focusPolicy() & Qt::TabFocus) {
        button->setFocus(Qt::OtherFocusReason);
        return;
      }
    }
  }
  Q_EMIT focusLeft();
}

void ToastStack::enter(ToastCard *card) {
  if (ReducedMotion::reduce())
    return;
  QParallelAnimationGroup *motion = toastStackMotion(card, true);
  connect(motion, &QAbstractAnimation::finished, card, [card] { card->setGraphicsEffect(nullptr); });
  motion->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToastStack::leave(ToastCard *card) {
  if (ReducedMotion::reduce()) {
    m_column->removeWidget(card);
    card->hide();
    card->deleteLater();
    m_cardOrder.removeAll(card->item().id);
    return;
  }
  m_cardOrder.removeAll(card->item().id);
  m_leaving.append(card);
  card->setEnabled(false);
  QParallelAnimationGroup *motion = toastStackMotion(card, false);
  connect(motion, &QAbstractAnimation::finished, this, [this, card] {
    m_leaving.removeAll(QPointer<ToastCard>(card));
    m_column->removeWidget(card);
    card->hide();
    card->deleteLater();
    scheduleRefresh();
  });
  motion->start(QAbstractAnimation::DeleteWhenStopped);
}

QList<ToastCard *> ToastStack::cards() const {
  QList<ToastCard *> cards;
  for (const QString &id : m_cardOrder)
    cards.append(m_cards.value(id));
  return cards;
}

QList<ToastPill *> ToastStack::pills() const {
  QList<ToastPill *> pills;
  for (const QString &id : m_pillOrder)
    pills.append(m_pills.value(id));
  return pills;
}

QSize ToastStack::sizeHint() const { return m_column->totalSizeHint(); }

void ToastStack::setCorner(QWidget *corner) {
  if (corner == parentWidget())
    corner = nullptr;
  if (m_corner == corner)
    return;
  if (m_corner)
    m_corner->removeEventFilter(this);
  m_corner = corner;
  if (corner)
    corner->installEventFilter(this);
  place();
}

QWidget *ToastStack::corner() const { return m_corner ? m_corner.data() : parentWidget(); }

void ToastStack::place() {
  QWidget *parent = parentWidget();
  if (!parent)
    return;
  const bool inside = m_corner && parent->isAncestorOf(m_corner);
  const QRect area = inside ? QRect(m_corner->mapTo(parent, QPoint(0, 0)), m_corner->size()) : parent->rect();
  // A corner narrower than a card (a small window at a large scale) has
  // narrower cards, whole, rather than cards cut at its edge.
  const QMargins margins = m_column->contentsMargins();
  const int cardWidth = std::clamp(area.width() - margins.left() - margins.right(), 1, int(ToastCard::kWidth));
  for (ToastCard *card : findChildren<ToastCard *>(Qt::FindDirectChildrenOnly))
    if (card->width() != cardWidth || card->minimumWidth() != cardWidth)
      card->setFixedWidth(cardWidth);
  m_column->activate();
  const QSize size = m_column->totalSizeHint();
  setGeometry(area.x() + area.width() - size.width(), area.y() + area.height() - size.height(), size.width(),
              size.height());
  updateMask();
}

void ToastStack::updateMask() {
  // Clicks land only on cards (with the band their shadow paints in) and
  // pills; everywhere else they go to the content below.
  QRegion region;
  for (ToastCard *card : findChildren<ToastCard *>(Qt::FindDirectChildrenOnly))
    if (card->isVisible())
      region += card->geometry().adjusted(-toastStackShadowReach, -toastStackShadowReach, toastStackShadowReach,
                                          toastStackShadowReach);
  for (ToastPill *pill : m_pillRow->findChildren<ToastPill *>())
    if (pill->isVisible())
      region += QRect(m_pillRow->mapTo(this, pill->pos()), pill->size());
  if (region.isEmpty())
    region = QRegion(0, 0, 1, 1);
  setMask(region);
}

bool ToastStack::event(QEvent *event) {
  if (event->type() == QEvent::ParentAboutToChange && parentWidget())
    parentWidget()->removeEventFilter(this);
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::ParentChange && parentWidget()) {
    parentWidget()->installEventFilter(this);
    watchWindow();
    place();
  }
  if (event->type() == QEvent::LayoutRequest)
    place();
  return handled;
}

bool ToastStack::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_window) {
    switch (event->type()) {
    case QEvent::WindowBlocked: m_blocked = true; break;
    case QEvent::WindowUnblocked:
      m_blocked = false;
      // The window is told of its dialog's end before it is active again.
      m_awaitingReturn = !m_window->isActiveWindow();
      if (!m_awaitingReturn) {
        tellHeldSoon();
      } else {
        // A window manager that gives the window back late, or not at all
        // (the focus went elsewhere), holds nothing back for long: a job
        // that ended meanwhile is told all the same.
        m_returnWait->start();
      }
      break;
    case QEvent::WindowActivate:
      m_awaitingReturn = false;
      m_returnWait->stop();
      if (!m_blocked)
        tellHeldSoon();
      break;
    default: break;
    }
  }
  if ((watched == parentWidget() && event->type() == QEvent::Resize) ||
      (watched == m_corner && (event->type() == QEvent::Resize || event->type() == QEvent::Move)))
    place();
  // A card or the pill row that moves or grows moves the clickable region.
  else if (watched != parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
    updateMask();
  return QWidget::eventFilter(watched, event);
}

QPixmap ToastStack::shadowFor(QSize size) {
  // Cards repaint with every snapshot of their job; their shadow, blurred
  // once per card size, is only drawn again.
  const qreal ratio = devicePixelRatioF();
  if (const auto found = m_shadows.constFind(size); found != m_shadows.constEnd() && found->devicePixelRatio() == ratio)
    return *found;
  const int margin = 16;
  QImage image(QSize(size.width() + 2 * margin, size.height() + 2 * margin) * ratio,
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    Shadow::cast(painter, IconArt::squircle(QRectF(margin, margin, size.width(), size.height()), ToastCard::kRadius),
                 QColor(0, 0, 0, 38), 8, QPointF(0, 3));
  }
  const QPixmap shadow = QPixmap::fromImage(image);
  if (m_shadows.size() > 16)
    m_shadows.clear();
  m_shadows.insert(size, shadow);
  return shadow;
}

void ToastStack::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const int margin = 16;
  for (ToastCard *card : findChildren<ToastCard *>(Qt::FindDirectChildrenOnly)) {
    if (!card->isVisible())
      continue;
    qreal opacity = 1;
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(card->graphicsEffect()))
      opacity = effect->opacity();
    painter.setOpacity(opacity);
    const QPointF at = QPointF(card->pos()) + QPointF(card->slide() - margin, -margin);
    painter.drawPixmap(at, shadowFor(card->size()));
  }
}

} // namespace vantorell
