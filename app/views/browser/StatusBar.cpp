#include "views/browser/StatusBar.h"

#include "model/PhoneCenter.h"
#include "model/browser/BrowserModel.h"
#include "model/transfer/TransferCenter.h"
#include "model/transfer/TransferJob.h"
#include "views/browser/BusySpinner.h"
#include "views/design/PaletteFollower.h"
#include "model/text/Formatting.h"
#include "views/design/PlainText.h"
#include "views/design/SymbolView.h"
#include "views/design/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantorell {

namespace {

QLabel *statusBarLabel(QWidget *parent) {
  QLabel *label = plainLabel(QString(), TextStyle::callout, parent);
  makeSecondary(label);
  return label;
}

} // namespace

StatusBar::StatusBar(BrowserModel *model, QWidget *parent) : StatusBar(model, PhoneCenter::shared(), parent) {}

StatusBar::StatusBar(BrowserModel *model, PhoneCenter &center, QWidget *parent)
    : StatusBar(model, center, [] { return TransferCenter::shared().runningVisible(); }, parent) {
  connect(&TransferCenter::shared(), &TransferCenter::jobsChanged, this, [this] {
    watchJobs();
    refresh();
  });
  watchJobs();
}

StatusBar::StatusBar(BrowserModel *model, PhoneCenter &center, JobList jobs, QWidget *parent)
    : QWidget(parent), model_(model), center_(center), jobs_(std::move(jobs)),
      reading_(new BusySpinner(ControlSize::mini, this)),
      warning_(new SymbolView(QStringLiteral("exclamationmark.circle.fill"), 12, Theme::systemRed(), this)),
      status_(statusBarLabel(this)), transfer_(new QPushButton(this)), transferBar_(new QProgressBar(transfer_)),
      transferText_(statusBarLabel(transfer_)), storage_(new QWidget(this)),
      storageIcon_(new SymbolView(QStringLiteral("internaldrive"), 12, std::nullopt, storage_)),
      storageSpace_(statusBarLabel(storage_)), storageName_(statusBarLabel(storage_)) {
  setFixedHeight(barHeight);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(12, 0, 12, 0);
  row->setSpacing(8);
  row->addWidget(reading_, 0, Qt::AlignVCenter);
  warning_->setFixedSize(14, 14);
  row->addWidget(warning_, 0, Qt::AlignVCenter);
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(status_, 1, Qt::AlignVCenter);
  row->addSpacing(12);

  // The transfer: a flat button the height of the bar.
  transfer_->setFlat(true);
  transfer_->setToolTip(QStringLiteral("Open Transfers"));
  transfer_->setFixedHeight(barHeight);
  auto *inside = new QHBoxLayout(transfer_);
  inside->setContentsMargins(0, 0, 0, 0);
  inside->setSpacing(8);
  transferBar_->setRange(0, 1000);
  transferBar_->setTextVisible(false);
  transferBar_->setFixedSize(160, 6);
  inside->addWidget(transferBar_, 0, Qt::AlignVCenter);
  inside->addWidget(transferText_, 0, Qt::AlignVCenter);
  row->addWidget(transfer_, 0, Qt::AlignVCenter);
  connect(transfer_, &QPushButton::clicked, this, [this] {
    if (!model_->showTransfers())
      model_->setShowTransfers(true);
  });

  auto *storage = new QHBoxLayout(storage_);
  storage->setContentsMargins(0, 0, 0, 0);
  storage->setSpacing(4);
  storageIcon_->setFixedSize(14, 14);
  storage->addWidget(storageIcon_, 0, Qt::AlignVCenter);
  storage->addWidget(storageSpace_, 0, Qt::AlignVCenter);
  storage->addSpacing(4);
  storage->addWidget(storageName_, 0, Qt::AlignVCenter);
  row->addWidget(storage_, 0, Qt::AlignVCenter);

  const auto changed = [this] { refresh(); };
  for (auto signal : {&BrowserModel::locationChanged, &BrowserModel::showReadingChanged,
                      &BrowserModel::renameProblemChanged, &BrowserModel::statusChanged,
                      &BrowserModel::selectionChanged, &BrowserModel::entriesChanged, &BrowserModel::queryTextChanged,
                      &BrowserModel::photoFilterChanged, &BrowserModel::newKeysChanged,
                      &BrowserModel::searchWholePhoneChanged, &BrowserModel::wholeResultsChanged,
                      &BrowserModel::searchingWholeChanged})
    connect(model_, signal, this, changed);
  connect(&center_, &PhoneCenter::phoneChanged, this, changed);
  // The status colour is its own: worked out again when the palette changes.
  followPalette(this, [this] { refresh(); });
}

void StatusBar::watchJobs() {
  for (const JobPtr &job : TransferCenter::shared().jobs()) {
    const bool known = std::any_of(watched_.begin(), watched_.end(),
                                   [&](const std::weak_ptr<TransferJob> &seen) { return seen.lock() == job; });
    if (known)
      continue;
    watched_.push_back(job);
    const auto changed = [this] { refresh(); };
    connect(job.get(), &TransferJob::snapshotChanged, this, changed);
    connect(job.get(), &TransferJob::speedChanged, this, changed);
    connect(job.get(), &TransferJob::hiddenChanged, this, changed);
  }
  std::erase_if(watched_, [](const std::weak_ptr<TransferJob> &job) { return job.expired(); });
}

StatusBar::JobPtr StatusBar::shownTransfer(const std::vector<JobPtr> &jobs) {
  for (const JobPtr &job : jobs)
    if (job && !job->hidden() && job->snapshot().state == JobSnapshot::State::running)
      return job;
  return nullptr;
}

QString StatusBar::transferText(const TransferJob &job) {
  const TransferProgress &progress = job.snapshot().progress;
  const std::int64_t total = progress.filesTotal;
  const std::int64_t current = std::min(progress.filesDone + 1, std::max<std::int64_t>(total, 1));
  const QLocale locale;
  QString text = locale.toString(qint64(current)) + QStringLiteral(" of ") + locale.toString(qint64(total)) +
                 (total == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
  if (const std::optional<double> &speed = job.speed(); speed && std::isfinite(*speed) && *speed > 0) {
    const double capped = std::min(*speed, double(std::numeric_limits<qint64>::max() / 2));
    text += QStringLiteral(" \u00B7 ") + byteString(qint64(capped)) + QStringLiteral("/s");
  }
  return text;
}

double StatusBar::transferProgress(const TransferJob &job) {
  const TransferProgress &progress = job.snapshot().progress;
  if (progress.bytesTotal >= 1)
    return double(progress.bytesDone) / double(progress.bytesTotal);
  if (progress.filesTotal >= 1)
    return double(progress.filesDone) / double(progress.filesTotal);
  return 0;
}

std::optional<Storage> StatusBar::currentStorage() const {
  const std::shared_ptr<ConnectedPhone> &phone = center_.phone();
  if (!phone)
    return std::nullopt;
  const std::optional<Location> &location = model_->location();
  if (location && location->isFolder()) {
    for (const Storage &storage : phone->storages)
      if (storage.id == location->storage())
        return storage;
    return std::nullopt;
  }
  if (phone->storages.empty())
    return std::nullopt;
  return phone->storages.front();
}

void StatusBar::refresh() {
  reading_->setVisible(model_->showReading());
  const bool refused = model_->renameProblem().has_value();
  warning_->setVisible(refused);
  status_->setText(model_->statusLeft());
  setOwnColors(status_, {{QPalette::WindowText, refused ? Theme::red(this) : Theme::secondaryLabel(this)}});

  const JobPtr shown = shownTransfer(jobs_ ? jobs_() : std::vector<JobPtr>{});
  transfer_->setVisible(shown != nullptr);
  if (shown) {
    transferBar_->setValue(int(std::lround(std::clamp(transferProgress(*shown), 0.0, 1.0) * 1000)));
    transferText_->setText(transferText(*shown));
  }
  const std::optional<Storage> storage = shown ? std::nullopt : currentStorage();
  storage_->setVisible(storage.has_value());
  if (storage) {
    storageIcon_->setSymbol(storage->removable ? QStringLiteral("sdcard") : QStringLiteral("internaldrive"));
    storageSpace_->setText(byteString(storage->free) + QStringLiteral(" free of ") + byteString(storage->capacity));
    storageName_->setText(storage->name());
  }
}

QString StatusBar::statusText() const { return status_->text(); }

bool StatusBar::showsReading() const { return !reading_->isHidden(); }

bool StatusBar::showsWarning() const { return !warning_->isHidden(); }

QPushButton *StatusBar::transferButton() const { return transfer_->isHidden() ? nullptr : transfer_; }

QString StatusBar::transferLabel() const { return transfer_->isHidden() ? QString() : transferText_->text(); }

QString StatusBar::storageText() const { return storage_->isHidden() ? QString() : storageSpace_->text(); }

QString StatusBar::storageName() const { return storage_->isHidden() ? QString() : storageName_->text(); }

QString StatusBar::storageSymbol() const { return storage_->isHidden() ? QString() : storageIcon_->symbol(); }

void StatusBar::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(QRect(0, 0, width(), 1), Theme::hairline().resolve(this));
}

} // namespace vantorell
