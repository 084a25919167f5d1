/*
 * Shows the updater's present state as a panel and turns clicks into calls on the updater. Nothing
 * is patched in place: setUpdater() connects the updater's change signals to rebuild(), which
 * drops the old content, has build() make a new one and fits it to the screen. In build() an
 * install report wins over the phase; reportContent() and phaseContent() fill the column of texts
 * and leave their row of buttons in buttons_, which build() places beneath. fitScreen() can
 * measure only a visible panel, so showEvent() runs it for content built while hidden.
 */
#include "update/UpdatePanel.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"

#include "task/Task.h"
#include "update/DownloadLink.h"
#include "update/UpdateConfig.h"
#include "update/Updater.h"
#include "views/design/IconArt.h"
#include "views/design/PaletteFollower.h"
#include "views/design/PlainText.h"
#include "views/design/RaisedSurface.h"
#include "views/design/ScreenFit.h"
#include "views/design/SymbolView.h"
#include "views/design/Theme.h"
#include "views/design/WrapAnywhereLabel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorell {

namespace {

const DynamicColor &updatePanelOrange() {
  static const DynamicColor orange(QColor(255, 149, 0), QColor(255, 159, 10));
  return orange;
}

// Lines of text wrap between words, and inside a word too long for the
// panel's width (a quoted version, a path), which never widens the window.
QLabel *updatePanelText(QWidget *column, const QString &text, TextStyle style, bool secondary,
                        std::optional<QFont::Weight> weight = std::nullopt) {
  // The texts quote the site's words and the system's messages.
  auto *label = new WrapAnywhereLabel(ShownText::sentence(text), column);
  label->setFont(Theme::font(style, weight));
  if (secondary)
    makeSecondary(label);
  // The column must have its layout by now; build() sets it before any text is added.
  column->layout()->addWidget(label);
  return label;
}

QLabel *updatePanelTitle(QWidget *column, const QString &text) {
  return updatePanelText(column, text, TextStyle::title3, false, QFont::DemiBold);
}

// A label after a symbol, on one line of the column.
QWidget *updatePanelSymbolLine(QWidget *column, const QString &symbol, const QString &text, const DynamicColor &tint,
                               bool secondary) {
  auto *line = new QWidget(column);
  auto *layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto *glyph = new SymbolView(symbol, 13, tint, line);
  layout->addWidget(glyph, 0, Qt::AlignTop);
  auto *label = new WrapAnywhereLabel(text, line);
  label->setFont(Theme::font(TextStyle::callout));
  if (secondary) {
    makeSecondary(label);
  } else {
    keepColors(label, [label, tint] { return OwnColors{{QPalette::WindowText, tint.resolve(label)}}; });
  }
  layout->addWidget(label, 1);
  column->layout()->addWidget(line);
  return line;
}

QProgressBar *updatePanelProgress(QWidget *column) {
  auto *bar = new QProgressBar(column);
  // An empty range makes Qt show a busy bar without a percentage, so no progress figure is needed
  // from the updater.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  column->layout()->addWidget(bar);
  return bar;
}

// The red notice of a critical release.
class UpdatePanelBadge final : public QWidget {
public:
  explicit UpdatePanelBadge(QWidget *parent) : QWidget(parent) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(6);
    layout->addWidget(
        new SymbolView(QStringLiteral("exclamationmark.octagon.fill"), 13, DynamicColor(QColor(Qt::white)), this));
    QLabel *label = plainLabel(QStringLiteral("Important update: please install it soon."), TextStyle::callout, this);
    label->setFont(Theme::font(TextStyle::callout, QFont::DemiBold));
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(colours);
    layout->addWidget(label);
    // Maximum keeps the badge from growing past its text: paintEvent() fills the whole widget, so
    // a stretched badge would be a red band across the column.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(IconArt::squircle(QRectF(rect()), 6), Theme::red(this));
  }
};

// The release-notes box on a raised card.
class UpdatePanelNotesCard final : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    raisedSurface(painter, QRectF(rect()), 10, this);
  }
};

enum class UpdatePanelButton { plain, cancel, prominentDefault };

QPushButton *updatePanelButton(QHBoxLayout *row, QWidget *parent, const QString &text, UpdatePanelButton kind) {
  auto *button = new QPushButton(text, parent);
  // In a dialog, an auto-default button becomes the default one when it gets the focus; with this
  // off, Return stays with the button chosen below.
  button->setAutoDefault(false);
  if (kind == UpdatePanelButton::cancel)
    button->setShortcut(QKeySequence(Qt::Key_Escape));
  if (kind == UpdatePanelButton::prominentDefault) {
    button->setDefault(true);
    // Outside a dialog Qt gives the default button no keys: Return and
    // Enter are made its shortcuts in its window.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      auto *shortcut = new QShortcut(QKeySequence(key), button);
      shortcut->setContext(Qt::WindowShortcut);
      QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        // Replaced content lives on until the event loop deletes it. rebuild() hides it first, so
        // this test keeps an old button's shortcut from clicking.
        if (button->isVisible() && button->isEnabled())
          button->click();
      });
    }
    button->setProperty("prominent", true);
    keepColors(button, [button] {
      return OwnColors{{QPalette::Button, Theme::accent(button)}, {QPalette::ButtonText, QColor(Qt::white)}};
    });
  }
  row->addWidget(button);
  return button;
}

} // namespace

// Rewrites the locale's own pattern instead of using a fixed one, so the order and the words
// between stay the locale's. "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy": the run of four d's
// goes, then the comma and space after it.
QString UpdatePanel::releaseDate(const QDateTime &published, const QLocale &locale, const QTimeZone &zone) {
  // The long format less its weekday ("dddd" or "ddd" outside quotes) and
  // the comma and spaces that joined it to the rest.
  const QString format = locale.dateFormat(QLocale::LongFormat);
  QString kept;
  bool quoted = false;
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format.at(i);
    if (c == QLatin1Char('\'')) {
      // Quoted text is copied as it stands, so a d in a literal word is not taken for a field. A
      // doubled quote flips the state twice and so leaves it unchanged.
      quoted = !quoted;
      kept += c;
      ++i;
      continue;
    }
    // Equal letters are taken as one run, because their count decides the meaning: "d" and "dd"
    // are the day's number and stay, three or more are the weekday.
    qsizetype run = 1;
    while (i + run < format.size() && format.at(i + run) == c)
      ++run;
    if (!quoted && c == QLatin1Char('d') && run >= 3) {
      // Separators go on both sides of the weekday, so "MMMM d, dddd" ends as "MMMM d" with no
      // comma left hanging.
      while (!kept.isEmpty() && (kept.back().isSpace() || kept.back() == QLatin1Char(',')))
        kept.chop(1);
      i += run;
      while (i < format.size() && (format.at(i).isSpace() || format.at(i) == QLatin1Char(',')))
        ++i;
      // One space rejoins the halves when the weekday stood between them: "d MMMM, dddd yyyy"
      // gives "d MMMM yyyy". At either end there is nothing to join.
      if (!kept.isEmpty() && i < format.size())
        kept += QLatin1Char(' ');
      continue;
    }
    kept += format.mid(i, run);
    i += run;
  }
  // The zone is applied before the date is taken: 23:30 UTC on 1 October is shown as 2 October in
  // a zone two hours ahead.
  return locale.toString(published.toTimeZone(zone).date(), kept.trimmed());
}

UpdatePanel::UpdatePanel(Updater *updater, QWidget *parent) : QWidget(parent) {
  setFixedWidth(500);
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(24, 24, 24, 24);
  row_->setSpacing(16);
  auto *icon = new QLabel(this);
  const QPixmap art = QPixmap::fromImage(IconArt::image(128));
  icon->setPixmap(art.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  icon->setFixedSize(kIconSize, kIconSize);
  icon->setAccessibleName(QString());
  row_->addWidget(icon, 0, Qt::AlignTop);
  // Comes last because it leads to rebuild(), which adds the content to row_ beside the icon.
  setUpdater(updater);
}

void UpdatePanel::setUpdater(Updater *updater) {
  // The test of content_ lets the constructor's call through even with a null updater, so that the
  // panel gets its first content.
  if (updater_ == updater && content_)
    return;
  // Cuts every connection from the old updater to this panel; otherwise its signals would go on
  // rebuilding a panel that shows another one.
  if (updater_)
    disconnect(updater_, nullptr, this, nullptr);
  updater_ = updater;
  if (updater_) {
    for (auto signal : {&Updater::phaseChanged, &Updater::reportChanged, &Updater::locationChanged,
                        &Updater::waitingToRestartChanged})
      connect(updater_, signal, this, &UpdatePanel::rebuild);
  }
  rebuild();
}

void UpdatePanel::rebuild() {
  if (content_) {
    // A button of the old content may be the one whose click led here.
    content_->hide();
    // Without a parent the old content leaves row_ at once, making room for the new one, while its
    // deletion waits until the running click handler has returned.
    content_->setParent(nullptr);
    content_->deleteLater();
  }
  content_ = build();
  row_->addWidget(content_, 1);
  content_->show();
  // The design's width, or more where the desktop's font needs it to show a
  // row of links and buttons whole.
  setFixedWidth(std::max(500, row_->totalMinimumSize().width()));
  // Follows the width setting above, since fitScreen() works out the texts' wrapping from width().
  fitScreen();
  // The default button has the first focus.
  for (QPushButton *button : content_->findChildren<QPushButton *>())
    if (button->isDefault())
      button->setFocus(Qt::OtherFocusReason);
  adjustSize();
  // The window around the panel does not shrink by itself when the new content is smaller, so it
  // is resized as well.
  if (QWidget *top = window(); top != this)
    top->adjustSize();
}

void UpdatePanel::closeWindow() {
  if (QWidget *top = window())
    top->close();
}

// Starts from nothing on each call and replaces column_ and buttons_, which would otherwise point
// into content about to be deleted. Without an updater the content is an empty column.
QWidget *UpdatePanel::build() {
  // The texts in a column, and the row of links and buttons below it.
  auto *content = new QWidget(this);
  auto *stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);
  stack->setAlignment(Qt::AlignTop);
  column_ = new QWidget(content);
  auto *layout = new QVBoxLayout(column_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  stack->addWidget(column_);
  buttons_ = nullptr;
  if (!updater_)
    return content;
  // A report hides the phase until it is cleared, which the OK button of reportContent() does.
  if (updater_->report())
    reportContent(column_);
  else
    phaseContent(column_);
  // Adding the row here moves its buttons from the column, their first parent, to `content`. That
  // keeps them outside the scroll area that fitScreen() may put around the column.
  if (buttons_)
    stack->addLayout(buttons_);
  Theme::applyControlSize(content, Theme::footerControls);
  return content;
}

void UpdatePanel::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Set once the present content has been measured on show; showing the panel again then changes
  // nothing until rebuild() brings new content.
  if (fitted_)
    return;
  fitScreen();
  // Still false when there was no screen to measure against, which leaves the work to the next
  // show.
  if (!fitted_)
    return;
  adjustSize();
  if (QWidget *top = window(); top != this)
    top->adjustSize();
}

void UpdatePanel::fitScreen() {
  // Texts too long for the screen's height (a site's long notes or message)
  // scroll, so that the window and its buttons stay on the screen. Hidden
  // texts have no height yet: they are measured when the panel shows.
  fitted_ = false;
  if (!screen() || !column_ || !content_ || !isVisible())
    return;
  // Set even when the texts turn out to fit. Each rebuild() brings a bare column, so a scroll area
  // is not put inside another.
  fitted_ = true;
  const QMargins margins = row_->contentsMargins();
  // The width the texts really get, right of the icon: in a 500 wide panel 500 - 24 - 24 - 16 =
  // 436, less kIconSize.
  const int columnWidth = width() - margins.left() - margins.right() - row_->spacing() - kIconSize;
  // The 8 is the spacing of the stack in build() and must change with it.
  const int buttonsHeight = buttons_ ? buttons_->sizeHint().height() + 8 : 0;
  const int room = screenRoom(*window()).height() - margins.top() - margins.bottom() - buttonsHeight;
  if (column_->heightForWidth(columnWidth) <= room)
    return;
  auto *scroll = new QScrollArea(content_);
  scroll->setObjectName(QStringLiteral("texts"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  // replaceWidget() hands back the old layout item, which the caller owns; deleting it leaves the
  // column itself alive. This has to precede setWidget(), while the column still has its place in
  // the layout.
  delete content_->layout()->replaceWidget(column_, scroll);
  scroll->setWidget(column_);
  // After setWidget(), not before: that call turns the background filling on. Moving to a new
  // parent also hides a widget, hence the show() that follows.
  column_->setAutoFillBackground(false);
  column_->show();
  // On a very low screen the margins and buttons may leave less than nothing, and a negative
  // height is not valid.
  scroll->setFixedHeight(std::max(room, 0));
  scroll->show();
}

// The common top of the available, downloading and ready phases; only the headline differs between
// them.
void UpdatePanel::release(QWidget *column, const UpdateManifest &manifest, const QString &headline) {
  updatePanelText(column, headline, TextStyle::title3, false, QFont::DemiBold);
  QString sentence = QStringLiteral("You have ") + updater_->running().version + QStringLiteral(".");
  if (manifest.publishedAt) {
    const QDateTime published = QDateTime::fromString(*manifest.publishedAt, Qt::ISODate);
    // A bare date such as "2026-10-01" parses as valid, but it has no time to convert between
    // zones, so the sentence leaves the release date out.
    if (published.isValid() && manifest.publishedAt->contains(QLatin1Char('T')))
      sentence += QStringLiteral(" Released ") + releaseDate(published, sentenceLocale(), QTimeZone::systemTimeZone()) +
                  QStringLiteral(".");
  }
  updatePanelText(column, sentence, TextStyle::body, true);
  if (manifest.critical)
    column->layout()->addWidget(new UpdatePanelBadge(column));
  notes(column, manifest.notes);
}

void UpdatePanel::notes(QWidget *column, const QStringList &notes) {
  if (notes.isEmpty())
    return;
  auto *card = new UpdatePanelNotesCard(column);
  auto *stack = new QVBoxLayout(card);
  stack->setContentsMargins(12, 12, 12, 12);
  stack->setSpacing(4);
  QLabel *heading = plainLabel(QStringLiteral("What’s New"), TextStyle::callout, card);
  heading->setFont(Theme::font(TextStyle::callout, QFont::DemiBold));
  stack->addWidget(heading);
  // Notes past kShownNotes are left out without a hint that there are more.
  const qsizetype shown = std::min<qsizetype>(notes.size(), kShownNotes);
  for (qsizetype i = 0; i < shown; ++i) {
    auto *line = new QWidget(card);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(plainLabel(QStringLiteral("•"), TextStyle::callout, line), 0, Qt::AlignTop);
    // A note is the site's words: shown as a name is, so that it can't
    // reorder or break the list around it.
    auto *text = new WrapAnywhereLabel(ShownText::name(notes.at(i)), line);
    text->setFont(Theme::font(TextStyle::callout));
    text->setObjectName(QStringLiteral("note"));
    row->addWidget(text, 1);
    stack->addWidget(line);
  }
  column->layout()->addWidget(card);
}

void UpdatePanel::reportContent(QWidget *column) {
  // Called from build() only after it has found a report, so there is one to read. The copy stays
  // whole while the widgets are made.
  const Updater::InstallReport report = *updater_->report();
  // The click handler captures this guarded pointer, which turns null when the updater is
  // destroyed, so a late click still closes the window.
  QPointer<Updater> updater = updater_;
  auto *row = new QHBoxLayout;
  row->setSpacing(12);
  row->setContentsMargins(0, 8, 0, 0);
  if (report.installed) {
    updatePanelTitle(column, QStringLiteral("Vantorell was updated to ") + ShownText::quoted(report.version));
    notes(column, report.notes);
    row->addStretch(1);
  } else {
    updatePanelTitle(column, QStringLiteral("Vantorell ") + ShownText::quoted(report.version) +
                                 QStringLiteral(" wasn’t installed"));
    updatePanelText(column, report.message.value_or(QString()), TextStyle::body, true);
    updatePanelText(column,
                    QStringLiteral("You are still using ") + updater_->versionLabel() + QStringLiteral(", unchanged."),
                    TextStyle::callout, true);
    row->addWidget(new DownloadLink(updater_, {}, column));
    row->addStretch(1);
  }
  QPushButton *ok = updatePanelButton(row, column, QStringLiteral("OK"), UpdatePanelButton::prominentDefault);
  connect(ok, &QPushButton::clicked, this, [this, updater] {
    if (updater)
      updater->setReport(std::nullopt);
    closeWindow();
  });
  // The row has no parent yet; build() takes it over right after this returns.
  buttons_ = row;
}

// One case for each kind of phase, each filling the column and the row. The handlers capture the
// guarded updater rather than the phase, which is a local copy gone by the time of a click.
void UpdatePanel::phaseContent(QWidget *column) {
  const Updater::Phase phase = updater_->phase();
  QPointer<Updater> updater = updater_;
  auto *row = new QHBoxLayout;
  row->setSpacing(12);
  row->setContentsMargins(0, 8, 0, 0);
  // Captures the local row and column by reference, so it must not be kept beyond this call; the
  // button is connected to the member function instead.
  auto closeButton = [&](const QString &text, UpdatePanelButton kind) {
    QPushButton *button = updatePanelButton(row, column, text, kind);
    connect(button, &QPushButton::clicked, this, &UpdatePanel::closeWindow);
    return button;
  };
  // A build that doesn't update itself says so, with the way to a release.
  auto unsupported = [&] {
    updatePanelTitle(column, QStringLiteral("This build doesn’t update itself"));
    updatePanelText(column,
                    QStringLiteral("Only release builds of Vantorell check ") + UpdateConfig::siteHost() +
                        QStringLiteral(" for updates. You have ") + updater_->versionLabel() + QStringLiteral("."),
                    TextStyle::body, true);
    row->addWidget(new DownloadLink(updater_, {}, column));
    row->addStretch(1);
    closeButton(QStringLiteral("OK"), UpdatePanelButton::prominentDefault);
  };
  using Kind = Updater::Phase::Kind;
  // Read once and copied into the click handler, so the button does what its label says even if
  // the answer changes before the click. A locationChanged signal rebuilds the panel with a new
  // label.
  const bool inPlace = updater_->canReplaceInPlace();
  switch (phase.kind) {
  case Kind::available: {
    // Refers into the local `phase`, so it is good for this call only. This case and the next two
    // rely on the phase carrying a release.
    const UpdateManifest &manifest = *phase.release;
    release(column, manifest,
            QStringLiteral("Vantorell ") + ShownText::quoted(manifest.version) + QStringLiteral(" is available"));
    // The problem is shown whatever `inPlace` says; the download link and the button's label and
    // action depend on `inPlace` alone.
    if (const auto problem = updater_->location().problem())
      updatePanelSymbolLine(column, QStringLiteral("exclamationmark.triangle.fill"), *problem, updatePanelOrange(),
                            false);
    if (!inPlace)
      row->addWidget(new DownloadLink(updater_, {}, column));
    row->addStretch(1);
    closeButton(QStringLiteral("Later"), UpdatePanelButton::cancel);
    QPushButton *install = updatePanelButton(
        row, column, inPlace ? QStringLiteral("Install Update") : QStringLiteral("Move to Applications…"),
        UpdatePanelButton::prominentDefault);
    connect(install, &QPushButton::clicked, this, [updater, inPlace] {
      if (!updater)
        return;
      if (inPlace)
        updater->installAvailable();
      else
        updater->offerMove(false);
    });
    break;
  }
  case Kind::downloading: {
    const UpdateManifest &manifest = *phase.release;
    release(column, manifest,
            QStringLiteral("Downloading Vantorell ") + ShownText::quoted(manifest.version) + QStringLiteral("…"));
    updatePanelProgress(column);
    updatePanelText(column,
                    QStringLiteral("It is checked before it is installed: size, checksum and the release signature."),
                    TextStyle::caption, true);
    row->addStretch(1);
    // Closes the window and makes no call on the updater, so the button itself does not stop the
    // download.
    closeButton(QStringLiteral("Hide"), UpdatePanelButton::cancel);
    break;
  }
  case Kind::ready: {
    const UpdateManifest &manifest = *phase.release;
    release(column, manifest,
            QStringLiteral("Vantorell ") + ShownText::quoted(manifest.version) +
                QStringLiteral(" is ready — Restart to Update"));
    row->addStretch(1);
    // While a restart waits for something to finish, the one button is a plain one: neither Return
    // nor Escape is tied to it, so a stray key does not call the restart off.
    if (const auto waiting = updater_->waitingToRestart()) {
      updatePanelSymbolLine(column, QStringLiteral("hourglass"),
                            *waiting + QStringLiteral(" Vantorell restarts as soon as it finishes."),
                            DynamicColor(QColor(Qt::gray)), true);
      QPushButton *stop = updatePanelButton(row, column, QStringLiteral("Don’t Restart"), UpdatePanelButton::plain);
      connect(stop, &QPushButton::clicked, this, [updater] {
        if (updater)
          updater->setWaitingToRestart(std::nullopt);
      });
    } else {
      updatePanelText(column, QStringLiteral("If you don’t restart now, it is installed when you quit."),
                      TextStyle::callout, true);
      closeButton(QStringLiteral("Later"), UpdatePanelButton::cancel);
      QPushButton *restart =
          updatePanelButton(row, column, QStringLiteral("Restart to Update"), UpdatePanelButton::prominentDefault);
      connect(restart, &QPushButton::clicked, this, [updater] {
        if (updater)
          updater->restartToUpdate();
      });
    }
    break;
  }
  case Kind::failed: {
    // A check asked of a build that doesn't update itself fails with that
    // sentence: it says so, and offers no Try Again that could never work.
    if (!updater_->isSupported()) {
      unsupported();
      break;
    }
    updatePanelTitle(column, QStringLiteral("Couldn’t update Vantorell"));
    updatePanelText(column, phase.message, TextStyle::body, true);
    row->addWidget(new DownloadLink(updater_, {}, column));
    row->addStretch(1);
    // Plain, because OK is the default here: Return dismisses the failure, and a new check takes a
    // deliberate click.
    QPushButton *again = updatePanelButton(row, column, QStringLiteral("Try Again"), UpdatePanelButton::plain);
    connect(again, &QPushButton::clicked, this, [updater] {
      if (updater)
        startDetached(updater->check(true), "check for updates again");
    });
    closeButton(QStringLiteral("OK"), UpdatePanelButton::prominentDefault);
    break;
  }
  case Kind::idle:
    // A supported build that is idle falls through and looks as if it were checking, so the panel
    // has no blank state before a check begins.
    if (!updater_->isSupported()) {
      unsupported();
      break;
    }
    [[fallthrough]];
  case Kind::checking:
    updatePanelTitle(column, QStringLiteral("Checking for updates…"));
    updatePanelProgress(column);
    row->addStretch(1);
    // Like Hide above, this closes the window without telling the updater anything.
    closeButton(QStringLiteral("Cancel"), UpdatePanelButton::cancel);
    break;
  case Kind::upToDate:
    updatePanelTitle(column, QStringLiteral("Vantorell is up to date"));
    updatePanelText(column,
                    QStringLiteral("Version ") + updater_->versionLabel() + QStringLiteral(" is the newest version."),
                    TextStyle::body, true);
    row->addStretch(1);
    closeButton(QStringLiteral("OK"), UpdatePanelButton::prominentDefault);
    break;
  }
  // Reached from each case, the unsupported ones included, so build() gets a row whenever a phase
  // is shown.
  buttons_ = row;
}

} // namespace vantorell
