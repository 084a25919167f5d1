#include "views/sheets/FailuresSheet.h"

#include "model/transfer/TransferJob.h"
#include "model/transfer/TransferJobTexts.h"
#include "model/text/Formatting.h"
#include "views/design/PlainText.h"
#include "views/design/Theme.h"
#include "model/transfer/SheetJobs.h"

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
  scroll_ = new QScrollArea;
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setFixedHeight(0); // nothing listed yet
  list_ = new QWidget;
  rows_ = new QVBoxLayout(list_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(8);
  rows_->setAlignment(Qt::AlignTop);
  scroll_->setWidget(list_);
  // The sheet's background shows through (setWidget turns filling on).
  list_->setAutoFillBackground(false);

  Setup setup;
  setup.title = QStringLiteral("Transfer");
  setup.symbol = QStringLiteral("exclamationmark.triangle");
  build(setup, scroll_, nullptr);

  doneButton_ = addAction(QStringLiteral("Done"));
  setDefaultAction(doneButton_);
  connect(doneButton_, &QPushButton::clicked, this, &SheetDialog::dismiss);
  connect(&SheetJobs::shared(), &SheetJobs::jobsChanged, this, [this] {
    watch();
    refresh();
  });
  watch();
  refresh();
}

void FailuresSheet::take(const BrowserSheet &sheet) {
  SheetDialog::take(sheet);
  watch();
  refresh();
}

std::shared_ptr<TransferJob> FailuresSheet::job() const {
  for (const std::shared_ptr<TransferJob> &candidate : SheetJobs::shared().jobs())
    if (candidate && candidate->id() == jobId())
      return candidate;
  return nullptr;
}

QString FailuresSheet::countLine(std::int64_t count) {
  return countPhrase(count, QStringLiteral("file")) + QStringLiteral(" didn't copy");
}

QString FailuresSheet::messageLine(const TransferReport::Failure &failure) {
  if (!failure.code || *failure.code < 0 || *failure.code > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
    return failure.message;
  return failure.message + QStringLiteral(" (0x") + QString::number(*failure.code, 16).toUpper() + QLatin1Char(')');
}

QString FailuresSheet::fileName(const QString &source) { return source.section(QLatin1Char('/'), -1); }

std::vector<FailuresSheet::Shown> FailuresSheet::shownEntries() const { return shown_; }

void FailuresSheet::watch() {
  const std::shared_ptr<TransferJob> found = job();
  if (found.get() == watched_.data())
    return;
  if (watched_)
    disconnect(watched_, nullptr, this, nullptr);
  watched_ = found.get();
  if (!found)
    return;
  // The title follows the job's state, and a backup's waiting for its phone.
  connect(found.get(), &TransferJob::snapshotChanged, this, &FailuresSheet::refresh);
  connect(found.get(), &TransferJob::waitingChanged, this, &FailuresSheet::refresh);
}

void FailuresSheet::refresh() {
  const std::shared_ptr<TransferJob> found = job();
  std::vector<Shown> entries;
  if (found) {
    const std::vector<TransferReport::Failure> &failed = found->report().transfer.failed;
    entries.reserve(failed.size());
    for (const TransferReport::Failure &failure : failed)
      entries.push_back({fileName(failure.source), messageLine(failure)});
    setHeader(TransferJobTexts::title(*found), countLine(static_cast<std::int64_t>(failed.size())));
  } else {
    setHeader(QStringLiteral("Transfer"), std::nullopt);
  }
  if (entries == shown_)
    return;
  shown_ = std::move(entries);
  while (QLayoutItem *item = rows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const Shown &entry : shown_) {
    auto *row = new QWidget(list_);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QLabel *name = plainLabel(entry.name, TextStyle::body, row);
    name->setFont(Theme::font(TextStyle::body, QFont::Medium));
    QLabel *message = plainLabel(entry.message, TextStyle::callout, row);
    makeSecondary(message);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(name);
    column->addWidget(message);
    rows_->addWidget(row);
    rows_->addWidget(new FailuresDivider(list_));
  }
  // As tall as the list, up to the sheet's greatest content height, then
  // it scrolls.
  rows_->activate();
  scroll_->setFixedHeight(std::min(list_->sizeHint().height(), kFailuresListHeight));
}

} // namespace vantorell
