/*
 * Builds the bar's widgets once, then keeps them current through refresh(), which signals from the
 * model's parts, the phone center and the job watch lead to. Each refresh reads the state again
 * instead of applying a single change, so the order in which signals arrive doesn't matter. It
 * looks for a running transfer first and for a storage only when there is none, so the right side
 * holds one or the other. The getters read the widgets back, so they tell what the last refresh
 * put there.
 */
#include "views/browser/StatusBar.h"
#include "views/design/AccessibleElement.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/NewPhotoMarks.h"
#include "model/browser/PhoneSearch.h"
#include "model/jobs/JobWatch.h"
#include "model/jobs/TransferCenterInterface.h"
#include "model/jobs/TransferJob.h"
#include "model/phone/PhoneCenter.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"
#include "views/design/AccessiblePace.h"
#include "views/design/BusySpinner.h"
#include "views/design/PacedProgressBar.h"
#include "views/design/PaletteFollower.h"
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
    : StatusBar(
          model, center, [] { return TransferCenterInterface::shared().runningVisible(); }, parent) {
  // The job watch is followed only in this constructor, the one that reads the shared transfer
  // center. A bar given its own job list hears nothing of its jobs from here.
  JobWatch &watch = JobWatch::shared();
  connect(&watch, &JobWatch::jobsChanged, this, &StatusBar::refresh);
  connect(&watch, &JobWatch::jobChanged, this, [this](const JobPtr &, JobWatch::Change change) {
    // A change told as waiting leaves the bar as it is; the other kinds read it again.
    if (change != JobWatch::Change::waiting)
      refresh();
  });
}

// Members are initialized in the order the header declares them, not the order written here.
// m_transfer must stay declared before its bar and text, and m_storage before its icon and labels,
// because each is passed to them as their parent.
StatusBar::StatusBar(BrowserModel *model, PhoneCenter &center, JobList jobs, QWidget *parent)
    : QWidget(parent), m_model(model), m_center(center), m_jobs(std::move(jobs)),
      m_reading(new BusySpinner(ControlSize::mini, this)),
      m_warning(new SymbolView(QStringLiteral("exclamationmark.circle.fill"), 12, Theme::systemRed(), this)),
      m_status(statusBarLabel(this)), m_transfer(new QPushButton(this)),
      m_transferBar(new PacedProgressBar(m_transfer)), m_transferText(statusBarLabel(m_transfer)),
      m_storage(new QWidget(this)),
      m_storageIcon(new SymbolView(QStringLiteral("internaldrive"), 12, std::nullopt, m_storage)),
      m_storageSpace(statusBarLabel(m_storage)), m_storageName(statusBarLabel(m_storage)) {
  setFixedHeight(barHeight);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(12, 0, 12, 0);
  row->setSpacing(8);
  row->addWidget(m_reading, 0, Qt::AlignVCenter);
  m_warning->setFixedSize(14, 14);
  row->addWidget(m_warning, 0, Qt::AlignVCenter);
  // Ignoring the label's own width keeps a long status from forcing the window wider. The stretch
  // of 1 gives it whatever room the right side leaves.
  m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(m_status, 1, Qt::AlignVCenter);
  row->addSpacing(12);

  // The transfer: a flat button the height of the bar.
  m_transfer->setFlat(true);
  m_transfer->setToolTip(QStringLiteral("Open Transfers"));
  m_transfer->setFixedHeight(barHeight);
  auto *inside = new QHBoxLayout(m_transfer);
  inside->setContentsMargins(0, 0, 0, 0);
  inside->setSpacing(8);
  // The bar counts in thousandths; refresh() scales the finished share to match.
  m_transferBar->setRange(0, 1000);
  m_transferBar->setTextVisible(false);
  m_transferBar->setFixedSize(160, 6);
  inside->addWidget(m_transferBar, 0, Qt::AlignVCenter);
  inside->addWidget(m_transferText, 0, Qt::AlignVCenter);
  row->addWidget(m_transfer, 0, Qt::AlignVCenter);
  // A click only ever opens the panel: with the transfers already showing it does nothing, so it
  // doesn't work as a toggle.
  connect(m_transfer, &QPushButton::clicked, this, [this] {
    if (!m_model->showTransfers())
      m_model->setShowTransfers(true);
  });

  auto *storage = new QHBoxLayout(m_storage);
  storage->setContentsMargins(0, 0, 0, 0);
  storage->setSpacing(4);
  m_storageIcon->setFixedSize(14, 14);
  storage->addWidget(m_storageIcon, 0, Qt::AlignVCenter);
  storage->addWidget(m_storageSpace, 0, Qt::AlignVCenter);
  storage->addSpacing(4);
  storage->addWidget(m_storageName, 0, Qt::AlignVCenter);
  row->addWidget(m_storage, 0, Qt::AlignVCenter);

  const auto changed = [this] { refresh(); };
  // A list like this works only for signals of one class with the same parameters, since its
  // elements must share one type. A signal with another signature needs a connect of its own.
  for (auto signal : {&BrowserModel::locationChanged, &BrowserModel::statusChanged})
    connect(m_model, signal, this, changed);
  connect(&m_model->listing(), &FolderListing::showReadingChanged, this, changed);
  for (auto signal : {&EntryList::itemsChanged, &EntryList::resultsChanged})
    connect(&m_model->rows(), signal, this, changed);
  connect(&m_model->newPhotos(), &NewPhotoMarks::newKeysChanged, this, changed);
  for (auto signal : {&EntryArrangement::queryTextChanged, &EntryArrangement::photoFilterChanged})
    connect(&m_model->arrangement(), signal, this, changed);
  connect(&m_model->selection(), &EntrySelection::selectionChanged, this, changed);
  for (auto signal : {&EntryEdits::renameProblemChanged, &EntryEdits::renameNoteChanged})
    connect(&m_model->edits(), signal, this, changed);
  for (auto signal : {&PhoneSearch::searchWholePhoneChanged, &PhoneSearch::searchingWholeChanged})
    connect(&m_model->search(), signal, this, changed);
  connect(&m_center, &PhoneCenter::phoneChanged, this, changed);
  // A name that will hide its item is said when it is typed, not only shown.
  connect(&m_model->edits(), &EntryEdits::renameNoteChanged, this, [this] {
    // Qt calls slots in the order they were connected, so the refresh connected above has already
    // updated m_status when it is announced. A note that was taken away is not announced.
    if (m_model->edits().renameNote())
      AccessibleElement::announce(m_status);
  });
  // The status colour is its own: worked out again when the palette changes.
  followPalette(this, [this] { refresh(); });
}

StatusBar::JobPtr StatusBar::shownTransfer(const std::vector<JobPtr> &jobs) {
  for (const JobPtr &job : jobs)
    if (job && !job->hidden() && job->snapshot().state == JobSnapshot::State::running)
      return job;
  // With no job to show, refresh() hides the button and turns to the storage.
  return nullptr;
}

QString StatusBar::transferText(const TransferJob &job) {
  const TransferProgress &progress = job.snapshot().progress;
  const std::int64_t total = progress.filesTotal;
  // Counts the file under way, not the files finished: 2 done of 12 reads as 3 of 12. Once all 12
  // are done, the cap holds the count at 12 instead of 13.
  const std::int64_t current = std::min(progress.filesDone + 1, std::max<std::int64_t>(total, 1));
  const QLocale locale = sentenceLocale();
  QString text = locale.toString(qint64(current)) + QStringLiteral(" of ") + locale.toString(qint64(total)) +
                 (total == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
  // A speed that is missing, zero, negative, infinite or not a number is left out, and the text
  // ends after the file count.
  if (const std::optional<double> &speed = job.speed(); speed && std::isfinite(*speed) && *speed > 0) {
    // Converting a double beyond the range of qint64 is undefined behaviour, so the speed is
    // capped well inside that range first.
    const double capped = std::min(*speed, double(std::numeric_limits<qint64>::max() / 2));
    text += QStringLiteral(" \u00B7 ") + byteString(qint64(capped)) + QStringLiteral("/s");
  }
  return text;
}

double StatusBar::transferProgress(const TransferJob &job) {
  const TransferProgress &progress = job.snapshot().progress;
  // Bytes come first because they also move within a file: 300 of 1200 bytes gives 0.25. Without a
  // byte total, 3 of 12 files gives the same. Requiring a total of at least 1 also rules out a
  // division by zero. The result is not clamped here; refresh() does that.
  if (progress.bytesTotal >= 1)
    return double(progress.bytesDone) / double(progress.bytesTotal);
  if (progress.filesTotal >= 1)
    return double(progress.filesDone) / double(progress.filesTotal);
  return 0;
}

std::optional<Storage> StatusBar::currentStorage() const {
  const std::shared_ptr<ConnectedPhone> &phone = m_center.phone();
  if (!phone)
    return std::nullopt;
  const std::optional<Location> &location = m_model->location();
  // A folder's storage is looked up by id among those the phone has now. If it isn't there the
  // result is empty, not the first storage, which would show the space of a place the window isn't
  // in.
  if (location && location->isFolder()) {
    for (const Storage &storage : phone->storages)
      if (storage.id == location->storage())
        return storage;
    return std::nullopt;
  }
  // Calling front() on an empty list is undefined, so a phone with no storages has to leave here.
  if (phone->storages.empty())
    return std::nullopt;
  return phone->storages.front();
}

void StatusBar::refresh() {
  m_reading->setVisible(m_model->listing().showReading());
  // One flag drives both the warning symbol and the red text, so they appear and go together.
  const bool refused = m_model->edits().renameProblem().has_value();
  m_warning->setVisible(refused);
  setLeftToRightText(m_status, m_model->statusLeft());
  setOwnColors(m_status, {{QPalette::WindowText, refused ? Theme::red(this) : Theme::secondaryLabel(this)}});

  // Calling an empty std::function throws, so a bar built without a job list counts as having no
  // jobs.
  const JobPtr shown = shownTransfer(m_jobs ? m_jobs() : std::vector<JobPtr>{});
  m_transfer->setVisible(shown != nullptr);
  if (shown) {
    // Clamped before scaling, so a done count beyond its total stops at 1000; a share of 0.25
    // becomes 250.
    m_transferBar->setProgress(int(std::lround(std::clamp(transferProgress(*shown), 0.0, 1.0) * 1000)));
    const QString text = transferText(*shown);
    // The name is never cleared here, so this is false only until the bar's first transfer text.
    // Later transfers count as named from their start.
    const bool named = !m_transferText->accessibleName().isEmpty();
    // The label needs a name before its text is set, or the new text would rename it at once and
    // get round the pacing below.
    if (!named)
      renameForScreenReader(m_transferText, text);
    m_transferText->setText(leftToRight(text, m_transferText));
    // The count and speed move with every step: read at the pace of every
    // other progress.
    const auto tell = [this, text] {
      // The text is captured by value, so this doesn't depend on refresh() still running when it
      // is called.
      renameForScreenReader(m_transfer, text);
      // A label with a name of its own is not renamed by each new text.
      renameForScreenReader(m_transferText, text);
    };
    // The very first text is told at once, so the button has a name from the start; later ones go
    // through the pace.
    if (!named)
      tell();
    else
      AccessiblePace::request(m_transfer, tell);
    // A button sizes itself by its own text, which it has none of: it is as
    // wide as the bar and the words laid inside it.
    m_transfer->setMinimumWidth(m_transfer->layout()->sizeHint().width());
  }
  // The storage isn't even looked up while a transfer shows, and an empty result hides the whole
  // group.
  const std::optional<Storage> storage = shown ? std::nullopt : currentStorage();
  m_storage->setVisible(storage.has_value());
  if (storage) {
    m_storageIcon->setSymbol(storage->removable ? QStringLiteral("sdcard") : QStringLiteral("internaldrive"));
    setLeftToRightText(m_storageSpace, storageSpaceText(storage->free, storage->capacity));
    m_storageName->setText(ShownText::storageName(*storage));
  }
}

QString StatusBar::statusText() const { return m_status->text(); }

// isHidden() tells whether the widget itself was hidden. isVisible() would also be false while the
// window is not on screen, so the answer would depend on more than the last refresh.
bool StatusBar::showsReading() const { return !m_reading->isHidden(); }

bool StatusBar::showsWarning() const { return !m_warning->isHidden(); }

QPushButton *StatusBar::transferButton() const { return m_transfer->isHidden() ? nullptr : m_transfer; }

// refresh() leaves the old words in the label when it hides the button, so the hidden state has to
// be checked or a past transfer's text would be returned. The storage getters below check for the
// same reason.
QString StatusBar::transferLabel() const { return m_transfer->isHidden() ? QString() : m_transferText->text(); }

QString StatusBar::storageText() const { return m_storage->isHidden() ? QString() : m_storageSpace->text(); }

QString StatusBar::storageName() const { return m_storage->isHidden() ? QString() : m_storageName->text(); }

QString StatusBar::storageSymbol() const { return m_storage->isHidden() ? QString() : m_storageIcon->symbol(); }

void StatusBar::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  // A line one pixel high along the top edge, its colour resolved at each paint and so taken from
  // the current palette.
  painter.fillRect(QRect(0, 0, width(), 1), Theme::hairline().resolve(this));
}

} // namespace vantorell
