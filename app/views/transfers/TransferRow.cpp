#include "views/transfers/TransferRow.h"

#include "model/browser/BrowserModel.h"
#include "model/jobs/TransferJob.h"
#include "model/jobs/TransferJobTexts.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "model/text/CopyProgressText.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"
#include "task/Clock.h"
#include "views/design/AccessibleElement.h"
#include "views/design/AccessiblePace.h"
#include "views/design/ElidedLabel.h"
#include "views/design/FocusRing.h"
#include "views/design/PacedProgressBar.h"
#include "views/design/PlainText.h"
#include "views/design/SpokenNews.h"
#include "views/design/SymbolView.h"
#include "views/design/Theme.h"
#include "views/transfers/BackupRowButtons.h"
#include "views/transfers/PressOnReturn.h"
#include "views/transfers/ProgressLine.h"
#include "views/transfers/TransferLook.h"
#include "views/transfers/TransfersFeed.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vantorell {

namespace {

// After the focus has landed on the button that replaced the one pressed.
constexpr int kResumedSaidAfterMilliseconds = 300;

using RowState = JobSnapshot::State;
using RowDirection = TransferJob::Direction;

ProgressLine *transferRowLine(QWidget *parent) {
  auto *line = new ProgressLine(parent);
  line->hide();
  return line;
}

void setTransferRowText(ProgressLine *label, const std::optional<QString> &text) {
  const bool show = text && !text->isEmpty();
  if (show && label->text() != *text)
    label->setText(*text);
  if (label->isHidden() == show)
    label->setVisible(show);
}

} // namespace

TransferRow::TransferRow(std::shared_ptr<TransferJob> job, BrowserModel *model, PhoneCenter &center,
                         TransfersFeed &feed, QWidget *parent)
    : QWidget(parent), m_job(std::move(job)), m_model(model), m_hadModel(model != nullptr), m_center(center),
      m_feed(feed) {
  setObjectName(QStringLiteral("transferRow"));
  // One element a screen reader reads by the job's words (and lands on when
  // the job's buttons go), its buttons and lines inside it.
  AccessibleElement::setRole(this, QAccessible::ListItem, true);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 8, 0, 9);
  row->setSpacing(8);

  m_symbol = new SymbolView(QString(), 16, TransferLook::amber(), this);
  m_symbol->setFixedWidth(20);
  m_symbol->setMinimumHeight(18);
  row->addWidget(m_symbol, 0, Qt::AlignTop);

  auto *column = new QVBoxLayout;
  column->setSpacing(3);
  m_title = new QLabel(this);
  m_title->setTextFormat(Qt::PlainText);
  m_title->setWordWrap(true);
  m_title->setFont(Theme::font(TextStyle::callout, QFont::Medium));
  column->addWidget(m_title);
  m_detail = new ElidedLabel(QString(), 2, this);
  m_detail->setElideMode(Qt::ElideMiddle);
  m_detail->setFont(Theme::font(TextStyle::caption));
  // The ink of the two-line detail it starts as; refresh changes both
  // together.
  m_detail->setInk(DynamicColor(Theme::secondaryLabel(this)));
  m_detail->hide();
  column->addWidget(m_detail);
  m_bar = new PacedProgressBar(this);
  m_bar->setTextVisible(false);
  m_bar->setRange(0, TransferLook::kBarScale);
  m_bar->setFixedHeight(Theme::controlHeight(ControlSize::mini) / 2 + 2);
  m_bar->hide();
  column->addWidget(m_bar);
  m_facts = transferRowLine(this);
  column->addWidget(m_facts);
  m_timeLeft = transferRowLine(this);
  column->addWidget(m_timeLeft);
  m_buttonBox = new QWidget(this);
  m_buttonRow = new QHBoxLayout(m_buttonBox);
  m_buttonRow->setContentsMargins(0, 2, 0, 0);
  m_buttonRow->setSpacing(8);
  m_buttonRow->addStretch(1);
  column->addWidget(m_buttonBox);
  column->addStretch(1);
  row->addLayout(column, 1);

  TransferJob *observed = m_job.get();
  connect(observed, &TransferJob::snapshotChanged, this, &TransferRow::refresh);
  connect(observed, &TransferJob::speedChanged, this, &TransferRow::refresh);
  connect(observed, &TransferJob::waitingChanged, this, &TransferRow::refresh);
  connect(observed, &TransferJob::refusedChanged, this, &TransferRow::refresh);
  connect(&m_center, &PhoneCenter::phoneChanged, this, &TransferRow::refresh);
  // What moves with each step is read at the bar's pace, in its turn.
  connect(m_bar, &PacedProgressBar::told, this, &TransferRow::tellSteps);
  refresh();
}

TransferRow::~TransferRow() { AccessiblePace::cancel(this); }

std::vector<RowButton> TransferRow::buttons(const TransferJob &job, const std::optional<QString> &openPhoneId) {
  using Action = RowButton::Action;
  if (job.direction() == RowDirection::backup)
    return BackupRowButtons::buttons(job);
  const JobSnapshot &snapshot = job.snapshot();
  const QString cancelHelp = QStringLiteral("Stops now; files already copied stay, the one in progress is removed");
  switch (snapshot.state) {
  case RowState::queued: return {{Action::cancel, QStringLiteral("Cancel"), cancelHelp}};
  case RowState::running:
    return {{Action::pause, QStringLiteral("Pause"), {}}, {Action::cancel, QStringLiteral("Cancel"), cancelHelp}};
  case RowState::paused:
    return {{Action::resume, QStringLiteral("Resume"), {}}, {Action::cancel, QStringLiteral("Cancel"), cancelHelp}};
  case RowState::completed:
  case RowState::failed:
  case RowState::cancelled: break;
  }
  std::vector<RowButton> buttons;
  if (snapshot.state == RowState::completed && job.destination() && job.report().copied >= 1)
    buttons.push_back({Action::show, QStringLiteral("Show"), {}});
  const std::int64_t failed = TransferJobTexts::failedCount(job);
  const bool cancelledError = snapshot.error && snapshot.error->is(StatusCode::cancelled);
  if (TransferJobTexts::hasProblems(job) && failed >= 1 && !cancelledError) {
    const bool phoneHere = openPhoneId && *openPhoneId == job.phoneId();
    buttons.push_back({Action::retry, QStringLiteral("Retry ") + sentenceLocale().toString(qlonglong(failed)),
                       phoneHere ? QStringLiteral("Copy the rest; files already copied are skipped")
                                 : QStringLiteral("Connect ") + job.shownPhoneName() + QStringLiteral(" to retry"),
                       phoneHere});
  }
  if (!job.report().transfer.failed.empty())
    buttons.push_back({Action::details, QStringLiteral("Details"), {}});
  return buttons;
}

std::pair<QString, TransferRow::Tint> TransferRow::symbol(const TransferJob &job) {
  if (TransferJobTexts::hasProblems(job))
    return {QStringLiteral("exclamationmark.triangle.fill"), Tint::orange};
  // The same mark as its notice: nothing was copied.
  if (TransferJobTexts::copiedNothing(job))
    return {QStringLiteral("info.circle"), Tint::orange};
  if (job.snapshot().state == RowState::completed)
    return {QStringLiteral("checkmark.circle.fill"), Tint::green};
  switch (job.direction()) {
  case RowDirection::toComputer: return {QStringLiteral("arrow.down.to.line"), Tint::amber};
  case RowDirection::toPhone: return {QStringLiteral("arrow.up.to.line"), Tint::amber};
  case RowDirection::importNew: return {QStringLiteral("square.and.arrow.down.on.square"), Tint::amber};
  case RowDirection::backup:
  case RowDirection::backupScan: break;
  }
  return {QStringLiteral("clock.arrow.circlepath"), Tint::amber};
}

QString TransferRow::accessibleValue(const TransferJob &job) {
  const TransferProgress &progress = job.snapshot().progress;
  const std::optional<double> fraction = TransferLook::doneFraction(progress);
  if (!fraction)
    return {};
  const QLocale locale = sentenceLocale();
  return QString::number(TransferLook::wholePercent(*fraction)) + QStringLiteral(" percent, ") +
         locale.toString(qlonglong(progress.filesDone)) + QStringLiteral(" of ") +
         locale.toString(qlonglong(progress.filesTotal)) + QLatin1Char(' ') +
         (progress.filesTotal == 1 ? QStringLiteral("file") : plural(QStringLiteral("file")));
}

bool TransferRow::offScreen() const {
  if (!m_viewport || !isVisible())
    return false;
  const QRect shown(mapTo(m_viewport, QPoint(0, 0)), size());
  return !shown.intersects(m_viewport->rect());
}

void TransferRow::refreshIfBehind() {
  if (m_behind && !offScreen())
    refresh();
}

void TransferRow::paintEvent(QPaintEvent *) {
  // The divider under the row.
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(0, height() - 1, width(), height() - 1);
  // A row without buttons takes the keys itself, and shows it.
  if (hasFocus()) {
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal half = FocusRing::width / 2;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(half, half + 2, -half, -half - 2), 4, 4);
    FocusRing::paint(painter, shape, this);
  }
}

void TransferRow::focusInEvent(QFocusEvent *event) {
  QWidget::focusInEvent(event);
  update();
}

void TransferRow::focusOutEvent(QFocusEvent *event) {
  QWidget::focusOutEvent(event);
  update();
}

void TransferRow::refresh() {
  if (offScreen()) {
    m_behind = true;
    return;
  }
  m_behind = false;
  const TransferJob &job = *m_job;
  const JobSnapshot &snapshot = job.snapshot();
  const TransferProgress &progress = snapshot.progress;

  const auto [symbolName, tint] = symbol(job);
  if (m_symbol->symbol() != symbolName) {
    m_symbol->setSymbol(symbolName);
    m_symbol->setTint(tint == Tint::orange  ? TransferLook::orange()
                      : tint == Tint::green ? TransferLook::green()
                                            : TransferLook::amber());
  }
  const QString symbolLabel = job.direction() == RowDirection::toPhone ? QStringLiteral("To ") + job.shownPhoneName()
                                                                       : QStringLiteral("To Computer");
  if (m_symbol->accessibleName() != symbolLabel)
    m_symbol->setAccessibleName(symbolLabel);

  // The job's texts quote the phone's names and the core's sentences: they
  // show through the gate.
  const QString title = leftToRight(ShownText::sentence(TransferJobTexts::title(job)), m_title);
  if (m_title->text() != title)
    m_title->setText(title);

  const bool problems = TransferJobTexts::hasProblems(job);
  std::optional<QString> detail = TransferJobTexts::detail(job, Clock::shared().wallNow());
  if (detail)
    detail = ShownText::sentence(*detail);
  const bool showDetail = detail && !detail->isEmpty();
  if (showDetail) {
    if (m_detail->text() != *detail)
      m_detail->setText(*detail);
    const int lines = problems ? 6 : 2;
    if (m_detail->maxLines() != lines) {
      m_detail->setMaxLines(lines);
      if (problems)
        m_detail->setInk(std::nullopt);
      else
        m_detail->setInk(DynamicColor(Theme::secondaryLabel(this)));
    }
  }
  if (m_detail->isHidden() == showDetail)
    m_detail->setVisible(showDetail);

  // The progress part.
  Progress shown = Progress::none;
  const bool scanning = job.direction() == RowDirection::backup && progress.phase == QStringLiteral("scanning");
  if (scanning && job.running())
    shown = Progress::scanning;
  else if (job.running() && snapshot.state != RowState::queued)
    shown = Progress::bar;
  if (shown == Progress::scanning) {
    if (m_bar->maximum() != 0)
      m_bar->setRange(0, 0);
  } else if (shown == Progress::bar) {
    if (m_bar->maximum() == 0)
      m_bar->setRange(0, TransferLook::kBarScale);
    m_bar->setProgress(TransferLook::barSteps(TransferLook::doneFraction(progress)));
  }
  if (m_bar->isHidden() == (shown != Progress::none))
    m_bar->setVisible(shown != Progress::none);
  m_progress = shown;
  // Only a running job's steps wait for their turn; a pause or an end is
  // read as it comes.
  const bool stepping = snapshot.state == RowState::running;
  const bool running = snapshot.state == RowState::running;
  setTransferRowText(m_facts, shown == Progress::bar ? std::optional<QString>(CopyProgressText::facts(
                                                           progress, running ? job.speed() : std::nullopt))
                                                     : std::nullopt);
  setTransferRowText(m_timeLeft, shown == Progress::bar && running
                                     ? CopyProgressText::timeLeft(progress.bytesTotal - progress.bytesDone, job.speed())
                                     : std::nullopt);

  std::optional<QString> openPhone;
  if (const auto &phone = m_center.phone())
    openPhone = phone->id;

  m_stepping = stepping;
  if (stepping) {
    if (!m_stepsTold)
      tellSteps();
    else
      // Told with the bar's next turn, or in a turn of the row's own when
      // the bar has nothing new to tell.
      AccessiblePace::request(this, [this] { tellSteps(); });
  } else {
    AccessiblePace::cancel(this);
    m_bar->tellNow();
    tellSteps();
  }
  if (m_title->text() != m_titleBefore) {
    m_titleBefore = m_title->text();
    Q_EMIT titleChanged();
  }
  setButtons(buttons(job, openPhone));
  nameParts();
  // A row left without buttons (a finished job with nothing to show or
  // retry) is a stop of its own, so that the keys still reach what became
  // of the job.
  const Qt::FocusPolicy policy = m_buttons.empty() ? Qt::TabFocus : Qt::NoFocus;
  if (focusPolicy() != policy) {
    setFocusPolicy(policy);
    Q_EMIT buttonsChanged();
  }
}

bool TransferRow::isStop() const { return focusPolicy() != Qt::NoFocus; }

void TransferRow::tellSteps() {
  // The value ("25 percent, 3 of 12 files"), the file under way and the
  // facts and time-left lines, as they are now. A finished job is read by
  // its second line instead ("The file in progress was removed").
  AccessiblePace::cancel(this);
  m_stepsTold = m_stepping;
  const QString value = accessibleValue(*m_job);
  m_value = value;
  if (const QString description = m_job->running() ? value : detailText(); accessibleDescription() != description)
    setAccessibleDescription(description);
  m_detail->setSpokenText(std::nullopt);
  if (m_stepping)
    m_detail->setSpokenText(m_detail->text());
  m_facts->speak();
  m_timeLeft->speak();
}

void TransferRow::setNameSuffix(const QString &suffix) {
  if (suffix == m_suffix)
    return;
  m_suffix = suffix;
  nameParts();
}

QString TransferRow::spokenName() const { return m_title->text() + m_suffix; }

void TransferRow::nameParts() {
  // The row is read by its job, and so are its bar and each button: the
  // list holds a Show or a Cancel for every job, and two jobs with the same
  // words are told apart by the list's suffix.
  const QString name = spokenName();
  if (accessibleName() != name)
    setAccessibleName(name);
  if (m_bar->accessibleName() != name)
    m_bar->setAccessibleName(name);
  for (std::size_t index = 0; index < m_buttons.size() && index < m_shown.size(); ++index) {
    if (const QString button = ShownText::sentence(m_shown[index].title) + QStringLiteral(", ") + name;
        m_buttons[index]->accessibleName() != button)
      m_buttons[index]->setAccessibleName(button);
    // A paused job's Resume says so: the focus lands on it as the job pauses.
    // The button the keys are on keeps the words it was given as they
    // landed (the facts of that moment, see eventFilter).
    if (m_buttons[index]->hasFocus())
      continue;
    const QString state = buttonDescription(index, false);
    if (m_buttons[index]->accessibleDescription() != state)
      m_buttons[index]->setAccessibleDescription(state);
  }
}

QString TransferRow::buttonDescription(std::size_t index, bool steps) const {
  QStringList words;
  if (index < m_shown.size() && m_shown[index].action == RowButton::Action::resume)
    words << QStringLiteral("Paused");
  if (steps) {
    for (const QString &line : {factsText(), timeLeftText()})
      if (!line.isEmpty())
        words << ShownText::sentence(line);
    // A description of its own takes the place of the help a screen reader
    // reads otherwise: the help goes last.
    if (index < m_buttons.size() && !m_buttons[index]->toolTip().isEmpty())
      words << m_buttons[index]->toolTip();
  }
  return words.join(QStringLiteral(". "));
}

bool TransferRow::eventFilter(QObject *watched, QEvent *event) {
  // The facts and time-left lines take no focus: the button the keys land
  // on is read with them, as they show then. Given as the focus comes, not
  // at each step: a screen reader reads out every new description of the
  // focus, and a stream of them keeps it from the user's keys.
  if (event->type() == QEvent::FocusIn)
    for (std::size_t index = 0; index < m_buttons.size(); ++index)
      if (m_buttons[index] == watched) {
        const QString described = buttonDescription(index, true);
        if (m_buttons[index]->accessibleDescription() != described)
          m_buttons[index]->setAccessibleDescription(described);
      }
  return QWidget::eventFilter(watched, event);
}

void TransferRow::setButtons(std::vector<RowButton> buttons) {
  if (buttons == m_shown)
    return;
  // Same titles in the same order: only help and enabling change.
  const bool sameTitles = buttons.size() == m_shown.size() &&
                          std::equal(buttons.begin(), buttons.end(), m_shown.begin(),
                                     [](const RowButton &a, const RowButton &b) { return a.title == b.title; });
  m_shown = std::move(buttons);
  if (!sameTitles) {
    // The focus stays in the row: on the button in the same place (Resume
    // where Pause was), else on the last one, else on the row itself, so
    // that a screen reader says what became of the job, not of another.
    int focused = -1;
    for (std::size_t index = 0; index < m_buttons.size(); ++index)
      if (m_buttons[index]->hasFocus())
        focused = int(index);
    const std::vector<QPushButton *> old = std::move(m_buttons);
    m_buttons.clear();
    for (std::size_t index = 0; index < m_shown.size(); ++index) {
      auto *push = new QPushButton(plainActionText(m_shown[index].title), m_buttonBox);
      push->setAutoDefault(false);
      pressOnReturn(push);
      m_buttonRow->insertWidget(int(index), push);
      push->installEventFilter(this);
      connect(push, &QPushButton::clicked, this, [this, index] {
        // The button as it was built: Resume stays Resume until the row
        // changes it.
        if (index < m_shown.size())
          press(m_shown[index]);
      });
      m_buttons.push_back(push);
    }
    for (std::size_t index = 0; index < m_shown.size(); ++index) {
      m_buttons[index]->setEnabled(m_shown[index].enabled);
      m_buttons[index]->setToolTip(ShownText::sentence(m_shown[index].help));
    }
    // Named before they are shown and take the focus: the name is what a
    // screen reader says as the focus lands.
    nameParts();
    for (QPushButton *push : m_buttons)
      push->show();
    if (focused >= 0) {
      if (!m_buttons.empty())
        m_buttons[std::min<std::size_t>(std::size_t(focused), m_buttons.size() - 1)]->setFocus(Qt::OtherFocusReason);
      else
        setFocus(Qt::OtherFocusReason);
    }
    // A press may be what changed the job: its button goes after the press.
    for (QPushButton *push : old) {
      push->hide();
      m_buttonRow->removeWidget(push);
      push->deleteLater();
    }
    Q_EMIT buttonsChanged();
    return;
  }
  for (std::size_t index = 0; index < m_shown.size(); ++index) {
    m_buttons[index]->setEnabled(m_shown[index].enabled);
    m_buttons[index]->setToolTip(ShownText::sentence(m_shown[index].help));
  }
}

void TransferRow::press(const RowButton &button) {
  using Action = RowButton::Action;
  // A window that closed leaves no window to act on.
  BrowserModel *model = m_hadModel ? m_model.data() : nullptr;
  if (m_hadModel && !model && (button.action == Action::details || button.action == Action::backUpAgain))
    return;
  switch (button.action) {
  case Action::pause: m_feed.pauseOrResume(*m_job, true); break;
  case Action::resume: {
    // Pause's words ("Paused") come with the Resume the focus lands on; the
    // Pause that replaces Resume says nothing of it, so it is said once the
    // focus has landed.
    m_feed.pauseOrResume(*m_job, false);
    QWidget *shown = window();
    QTimer::singleShot(kResumedSaidAfterMilliseconds, shown, [shown] { sayNews(shown, QStringLiteral("Resumed")); });
    break;
  }
  case Action::cancel: m_feed.cancel(*m_job); break;
  case Action::show: m_feed.show(*m_job); break;
  case Action::retry: m_feed.retry(m_job); break;
  case Action::details: BackupRowButtons::openFailures(*m_job, model); break;
  case Action::backUpAgain: BackupRowButtons::backUpAgain(model); break;
  }
}

QString TransferRow::symbolName() const { return m_symbol->symbol(); }
QString TransferRow::titleText() const { return m_title->text(); }
QString TransferRow::detailText() const { return m_detail->isHidden() ? QString() : m_detail->text(); }
bool TransferRow::detailProblem() const { return m_detail->maxLines() == 6; }
TransferRow::Progress TransferRow::progressShown() const { return m_progress; }
int TransferRow::barSteps() const { return m_progress == Progress::bar ? m_bar->progress() : 0; }
QString TransferRow::factsText() const { return m_facts->isHidden() ? QString() : m_facts->text(); }
QString TransferRow::timeLeftText() const { return m_timeLeft->isHidden() ? QString() : m_timeLeft->text(); }

QPushButton *TransferRow::button(const QString &title) const {
  for (QPushButton *push : m_buttons)
    if (push->text() == title)
      return push;
  return nullptr;
}

} // namespace vantorell
