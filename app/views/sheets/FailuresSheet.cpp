/*
 * Shows one job's copy failures as rows and rebuilds them only when their text differs. The
 * constructor, take() and JobWatch's signals lead to refresh(), which looks the job up by id,
 * turns each failure into a name and a message, and compares the result with m_shown, from which
 * the present rows were built. The header is set before that comparison, so a new title shows even
 * when the rows stay. refresh() needs build() to have run first, since setHeader() does nothing
 * without the scaffold.
 */
#include "views/sheets/FailuresSheet.h"
#include "model/text/ShownText.h"

#include "model/jobs/JobWatch.h"
#include "model/jobs/TransferCenterInterface.h"
#include "model/jobs/TransferJob.h"
#include "model/jobs/TransferJobTexts.h"
#include "model/text/Formatting.h"
#include "views/design/PlainText.h"
#include "views/design/Theme.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace vantorell {

namespace {

// The thin line under each failure.
class FailuresDivider final : public QWidget {
public:
  explicit FailuresDivider(QWidget *parent = nullptr) : QWidget(parent) { setFixedHeight(1); }

protected:
  // The colour is resolved at each paint rather than stored, so a repaint picks up a changed
  // palette.
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::hairline().resolve(this));
  }
};

// The content's greatest height inside the sheet's 24 points of padding.
constexpr int kFailuresListHeight = 600 - 2 * 24;

} // namespace

FailuresSheet::FailuresSheet(BrowserModel *model, BrowserSheet sheet, QWidget *parent)
    : SheetDialog(model, std::move(sheet), parent) {
  m_scroll = new QScrollArea;
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setWidgetResizable(true);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_scroll->viewport()->setAutoFillBackground(false);
  m_scroll->setFixedHeight(0); // nothing listed yet
  m_list = new QWidget;
  m_rows = new QVBoxLayout(m_list);
  m_rows->setContentsMargins(0, 0, 0, 0);
  m_rows->setSpacing(8);
  m_rows->setAlignment(Qt::AlignTop);
  m_scroll->setWidget(m_list);
  // The sheet's background shows through (setWidget turns filling on).
  m_list->setAutoFillBackground(false);

  Setup setup;
  setup.title = QStringLiteral("Transfer");
  setup.symbol = QStringLiteral("exclamationmark.triangle");
  build(setup, m_scroll, nullptr);

  m_doneButton = addAction(QStringLiteral("Done"));
  setDefaultAction(m_doneButton);
  connect(m_doneButton, &QPushButton::clicked, this, &SheetDialog::dismiss);
  // The title follows the job's state, and a backup's waiting for its phone.
  JobWatch &watch = JobWatch::shared();
  connect(&watch, &JobWatch::jobsChanged, this, &FailuresSheet::refresh);
  connect(&watch, &JobWatch::jobChanged, this,
          [this](const std::shared_ptr<TransferJob> &job, JobWatch::Change change) {
            // The id is read again at each signal, so after take() the sheet follows the new job
            // and ignores the old one.
            if (job->id() == jobId() && (change == JobWatch::Change::snapshot || change == JobWatch::Change::waiting))
              refresh();
          });
  refresh();
}

void FailuresSheet::take(const BrowserSheet &sheet) {
  // The base class stores the sheet first, because jobId() reads it from there; refreshing earlier
  // would list the previous job.
  SheetDialog::take(sheet);
  refresh();
}

std::shared_ptr<TransferJob> FailuresSheet::job() const {
  for (const std::shared_ptr<TransferJob> &candidate : TransferCenterInterface::shared().jobs())
    if (candidate && candidate->id() == jobId())
      return candidate;
  return nullptr;
}

QString FailuresSheet::countLine(std::int64_t count) {
  return countPhrase(count, QStringLiteral("file")) + QStringLiteral(" didn't copy");
}

QString FailuresSheet::messageLine(const TransferReport::Failure &failure) {
  // A code outside 0 to 4294967295 leaves the message alone. Code 8201 gives " (0x2009)"; only the
  // digits are upper-cased, so the "x" stays small.
  if (!failure.code || *failure.code < 0 || *failure.code > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
    return failure.message;
  return failure.message + QStringLiteral(" (0x") + QString::number(*failure.code, 16).toUpper() + QLatin1Char(')');
}

// "/DCIM/IMG_1.jpg" gives "IMG_1.jpg"; a path that ends in "/" gives an empty name.
QString FailuresSheet::fileName(const QString &source) { return source.section(QLatin1Char('/'), -1); }

std::vector<FailuresSheet::Shown> FailuresSheet::shownEntries() const { return m_shown; }

void FailuresSheet::refresh() {
  const std::shared_ptr<TransferJob> found = job();
  std::vector<Shown> entries;
  if (found) {
    const std::vector<TransferReport::Failure> &failed = found->report().transfer.failed;
    entries.reserve(failed.size());
    for (const TransferReport::Failure &failure : failed)
      entries.push_back({fileName(failure.source), messageLine(failure)});
    setHeader(ShownText::sentence(TransferJobTexts::title(*found)),
              countLine(static_cast<std::int64_t>(failed.size())));
  } else {
    setHeader(QStringLiteral("Transfer"), std::nullopt);
  }
  // Snapshots that leave the failures unchanged stop here, which keeps the rows, any selected text
  // and the scroll position.
  if (entries == m_shown)
    return;
  m_shown = std::move(entries);
  // takeAt() hands over the layout item but not its widget, which still belongs to m_list, so both
  // are deleted. Deleting a row takes its two labels with it.
  while (QLayoutItem *item = m_rows->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const Shown &entry : m_shown) {
    auto *row = new QWidget(m_list);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // ShownText is applied only to the labels; m_shown keeps the strings without it, and the
    // comparison above works on those.
    QLabel *name = plainLabel(ShownText::name(entry.name), TextStyle::body, row);
    name->setFont(Theme::font(TextStyle::body, QFont::Medium));
    QLabel *message = plainLabel(ShownText::sentence(entry.message), TextStyle::callout, row);
    makeSecondary(message);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(name);
    column->addWidget(message);
    m_rows->addWidget(row);
    m_rows->addWidget(new FailuresDivider(m_list));
  }
  // As tall as the list, up to the sheet's greatest content height, then
  // it scrolls.
  m_rows->activate();
  // The cap is 600 - 48 = 552: a list that asks for 120 gets 120, one that asks for 900 gets 552.
  m_scroll->setFixedHeight(std::min(m_list->sizeHint().height(), kFailuresListHeight));
}

} // namespace vantorell
