#include "views/browser/PhoneStateView.h"
#include "model/text/DateText.h"

#include "bridge/RunningApps.h"
#include "model/browser/BrowserModel.h"
#include "model/phone/PhoneCenter.h"
#include "model/text/Formatting.h"
#include "model/text/OwnerText.h"
#include "model/text/ShownText.h"
#include "task/Clock.h"
#include "task/Task.h"
#include "views/browser/ShowMePopover.h"
#include "views/design/BrowserColors.h"
#include "views/design/BusySpinner.h"
#include "views/design/ElidedLabel.h"
#include "views/design/EmptyStateView.h"
#include "views/design/PaletteFollower.h"
#include "views/design/PlainText.h"
#include "views/design/SpokenNotice.h"
#include "views/design/Theme.h"

#include <qcoro/qcorosignal.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorell {

namespace {

// The name with its first character in upper case ("your phone" gives "Your
// phone"); the rest unchanged.
QString phoneStateCapitalized(const QString &name) {
  if (name.isEmpty())
    return name;
  const int first = name.front().isHighSurrogate() && name.size() > 1 ? 2 : 1;
  return name.left(first).toUpper() + name.mid(first);
}

QPushButton *phoneStateButton(const QString &text, bool prominent, QWidget *parent) {
  auto *button = new QPushButton(plainActionText(text), parent);
  if (prominent) {
    keepColors(button, [button] {
      return OwnColors{{QPalette::Button, BrowserColors::darkBrass().resolve(button)},
                       {QPalette::ButtonText, QColor(Qt::white)}};
    });
    button->setDefault(true);
  }
  return button;
}

QWidget *phoneStateRow(const QList<QWidget *> &items, int spacing, QWidget *parent) {
  auto *row = new QWidget(parent);
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget *item : items)
    layout->addWidget(item, 0, Qt::AlignVCenter);
  return row;
}

// Waits, then tries the phone again, also when the wait was cut short.
Task<void> phoneStateRetryLater(QPointer<PhoneCenter> center) {
  QCoro::Task<bool> sleep = Clock::shared().sleepFor(PhoneStateView::kRetryAfterQuit);
  co_await sleep;
  if (center)
    center->tryAgain();
}

// Set on Try Again while it says "Checking…".
constexpr char kCheckingProperty[] = "phoneStateChecking";
// The busy screen's own message, kept on its label once a check adds to it.
constexpr char kBusyMessageProperty[] = "phoneStateBusyMessage";

// Lets Try Again say "Checking…" for kCheckingAtLeast and until the phone
// center's reading has ended.
Task<void> phoneStateShowChecking(QPointer<QPushButton> button, QPointer<PhoneCenter> center,
                                  QPointer<PhoneStateView> view) {
  QCoro::Task<bool> sleep = Clock::shared().sleepFor(PhoneStateView::kCheckingAtLeast);
  co_await sleep;
  while (center && button && center->refreshing()) {
    auto changed = qCoro(center.data(), &PhoneCenter::refreshingChanged);
    co_await changed;
  }
  if (!button)
    co_return;
  button->setText(QStringLiteral("Try Again"));
  button->setProperty(kCheckingProperty, false);
  // The same screen again would say nothing of the check: it says the phone
  // was still in use, and when.
  if (view && center && center->state().is(PhoneState::Kind::busy))
    view->showCheckedStillBusy();
}

} // namespace

PhoneStateView::PhoneStateView(BrowserModel *model, QWidget *parent)
    : PhoneStateView(model, PhoneCenter::shared(), RunningApps::system(), parent) {}

PhoneStateView::PhoneStateView(BrowserModel *model, PhoneCenter &center, QWidget *parent)
    : PhoneStateView(model, center, RunningApps::system(), parent) {}

PhoneStateView::PhoneStateView(BrowserModel *model, PhoneCenter &center, const RunningApps &running, QWidget *parent)
    : QWidget(parent), m_model(model), m_center(center), m_running(running), m_layout(new QVBoxLayout(this)) {
  m_layout->setContentsMargins(0, 0, 0, 0);
  // The screen takes the focus and reads as one element, its title as its
  // name and the rest of its words as its description, so a screen reader
  // says what keeps the files from showing where the focus lands; its
  // buttons follow it in the Tab order.
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Phone status"));
  m_news = new SpokenNotice(this);
  connect(&m_center, &PhoneCenter::stateChanged, this, [this] { showState(m_center.state()); });
  if (m_model)
    connect(m_model, &BrowserModel::showMeChanged, this, &PhoneStateView::showMeChanged);
  showState(m_center.state());
}

void PhoneStateView::showState(const PhoneState &state) {
  if (m_popover)
    m_popover->close();
  if (m_current) {
    m_current->hide();
    m_current->deleteLater();
  }
  m_screen = nullptr;
  m_footnote = nullptr;
  m_showMe = nullptr;

  using Kind = PhoneState::Kind;
  if (state.is(Kind::starting)) {
    auto *holder = new QWidget(this);
    auto *centre = new QVBoxLayout(holder);
    centre->addWidget(new BusySpinner(ControlSize::small, holder), 0, Qt::AlignCenter);
    m_current = holder;
    m_layout->addWidget(holder);
    nameByScreen();
    return;
  }

  QString title;
  QString message;
  QString symbol;
  const QString name = state.shownName();
  switch (state.kind()) {
  case Kind::closed:
    title = name + QStringLiteral(" is disconnected");
    message = QStringLiteral("You can unplug it now. To browse it again, connect again or plug it in again.");
    symbol = QStringLiteral("eject");
    break;
  case Kind::chargingOnly:
    title = phoneStateCapitalized(name) + QStringLiteral(" is charging, not sharing files");
    message = QStringLiteral("On the phone, pull down the notifications, tap \u201CCharging this device via USB\u201D, "
                             "then choose File transfer.");
    if (state.usbDebugging())
      message += QStringLiteral(" USB debugging alone doesn't share files.");
    symbol = QStringLiteral("iphone.gen3.badge.exclamationmark");
    break;
  case Kind::locked:
    title = QStringLiteral("Unlock ") + name;
    message = QStringLiteral("Your phone shows its files only while it's unlocked. Unlock it and this window will "
                             "fill in.");
    symbol = QStringLiteral("lock.iphone");
    break;
  case Kind::busy:
    title = QStringLiteral("Another app is using ") + name;
    symbol = QStringLiteral("exclamationmark.triangle");
    break;
  case Kind::failed:
    title = phoneStateCapitalized(name) + QStringLiteral(" didn't answer");
    message = state.message();
    symbol = QStringLiteral("exclamationmark.triangle");
    break;
  case Kind::cableTrouble:
    title = QStringLiteral("The connection keeps dropping");
    message = QStringLiteral("Try a different cable or plug the phone directly into the computer, not into a hub.");
    symbol = QStringLiteral("cable.connector.slash");
    break;
  case Kind::noPhone:
  case Kind::ready:
  case Kind::starting:
    title = QStringLiteral("No phone connected");
    message =
        QStringLiteral("Plug your Android phone into this computer with a USB cable. Any Android phone works; no app "
                       "on the phone is needed.");
    symbol = QStringLiteral("cable.connector");
    break;
  }
  QWidget *actions = buildActions(state, &message);
  // The core's message quotes what the phone said as it said it.
  auto *screen = new EmptyStateView(ShownText::sentence(title), ShownText::sentence(message), symbol,
                                    BrowserColors::brass(), actions, this);
  m_screen = screen;
  m_current = screen;
  m_layout->addWidget(screen);
  nameByScreen();
  showMeChanged();
  // Only the screen of a phone held by another program is told: who holds
  // it and how to free it, once, as soon as it shows in the active window
  // (as the window opens, a screen reader says the window and the focus's
  // name, not the words that follow it).
  if (state.is(Kind::busy) && m_screen)
    m_news->sayWhenHeard(this->title() + QStringLiteral(". ") + this->message());
  else
    m_news->forget();
}

void PhoneStateView::nameByScreen() {
  const QString name = m_screen ? title() : QStringLiteral("Opening the phone");
  QStringList words;
  if (m_screen && !message().isEmpty())
    words << message();
  if (!footnote().isEmpty())
    words << footnote();
  const QString description = words.join(QLatin1Char(' '));
  if (accessibleName() != name)
    setAccessibleName(name);
  if (accessibleDescription() != description)
    setAccessibleDescription(description);
}

QWidget *PhoneStateView::buildActions(const PhoneState &state, QString *message) {
  using Kind = PhoneState::Kind;
  switch (state.kind()) {
  case Kind::closed: {
    QPushButton *again = phoneStateButton(QStringLiteral("Connect Again"), true, this);
    connect(again, &QPushButton::clicked, &m_center, &PhoneCenter::connectAgain);
    return again;
  }
  case Kind::chargingOnly: {
    QPushButton *showMe = phoneStateButton(QStringLiteral("Show Me"), false, this);
    m_showMe = showMe;
    connect(showMe, &QPushButton::clicked, this, [this] {
      if (m_model)
        m_model->setShowMe(true);
    });
    return showMe;
  }
  case Kind::locked: {
    auto *waiting = new QLabel(QStringLiteral("Waiting for the phone\u2026"), this);
    waiting->setTextFormat(Qt::PlainText);
    waiting->setFont(Theme::font(TextStyle::callout));
    makeSecondary(waiting);
    m_footnote = waiting;
    return phoneStateRow({new BusySpinner(ControlSize::small, this), waiting}, 6, this);
  }
  case Kind::busy: return busyActions(state, message);
  case Kind::failed:
  case Kind::cableTrouble: {
    QPushButton *again = phoneStateButton(QStringLiteral("Try Again"), false, this);
    again->setAccessibleDescription(QStringLiteral("Tries to open the phone again"));
    connect(again, &QPushButton::clicked, &m_center, &PhoneCenter::tryAgain);
    return again;
  }
  case Kind::noPhone:
  case Kind::ready:
  case Kind::starting: break;
  }
  QPushButton *help = phoneStateButton(QStringLiteral("Open Help"), false, this);
  connect(help, &QPushButton::clicked, this, [this] { Q_EMIT openWindow(QStringLiteral("help")); });
  return help;
}

QWidget *PhoneStateView::busyActions(const PhoneState &state, QString *message) {
  QPushButton *tryAgain = phoneStateButton(QStringLiteral("Try Again"), false, this);
  tryAgain->setAccessibleDescription(QStringLiteral("Checks again whether the phone is free"));
  // The button says that it checks until the reading it started has ended,
  // and for a moment at least, so that a quick answer is seen to have been
  // asked for; the screen then shows what it found. It keeps the focus
  // meanwhile, and a press while it checks does nothing more.
  connect(tryAgain, &QPushButton::clicked, this, [this, tryAgain] {
    if (tryAgain->property(kCheckingProperty).toBool())
      return;
    tryAgain->setProperty(kCheckingProperty, true);
    tryAgain->setText(QStringLiteral("Checking\u2026"));
    m_center.tryAgain();
    startDetached(phoneStateShowChecking(tryAgain, &m_center, this), "show the check of the phone");
  });
  const std::optional<Owner> &owner = state.owner();
  if (!owner) {
    *message = unknownOwnerText();
    return tryAgain;
  }

  // Looked up now, with a hold on the process, so that Quit reaches this
  // very process even if it ends and its number is used again.
  const std::optional<RunningApplication> app = owner->pid ? m_running.application(*owner->pid) : std::nullopt;
  const QString appName = app && !app->name.isEmpty() ? app->name : owner->displayName;

  if (owner->process.toLower().contains(QStringLiteral("ptpcamera"))) {
    const std::vector<RunningApplication> photoApps = m_running.applicationsNamed(
        {QStringLiteral("Preview"), QStringLiteral("Photos"), QStringLiteral("Image Capture")});
    QStringList names;
    for (const RunningApplication &photoApp : photoApps)
      if (!photoApp.name.isEmpty())
        names << photoApp.name;
    if (names.isEmpty())
      names = owner->apps.value_or(QStringList());
    if (!names.isEmpty()) {
      const QString joined = sentenceLocale().createSeparatedList(names);
      *message = joined + (names.size() == 1 ? QStringLiteral(" is") : QStringLiteral(" are")) +
                 QStringLiteral(" using the phone through the desktop's photo import. Quit ") + joined +
                 QStringLiteral(", then unplug the phone and plug it in again.");
      QList<QWidget *> row;
      if (!photoApps.empty()) {
        QPushButton *quit = phoneStateButton(QStringLiteral("Quit ") + joined, true, this);
        connect(quit, &QPushButton::clicked, this, [photoApps] {
          for (const RunningApplication &photoApp : photoApps)
            if (photoApp.quit)
              photoApp.quit->requestQuit();
        });
        row << quit;
      }
      row << tryAgain;
      return phoneStateRow(row, 12, this);
    }
  }

  // A regular application is named as the desktop names it and asked to
  // quit; a background process has no window to quit from, so the owner's
  // own words say how to free the phone.
  const bool regular = app && app->regular && !appName.trimmed().isEmpty();
  if (appName.trimmed().isEmpty())
    *message = unknownOwnerText();
  else if (regular)
    *message = QStringLiteral("\u201C") + appName + QStringLiteral("\u201D has the phone open. Quit it to continue.");
  else
    *message = owner->displayName + QStringLiteral(" has the phone open. ") + owner->fix;

  // The desktop's phone access of this user only holds the phone: ending it
  // frees the phone, and the desktop starts it again when it is needed.
  const bool release = app && !app->regular && owner->isDesktopPhoneAccess();
  QList<QWidget *> row;
  if (regular || release) {
    QPushButton *quit =
        phoneStateButton(release ? QStringLiteral("Release the Phone") : QStringLiteral("Quit ") + appName, true, this);
    const std::shared_ptr<QuitHandle> handle = app->quit;
    QPointer<PhoneCenter> center(&m_center);
    connect(quit, &QPushButton::clicked, this, [handle, center] {
      if (handle)
        handle->requestQuit();
      startDetached(phoneStateRetryLater(center), "try the phone again after a quit");
    });
    row << quit;
  }
  row << tryAgain;
  auto *column = new QWidget(this);
  auto *stack = new QVBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(12);
  stack->addWidget(phoneStateRow(row, 12, column), 0, Qt::AlignHCenter);
  if (!regular && owner->command) {
    auto *command = new QLabel(QStringLiteral("If nothing else works, in a terminal: ") + *owner->command, column);
    command->setTextFormat(Qt::PlainText);
    command->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    command->setWordWrap(true);
    command->setAlignment(Qt::AlignHCenter);
    command->setFont(Theme::font(TextStyle::callout));
    // Wide enough for the sentence and its command on one line where the
    // screen allows; the buttons above are narrower.
    command->setMinimumWidth(std::min(command->fontMetrics().horizontalAdvance(command->text()) + 8, 460));
    makeSecondary(command);
    m_footnote = command;
    stack->addWidget(command, 0, Qt::AlignHCenter);
  }
  return column;
}

void PhoneStateView::showMeChanged() {
  const bool wanted = m_model && m_model->showMe() && m_showMe;
  if (wanted && !m_popover) {
    auto *popover = new ShowMePopover(this);
    m_popover = popover;
    connect(popover, &ShowMePopover::closed, this, [this] {
      if (m_model)
        m_model->setShowMe(false);
    });
    popover->adjustSize();
    popover->move(m_showMe->mapToGlobal(QPoint((m_showMe->width() - popover->width()) / 2, m_showMe->height() + 6)));
    popover->show();
  } else if (!wanted && m_popover) {
    m_popover->close();
  }
}

QString PhoneStateView::title() const { return m_screen ? m_screen->titleLabel()->text() : QString(); }

void PhoneStateView::showCheckedStillBusy() {
  if (!m_screen)
    return;
  ElidedLabel *label = m_screen->messageLabel();
  if (!label->property(kBusyMessageProperty).isValid())
    label->setProperty(kBusyMessageProperty, label->text());
  const QString at = DateText::InSentence::time(Clock::shared().wallNow());
  const QString checked = QStringLiteral("Still in use when checked at ") + at + QLatin1Char('.');
  label->setText(label->property(kBusyMessageProperty).toString() + QLatin1Char(' ') + checked);
  nameByScreen();
  // Said where the focus stays (on Try Again): what the press found.
  m_news->say(title() + QStringLiteral(". ") + checked);
}

QString PhoneStateView::message() const { return m_screen ? m_screen->messageLabel()->text() : QString(); }

QList<QPushButton *> PhoneStateView::buttons() const {
  return m_current ? m_current->findChildren<QPushButton *>() : QList<QPushButton *>();
}

QPushButton *PhoneStateView::button(const QString &text) const {
  for (QPushButton *button : buttons())
    if (button->text() == text)
      return button;
  return nullptr;
}

QString PhoneStateView::footnote() const { return m_footnote ? m_footnote->text() : QString(); }

bool PhoneStateView::showsSpinner() const { return m_current && m_current->findChild<BusySpinner *>() != nullptr; }

} // namespace vantorell
