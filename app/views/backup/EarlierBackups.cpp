/*
 * Lists past backup runs in a panel under a header button, with both following the sheet model. A
 * click on the header only flips the model's showHistory flag; the model's signals lead to
 * refresh, which sets the header and then rebuilds the panel if the snapshot in m_shown differs
 * from what should show now. setRuns drops that snapshot to force a rebuild, since the runs aren't
 * part of it. A rebuild replaces the row, label and button pointers that the accessors give out,
 * so they shouldn't be kept across a refresh.
 */
#include "views/backup/EarlierBackups.h"

#include "model/backup/BackupSheetModel.h"
#include "model/backuprules/BackupRules.h"
#include "model/phone/ConnectedPhone.h"
#include "model/text/Formatting.h"
#include "task/Clock.h"
#include "views/backup/BackupDivider.h"
#include "views/backup/ChecklistRowStyle.h"
#include "views/design/AccessibleElement.h"
#include "views/design/BrowserColors.h"
#include "views/design/PlainText.h"
#include "views/design/RaisedSurface.h"
#include "views/design/ReadableRow.h"
#include "views/design/SpokenNews.h"
#include "views/design/SymbolView.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

namespace vantorell {

namespace {

// The disclosure row: a chevron that points down while the panel is open,
// the title, and the whole row to click, drawn in the checklist row style.
class EarlierBackupsHeader : public QAbstractButton {
public:
  explicit EarlierBackupsHeader(QWidget *parent) : QAbstractButton(parent) {
    // A button that shows whether its panel is open, from the first time
    // anything reads it.
    AccessibleElement::setRole(this, QAccessible::Button);
    AccessibleElement::setExpanded(this, true, false);
    // A press from assistive technology goes through click(), so it runs the same clicked handler
    // as the mouse and the keyboard.
    AccessibleElement::setPress(this, [this] { click(); });
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setMinimumHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // This text is what sizeHint measures, paintEvent draws and the accessible name repeats.
    setText(QStringLiteral("Earlier backups"));
    setAccessibleName(text());
  }

  bool isOpen() const { return m_open; }
  // Read as expanded or collapsed, as a tree's branch is.
  void setOpen(bool open) {
    // Only mirrors the model's flag. A click doesn't come here directly: it changes the model, and
    // refresh then calls this, also when nothing changed.
    m_open = open;
    AccessibleElement::setExpanded(this, true, open);
    // Its value too, as the panel's state is shown beside its name.
    AccessibleElement::setValue(this, open ? QStringLiteral("shown") : QStringLiteral("hidden"));
    update();
  }

  QSize sizeHint() const override {
    // The 40 covers the 32 that paintEvent leaves before the text (4 + 20 for the chevron's frame,
    // then 8) and 8 after it, of which the text's rectangle may use 4.
    return {QFontMetrics(Theme::font(TextStyle::headline)).horizontalAdvance(text()) + 40, 44};
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    ChecklistRowStyle style{hasFocus()};
    style.paintBackground(painter, rect(), isDown(), this);
    const QColor ink = Theme::label(this);
    // The chevron, 11 points, in a frame 20 wide.
    const QRectF frame(4, 0, 20, height());
    const QRectF glyph(frame.center().x() - 5.5, frame.center().y() - 5.5, 11, 11);
    painter.save();
    // Turns the chevron about its own centre: the origin moves there, the painter rotates, and the
    // origin moves back. At height 44 the centre is (14, 22). Qt's y axis points down, so 90
    // degrees turns right into down. The restore below keeps the title from being rotated as well.
    painter.translate(glyph.center());
    if (m_open)
      painter.rotate(90);
    painter.translate(-glyph.center());
    Symbols::paint(painter, QStringLiteral("chevron.right"), glyph, ink);
    painter.restore();
    painter.setFont(Theme::font(TextStyle::headline));
    painter.setPen(ink);
    painter.drawText(QRectF(frame.right() + 8, 0, width() - frame.right() - 12, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
    // Painted last so that the title doesn't cover the ring; it draws nothing without focus.
    style.paintRing(painter, rect(), this);
  }
  void focusInEvent(QFocusEvent *event) override {
    QAbstractButton::focusInEvent(event);
    // paintEvent reads hasFocus() when it runs, so the ring only appears or goes with a repaint.
    update();
  }
  void focusOutEvent(QFocusEvent *event) override {
    QAbstractButton::focusOutEvent(event);
    update();
  }

private:
  bool m_open = false;
};

// The panel's raised surface.
class EarlierBackupsPanel : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    raisedSurface(painter, QRectF(rect()), 12, this);
  }
};

QFrame *earlierDivider(QWidget *parent) { return new BackupDivider(parent); }

// Shared by the run rows and the missing files line so that their texts line up: both put a symbol
// 20 wide first, and with the spacing of 8 the text starts at 28. The row owns the layout.
QHBoxLayout *earlierRowLayout(QWidget *row) {
  row->setMinimumHeight(44);
  auto *line = new QHBoxLayout(row);
  line->setContentsMargins(0, 8, 0, 8);
  line->setSpacing(8);
  return line;
}

} // namespace

// The sheet may be null or go away before this widget: m_sheet is a QPointer, and the handlers
// test it when they run. m_panelLayout is built on m_panel, so m_panel has to stay declared before
// it.
EarlierBackups::EarlierBackups(BackupSheetModel *sheet, std::vector<BackupManifest::Run> runs, QWidget *parent)
    : QWidget(parent), m_sheet(sheet), m_runs(std::move(runs)), m_header(new EarlierBackupsHeader(this)),
      m_panel(new EarlierBackupsPanel(this)), m_panelLayout(new QVBoxLayout(m_panel)) {
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  stack->addWidget(m_header);
  stack->addWidget(m_panel);
  m_panelLayout->setContentsMargins(16, 4, 16, 4);
  m_panelLayout->setSpacing(0);
  connect(m_header, &QAbstractButton::clicked, this, [this] {
    if (!m_sheet)
      return;
    m_sheet->setShowHistory(!m_sheet->showHistory());
    // The header keeps the keyboard; what its press did is said.
    const qsizetype runs = std::min<qsizetype>(qsizetype(m_runs.size()), shownRuns);
    // The flag is read again after the change, so the news tells the state the model ended up in.
    // The number is what the panel lists, not what the manifest holds: 14 runs are said as “10
    // backups”, a single one as “1 backup”.
    sayNews(m_header, m_sheet->showHistory() ? QStringLiteral("Earlier backups shown, ") + QString::number(runs) +
                                                   (runs == 1 ? QStringLiteral(" backup") : QStringLiteral(" backups"))
                                             : QStringLiteral("Earlier backups hidden"));
  });
  if (sheet) {
    for (auto signal :
         {&BackupSheetModel::showHistoryChanged, &BackupSheetModel::scanChanged, &BackupSheetModel::phoneChanged})
      connect(sheet, signal, this, &EarlierBackups::refresh);
  }
  // m_shown is still empty, so this first call can't return early; it hides the panel if the
  // history is closed or there is no sheet.
  refresh();
}

void EarlierBackups::setRuns(std::vector<BackupManifest::Run> runs) {
  if (runs == m_runs)
    return;
  m_runs = std::move(runs);
  // Without this, refresh would find the same open flag, phone and missing count as before and
  // leave the old runs on show.
  m_shown.reset();
  refresh();
}

// Only exactly 1 takes “is”. refresh asks for this line just when at least one file is missing.
QString EarlierBackups::missingLine(std::int64_t missing, std::int64_t missingBytes) {
  return countPhrase(missing, QStringLiteral("file")) +
         (missing == 1 ? QStringLiteral(" is") : QStringLiteral(" are")) +
         QStringLiteral(" no longer on the phone · ") + byteString(missingBytes);
}

QString EarlierBackups::symbolOf(const BackupManifest::Run &run) {
  // Failed files outrank the state: a completed run with 2 failures gets the triangle, not the
  // checkmark. A run without failures in a state other than “completed” counts as stopped.
  // symbolLabel tests in the same order, and the two have to stay in step or the symbol and its
  // spoken label would disagree.
  if (run.failedCount >= 1)
    return QStringLiteral("exclamationmark.triangle.fill");
  if (run.state == QLatin1String("completed"))
    return QStringLiteral("checkmark.circle");
  return QStringLiteral("pause.circle");
}

QString EarlierBackups::symbolLabel(const BackupManifest::Run &run) {
  if (run.failedCount >= 1)
    return QStringLiteral("With problems");
  if (run.state == QLatin1String("completed"))
    return QStringLiteral("Finished");
  return QStringLiteral("Stopped");
}

// isHidden tells what refresh last set, even while the window around the panel isn't on screen;
// isVisible would be false then.
bool EarlierBackups::panelShown() const { return !m_panel->isHidden(); }

QString EarlierBackups::cleanupText() const { return m_cleanup ? m_cleanup->text() : QString(); }

// Builds one row and records its parts in m_runRows, but leaves placing it to the caller. The
// order of the calls is therefore the order of runRows().
QWidget *EarlierBackups::runRow(const BackupManifest::Run &run, const QString &phone) {
  // Reached by Tab and read whole: when, how it went, what it did.
  auto *row = new ReadableRow(m_panel);
  QHBoxLayout *line = earlierRowLayout(row);
  const bool problems = run.failedCount >= 1;
  const qreal glyph = QFontMetricsF(Theme::font(TextStyle::body)).height();
  auto *symbol =
      new SymbolView(symbolOf(run), glyph,
                     problems ? BrowserColors::orange() : DynamicColor(QColor(Theme::secondaryLabel(this))), row);
  symbol->setFixedWidth(20);
  symbol->setAccessibleName(symbolLabel(run));
  line->addWidget(symbol, 0, Qt::AlignVCenter);

  auto *column = new QVBoxLayout;
  column->setSpacing(2);
  // The finishing time is in seconds since the epoch, so it is read as UTC; the local zone comes
  // in only when the day and time are put into words.
  const QDateTime finished = QDateTime::fromSecsSinceEpoch(run.finished, QTimeZone::utc());
  QLabel *when = plainLabel(BackupRules::dayAndTime(finished, Clock::shared().wallNow(), QTimeZone::systemTimeZone()),
                            TextStyle::body, row);
  QLabel *outcome = plainLabel(BackupRules::runLine(run, phone), TextStyle::callout, row);
  makeSecondary(outcome);
  column->addWidget(when);
  column->addWidget(outcome);
  line->addLayout(column, 1);
  line->addSpacing(8);

  // Put together from the labels' own texts, so what is read can't drift from what is shown. The
  // symbol's meaning goes in the middle in lower case: the time, then “, with problems. ”, then
  // the outcome.
  row->setSpoken(when->text() + QStringLiteral(", ") + symbolLabel(run).toLower() + QStringLiteral(". ") +
                 outcome->text());

  RunRow shown{row, symbol, when, outcome, nullptr};
  if (problems) {
    shown.details = new QPushButton(QStringLiteral("Details"), row);
    shown.details->setAutoDefault(false);
    // The handler keeps its own copy of the run, because `run` refers into m_runs, which setRuns
    // replaces.
    connect(shown.details, &QPushButton::clicked, this, [this, run] {
      if (m_sheet)
        m_sheet->setFailuresRun(run);
    });
    line->addWidget(shown.details, 0, Qt::AlignVCenter);
  }
  m_runRows.push_back(shown);
  return row;
}

// Brings the header and the panel in line with the model. The header is set on each call, while
// the panel is left alone when m_shown already matches.
void EarlierBackups::refresh() {
  const bool open = m_sheet && m_sheet->showHistory();
  // Has to be read before setOpen below, which overwrites the header's old state. It is true only
  // on the change from closed to open, so later refreshes of an open panel don't scroll the sheet.
  const bool opening = open && !static_cast<EarlierBackupsHeader *>(m_header)->isOpen();
  static_cast<EarlierBackupsHeader *>(m_header)->setOpen(open);
  // Opened, the panel comes into sight in the sheet that scrolls it, once
  // it is laid out.
  if (opening)
    QTimer::singleShot(0, this, [this] {
      // Looks for the nearest scroll area among the ancestors; without one nothing scrolls.
      for (QWidget *up = parentWidget(); up; up = up->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
          // The panel may have been closed again by the time this runs, and then the header stands
          // in for it. The header is asked for last, so it stays in sight when the two don't fit
          // together.
          scroll->ensureWidgetVisible(m_panel->isVisible() ? m_panel : m_header, 0, 0);
          scroll->ensureWidgetVisible(m_header, 0, 0);
          return;
        }
    });

  // The panel is built afresh only when what it shows changed: a count
  // snapshot arrives several times a second, and a rebuilt row loses its
  // focus and the click under way.
  Shown now{open, m_sheet && m_sheet->phone() ? m_sheet->phone()->name() : QString(), std::nullopt};
  // The missing count enters the snapshot only once the scan is done and found at least one file.
  // While counting goes on it stays empty, so those signals compare equal and cause no rebuild.
  if (m_sheet) {
    const BackupSheetModel::Scan &counted = m_sheet->scan();
    if (counted.is(BackupSheetModel::Scan::Kind::done) && counted.report().missing >= 1)
      now.missing = std::pair(counted.report().missing, counted.report().missingBytes);
  }
  // An empty m_shown equals no snapshot, so the first call and the one after setRuns get past
  // this.
  if (m_shown == now)
    return;
  m_shown = now;

  // The panel holds at most ten rows and a line.
  while (QLayoutItem *item = m_panelLayout->takeAt(0)) {
    if (QWidget *widget = item->widget()) {
      // takeAt hands over the layout item but not its widget, which m_panel still owns. Deletion
      // waits for the event loop, so a button whose click led here isn't destroyed under its own
      // signal; hiding takes the old row out of sight meanwhile.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  // Cleared before the returns below, so a closed panel gives no run rows, and one without missing
  // files has an empty cleanupText and a null reviewButton.
  m_runRows.clear();
  m_cleanup = nullptr;
  m_review = nullptr;
  m_panel->setVisible(open);
  if (!open || !m_sheet)
    return;

  const QString phone = m_sheet->phone() ? m_sheet->phone()->shownName() : QStringLiteral("your phone");
  int listed = 0;
  // m_runs has the latest run last, so it is walked backwards: of 12 runs, those at index 11 down
  // to 2 are listed. A divider goes before each row but the first.
  for (auto run = m_runs.rbegin(); run != m_runs.rend() && listed < shownRuns; ++run, ++listed) {
    if (listed > 0)
      m_panelLayout->addWidget(earlierDivider(m_panel));
    m_panelLayout->addWidget(runRow(*run, phone));
  }

  const BackupSheetModel::Scan &scan = m_sheet->scan();
  // The same test as for the snapshot's missing count above. The two must change together, or this
  // line could come or go without the panel being rebuilt.
  if (!scan.is(BackupSheetModel::Scan::Kind::done) || scan.report().missing < 1)
    return;
  m_panelLayout->addWidget(earlierDivider(m_panel));
  auto *row = new QWidget(m_panel);
  QHBoxLayout *line = earlierRowLayout(row);
  const qreal glyph = QFontMetricsF(Theme::font(TextStyle::body)).height();
  auto *tray =
      new SymbolView(QStringLiteral("tray.full"), glyph, DynamicColor(QColor(Theme::secondaryLabel(this))), row);
  tray->setFixedWidth(20);
  line->addWidget(tray, 0, Qt::AlignVCenter);
  m_cleanup = plainLabel(missingLine(scan.report().missing, scan.report().missingBytes), TextStyle::callout, row);
  line->addWidget(m_cleanup, 1, Qt::AlignVCenter);
  line->addSpacing(8);
  m_review = new QPushButton(QStringLiteral("Review…"), row);
  m_review->setAutoDefault(false);
  // The keys reach only the button: it is read with the line it reviews.
  m_review->setAccessibleDescription(m_cleanup->text());
  connect(m_review, &QPushButton::clicked, this, [this] {
    if (m_sheet)
      m_sheet->setShowCleanup(true);
  });
  line->addWidget(m_review, 0, Qt::AlignVCenter);
  m_panelLayout->addWidget(row);
}

} // namespace vantorell
