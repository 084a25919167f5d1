#include "views/backup/EarlierBackups.h"

#include "model/ConnectedPhone.h"
#include "model/backup/BackupRules.h"
#include "views/backup/BackupDivider.h"
#include "model/backup/BackupSheetModel.h"
#include "views/backup/ChecklistRowStyle.h"
#include "views/browser/BrowserColors.h"
#include "model/text/Formatting.h"
#include "views/design/PlainText.h"
#include "views/design/RaisedSurface.h"
#include "views/design/SymbolView.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

namespace vantorell {

namespace {

// The disclosure row: a chevron that points down while the panel is open,
// the title, and the whole row to click, drawn in the checklist row style.
class EarlierBackupsHeader : public QAbstractButton {
public:
  explicit EarlierBackupsHeader(QWidget *parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setMinimumHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(QStringLiteral("Earlier backups"));
    setAccessibleName(text());
  }

  void setOpen(bool open) {
    open_ = open;
    setAccessibleDescription(open ? QStringLiteral("shown") : QStringLiteral("hidden"));
    update();
  }

  QSize sizeHint() const override {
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
    painter.translate(glyph.center());
    if (open_)
      painter.rotate(90);
    painter.translate(-glyph.center());
    Symbols::paint(painter, QStringLiteral("chevron.right"), glyph, ink);
    painter.restore();
    painter.setFont(Theme::font(TextStyle::headline));
    painter.setPen(ink);
    painter.drawText(QRectF(frame.right() + 8, 0, width() - frame.right() - 12, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
    style.paintRing(painter, rect(), this);
  }
  void focusInEvent(QFocusEvent *event) override {
    QAbstractButton::focusInEvent(event);
    update();
  }
  void focusOutEvent(QFocusEvent *event) override {
    QAbstractButton::focusOutEvent(event);
    update();
  }

private:
  bool open_ = false;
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

QHBoxLayout *earlierRowLayout(QWidget *row) {
  row->setMinimumHeight(44);
  auto *line = new QHBoxLayout(row);
  line->setContentsMargins(0, 8, 0, 8);
  line->setSpacing(8);
  return line;
}

} // namespace

EarlierBackups::EarlierBackups(BackupSheetModel *sheet, std::vector<BackupManifest::Run> runs, QWidget *parent)
    : QWidget(parent), sheet_(sheet), runs_(std::move(runs)), header_(new EarlierBackupsHeader(this)),
      panel_(new EarlierBackupsPanel(this)), panelLayout_(new QVBoxLayout(panel_)) {
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  stack->addWidget(header_);
  stack->addWidget(panel_);
  panelLayout_->setContentsMargins(16, 4, 16, 4);
  panelLayout_->setSpacing(0);
  connect(header_, &QAbstractButton::clicked, this, [this] {
    if (sheet_)
      sheet_->setShowHistory(!sheet_->showHistory());
  });
  if (sheet) {
    for (auto signal : {&BackupSheetModel::showHistoryChanged, &BackupSheetModel::scanChanged,
                        &BackupSheetModel::phoneChanged})
      connect(sheet, signal, this, &EarlierBackups::refresh);
  }
  refresh();
}

void EarlierBackups::setRuns(std::vector<BackupManifest::Run> runs) {
  if (runs == runs_)
    return;
  runs_ = std::move(runs);
  shown_.reset();
  refresh();
}

QString EarlierBackups::missingLine(std::int64_t missing, std::int64_t missingBytes) {
  return countPhrase(missing, QStringLiteral("file")) +
         (missing == 1 ? QStringLiteral(" is") : QStringLiteral(" are")) + QStringLiteral(" no longer on the phone · ") +
         byteString(missingBytes);
}

QString EarlierBackups::symbolOf(const BackupManifest::Run &run) {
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

bool EarlierBackups::panelShown() const { return !panel_->isHidden(); }

QString EarlierBackups::cleanupText() const { return cleanup_ ? cleanup_->text() : QString(); }

QWidget *EarlierBackups::runRow(const BackupManifest::Run &run, const QString &phone) {
  auto *row = new QWidget(panel_);
  QHBoxLayout *line = earlierRowLayout(row);
  const bool problems = run.failedCount >= 1;
  const qreal glyph = QFontMetricsF(Theme::font(TextStyle::body)).height();
  auto *symbol = new SymbolView(symbolOf(run), glyph,
                                problems ? BrowserColors::orange() : DynamicColor(QColor(Theme::secondaryLabel(this))),
                                row);
  symbol->setFixedWidth(20);
  symbol->setAccessibleName(symbolLabel(run));
  line->addWidget(symbol, 0, Qt::AlignVCenter);

  auto *column = new QVBoxLayout;
  column->setSpacing(2);
  const QDateTime finished = QDateTime::fromSecsSinceEpoch(run.finished, QTimeZone::utc());
  QLabel *when = plainLabel(BackupRules::dayAndTime(finished, QTimeZone::systemTimeZone()), TextStyle::body, row);
  QLabel *outcome = plainLabel(BackupRules::runLine(run, phone), TextStyle::callout, row);
  makeSecondary(outcome);
  column->addWidget(when);
  column->addWidget(outcome);
  line->addLayout(column, 1);
  line->addSpacing(8);

  RunRow shown{row, symbol, when, outcome, nullptr};
  if (problems) {
    shown.details = new QPushButton(QStringLiteral("Details"), row);
    shown.details->setAutoDefault(false);
    connect(shown.details, &QPushButton::clicked, this, [this, run] {
      if (sheet_)
        sheet_->setFailuresRun(run);
    });
    line->addWidget(shown.details, 0, Qt::AlignVCenter);
  }
  runRows_.push_back(shown);
  return row;
}

void EarlierBackups::refresh() {
  const bool open = sheet_ && sheet_->showHistory();
  static_cast<EarlierBackupsHeader *>(header_)->setOpen(open);

  // The panel is built afresh only when what it shows changed: a count
  // snapshot arrives several times a second, and a rebuilt row loses its
  // focus and the click under way.
  Shown now{open, sheet_ && sheet_->phone() ? sheet_->phone()->name() : QString(), std::nullopt};
  if (sheet_) {
    const BackupSheetModel::Scan &counted = sheet_->scan();
    if (counted.is(BackupSheetModel::Scan::Kind::done) && counted.report().missing >= 1)
      now.missing = std::pair(counted.report().missing, counted.report().missingBytes);
  }
  if (shown_ == now)
    return;
  shown_ = now;

  // The panel holds at most ten rows and a line.
  while (QLayoutItem *item = panelLayout_->takeAt(0)) {
    if (QWidget *widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  runRows_.clear();
  cleanup_ = nullptr;
  review_ = nullptr;
  panel_->setVisible(open);
  if (!open || !sheet_)
    return;

  const QString phone = sheet_->phone() ? sheet_->phone()->name() : QStringLiteral("your phone");
  int listed = 0;
  for (auto run = runs_.rbegin(); run != runs_.rend() && listed < shownRuns; ++run, ++listed) {
    if (listed > 0)
      panelLayout_->addWidget(earlierDivider(panel_));
    panelLayout_->addWidget(runRow(*run, phone));
  }

  const BackupSheetModel::Scan &scan = sheet_->scan();
  if (!scan.is(BackupSheetModel::Scan::Kind::done) || scan.report().missing < 1)
    return;
  panelLayout_->addWidget(earlierDivider(panel_));
  auto *row = new QWidget(panel_);
  QHBoxLayout *line = earlierRowLayout(row);
  const qreal glyph = QFontMetricsF(Theme::font(TextStyle::body)).height();
  auto *tray = new SymbolView(QStringLiteral("tray.full"), glyph, DynamicColor(QColor(Theme::secondaryLabel(this))), row);
  tray->setFixedWidth(20);
  line->addWidget(tray, 0, Qt::AlignVCenter);
  cleanup_ = plainLabel(missingLine(scan.report().missing, scan.report().missingBytes), TextStyle::callout, row);
  line->addWidget(cleanup_, 1, Qt::AlignVCenter);
  line->addSpacing(8);
  review_ = new QPushButton(QStringLiteral("Review…"), row);
  review_->setAutoDefault(false);
  connect(review_, &QPushButton::clicked, this, [this] {
    if (sheet_)
      sheet_->setShowCleanup(true);
  });
  line->addWidget(review_, 0, Qt::AlignVCenter);
  panelLayout_->addWidget(row);
}

} // namespace vantorell
