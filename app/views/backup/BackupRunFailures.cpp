/*
 * Builds a read-only dialog from one backup run: its failures as three-line entries with dividers,
 * a line for the failures that were counted but not kept, and a Done button, all set in a sheet
 * scaffold. The constructor writes everything into labels, so the run isn't needed afterwards. The
 * readers at the end report from those widgets, not from the run, and find entries and dividers by
 * their object names.
 */
#include "views/backup/BackupRunFailures.h"

#include "model/backuprules/BackupRules.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"
#include "task/Clock.h"
#include "views/design/ElidedLabel.h"
#include "views/design/PaletteFollower.h"
#include "views/design/PlainText.h"
#include "views/design/SheetHeader.h"
#include "views/design/SheetScaffold.h"
#include "views/design/Theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorell {

namespace {

constexpr std::int64_t kRunFailuresTimeLimit = 90'000'000'000; // well within QDateTime

QLabel *runFailuresLine(const QString &text, TextStyle style, bool selectable, QWidget *parent) {
  QLabel *label = plainLabel(text, style, parent);
  label->setWordWrap(true);
  if (selectable)
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

} // namespace

BackupRunFailures::BackupRunFailures(const BackupManifest::Run &run, QWidget *parent)
    : BackupRunFailures(run, QTimeZone::systemTimeZone(), parent) {}

BackupRunFailures::BackupRunFailures(const BackupManifest::Run &run, const QTimeZone &zone, QWidget *parent)
    : QDialog(parent) {
  setWindowModality(Qt::WindowModal);
  setSizeGripEnabled(false);
  setWindowTitle(QStringLiteral("Backup Problems"));

  m_list = new QWidget;
  auto *stack = new QVBoxLayout(m_list);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);
  for (const BackupManifest::Run::Failure &failure : run.failed) {
    auto *entry = new QWidget(m_list);
    // entries() searches for this object name and dividers() for the one given to the divider
    // below; a widget under another name would drop out of what they report.
    entry->setObjectName(QStringLiteral("failure"));
    auto *lines = new QVBoxLayout(entry);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    // Section -1 is the part after the last slash: "DCIM/Camera/a.jpg" shows as "a.jpg", and a
    // path without a slash is shown whole.
    QLabel *name =
        runFailuresLine(ShownText::name(failure.path.section(QLatin1Char('/'), -1)), TextStyle::body, false, entry);
    name->setFont(Theme::font(TextStyle::body, QFont::Medium));
    lines->addWidget(name);
    QLabel *error = runFailuresLine(ShownText::sentence(errorLine(failure.error)), TextStyle::callout, true, entry);
    makeSecondary(error);
    lines->addWidget(error);
    QLabel *path = runFailuresLine(ShownText::path(failure.path), TextStyle::caption, true, entry);
    keepColors(path, [path] { return OwnColors{{QPalette::WindowText, Theme::tertiaryLabel(path)}}; });
    lines->addWidget(path);
    stack->addWidget(entry);
    auto *divider = new QFrame(m_list);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    keepColors(divider, [divider] { return OwnColors{{QPalette::WindowText, Theme::hairline().resolve(divider)}}; });
    stack->addWidget(divider);
  }
  // The run counts all its failures but may keep fewer: 500 kept of a failedCount of 1204 gives
  // "And 704 more.". When the count isn't above the kept number, no line is added and m_more stays
  // null.
  const std::int64_t kept = std::int64_t(run.failed.size());
  if (kept < run.failedCount) {
    m_more = runFailuresLine(QStringLiteral("And ") + sentenceLocale().toString(qlonglong(run.failedCount - kept)) +
                                 QStringLiteral(" more."),
                             TextStyle::callout, false, m_list);
    makeSecondary(m_more);
    stack->addWidget(m_more);
  }
  stack->addStretch(1);

  auto *actions = new QWidget;
  auto *row = new QHBoxLayout(actions);
  row->setContentsMargins(0, 0, 0, 0);
  m_done = new QPushButton(QStringLiteral("Done"), actions);
  m_done->setAutoDefault(false);
  m_done->setDefault(true);
  setOwnColors(m_done, {{QPalette::Button, QColor(122, 90, 0)}, {QPalette::ButtonText, QColor(Qt::white)}});
  row->addWidget(m_done);
  connect(m_done, &QPushButton::clicked, this, &QDialog::accept);

  // The finish time is clamped both ways, so an absurd number in the record still gives a valid
  // date instead of one beyond QDateTime's range.
  const QDateTime finished = QDateTime::fromSecsSinceEpoch(
      std::clamp<std::int64_t>(run.finished, -kRunFailuresTimeLimit, kRunFailuresTimeLimit), Qt::UTC);
  SheetScaffold::Setup setup;
  setup.title = title(run);
  setup.subtitle = BackupRules::dayAndTime(finished, Clock::shared().wallNow(), zone);
  setup.symbol = QStringLiteral("exclamationmark.triangle");
  setup.tint = Theme::dynamic(QColor(217, 154, 0), QColor(242, 185, 38));
  setup.width = 560;
  setup.maxContentHeight = 600;
  setup.scrolls = true;
  setup.inWindow = false;
  m_scaffold = new SheetScaffold(setup, m_list, nullptr, actions, this);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // SetFixedSize ties the dialog to its layout's size hint, so it fits the list it shows and can't
  // be resized by hand.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(m_scaffold);
}

// Uses the full failure count, not the number of kept entries, so the title also covers the
// failures behind the closing line.
QString BackupRunFailures::title(const BackupManifest::Run &run) {
  if (run.failedCount == 1)
    return QStringLiteral("1 file wasn't backed up");
  return sentenceLocale().toString(qlonglong(run.failedCount)) + QStringLiteral(" files weren't backed up");
}

// The code is written in upper-case hex after a lower-case 0x: 8221 is appended as " (0x201D)".
// Without a code the message stands alone.
QString BackupRunFailures::errorLine(const PhoneError &error) {
  if (!error.mtpCode)
    return error.message;
  return error.message + QStringLiteral(" (0x") + QString::number(*error.mtpCode, 16).toUpper() + QLatin1Char(')');
}

QString BackupRunFailures::titleText() const { return m_scaffold->header()->titleLabel()->text(); }

// The header may have no subtitle label, which reads as an empty string here.
QString BackupRunFailures::subtitleText() const {
  ElidedLabel *subtitle = m_scaffold->header()->subtitleLabel();
  return subtitle ? subtitle->text() : QString();
}

QList<QStringList> BackupRunFailures::entries() const {
  QList<QStringList> out;
  for (QWidget *entry : m_list->findChildren<QWidget *>(QStringLiteral("failure"), Qt::FindDirectChildrenOnly)) {
    QStringList lines;
    // The labels come back in the order they were made, which is what puts the strings in the
    // order name, error, path.
    for (QLabel *label : entry->findChildren<QLabel *>())
      lines << label->text();
    out << lines;
  }
  return out;
}

QString BackupRunFailures::moreLine() const { return m_more ? m_more->text() : QString(); }

int BackupRunFailures::dividers() const {
  return int(m_list->findChildren<QFrame *>(QStringLiteral("divider"), Qt::FindDirectChildrenOnly).size());
}

} // namespace vantorell
