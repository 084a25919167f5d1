/*
 * Builds a window's toolbar items once and then keeps them in step with the model, the phone and
 * the transfers feed. The constructor adds the items, wires their clicks and connects the change
 * signals to refresh(), which works out the items' states from the present values and ends in
 * fit(). fit() also runs when the toolbar is resized or laid out again, and switches the labelled
 * buttons between titles and symbols. The model is held weakly, so the handlers here do nothing
 * once it is gone.
 */
#include "views/transfers/BrowserToolbar.h"

#include "model/ViewMode.h"
#include "model/browser/BrowserModel.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/PhoneSearch.h"
#include "model/browser/WindowSheets.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/ImportCountCache.h"
#include "model/phone/PhoneCenter.h"
#include "model/phone/PhoneKey.h"
#include "model/text/Formatting.h"
#include "views/design/BarPill.h"
#include "views/design/BarSegment.h"
#include "views/design/KeyNotation.h"
#include "views/design/PaletteFollower.h"
#include "views/design/PlainText.h"
#include "views/design/PrimaryToolbarButton.h"
#include "views/design/SpokenNews.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"
#include "views/transfers/BackDrop.h"
#include "views/transfers/BackUpButton.h"
#include "views/transfers/ToolbarLabelButton.h"
#include "views/transfers/TransfersButton.h"
#include "views/transfers/TransfersFeed.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QLocale>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace vantorell {

namespace {

// The order of the pill's segments. m_segments[i] stands for toolbarModes[i], which refresh()
// relies on to mark the chosen one. Both loops over it and the array in the header have three
// places, so a new mode needs all of them changed.
constexpr ViewMode toolbarModes[] = {ViewMode::icons, ViewMode::list, ViewMode::columns};

QString toolbarModeSymbol(ViewMode mode) {
  switch (mode) {
  case ViewMode::icons: return QStringLiteral("square.grid.2x2");
  case ViewMode::list: return QStringLiteral("list.bullet");
  case ViewMode::columns: return QStringLiteral("rectangle.split.3x1");
  }
  return QStringLiteral("square.grid.2x2");
}

QString toolbarModeNews(ViewMode mode) {
  switch (mode) {
  case ViewMode::icons: return QStringLiteral("Shown as icons");
  case ViewMode::list: return QStringLiteral("Shown as a list");
  case ViewMode::columns: return QStringLiteral("Shown as columns");
  }
  return {};
}

// "New folder (⇧⌘N)" with the key as it is pressed here.
QString toolbarHelp(const QString &words, const QString &keys) {
  return words + QStringLiteral(" (") + KeyNotation::text(keys) + QLatin1Char(')');
}

const DynamicColor &toolbarPrimaryFill() {
  static const DynamicColor fill(QColor(122, 90, 0));
  return fill;
}

// Back points to where the reading starts: left, or right in a
// right-to-left layout; Forward the other way.
QString toolbarNavSymbol(bool back, Qt::LayoutDirection direction) {
  return back == (direction == Qt::LeftToRight) ? QStringLiteral("chevron.left") : QStringLiteral("chevron.right");
}

QToolButton *toolbarNavButton(bool back, const QString &help) {
  auto *button = new QToolButton;
  button->setAutoRaise(true);
  // The icon is made in the callback because its colour comes from the palette. The layout
  // direction is read at each run too, so it isn't fixed when the button is built.
  followPalette(button, [button, back] {
    button->setIcon(Symbols::icon(toolbarNavSymbol(back, button->layoutDirection()), Theme::label(button), 16));
  });
  setHelp(button, help);
  return button;
}

} // namespace

BrowserToolbar::BrowserToolbar(QToolBar *toolbar, BrowserModel &model, QObject *parent)
    : BrowserToolbar(toolbar, model, TransfersFeed::shared(), parent) {}

// The items are all made before refresh() is called at the end, because refresh() and fit() use
// the item pointers unchecked.
BrowserToolbar::BrowserToolbar(QToolBar *toolbar, BrowserModel &model, TransfersFeed &feed, QObject *parent)
    : QObject(parent), m_toolbar(toolbar), m_model(&model), m_center(model.phoneCenter()), m_feed(feed) {
  // Navigation. Back sits in a wrapper that stays enabled, so drags reach it
  // while the button itself is disabled.
  m_backWrapper = new QWidget;
  m_backWrapper->setObjectName(QStringLiteral("backDropTarget"));
  auto *wrap = new QHBoxLayout(m_backWrapper);
  wrap->setContentsMargins(0, 0, 0, 0);
  m_back = toolbarNavButton(true, QStringLiteral("Back"));
  wrap->addWidget(m_back);
  m_backDrop = new BackDrop(model, this);
  m_backDrop->attach(m_backWrapper);
  add(m_backWrapper);
  m_forward = toolbarNavButton(false, QStringLiteral("Forward"));
  add(m_forward);
  connect(m_back, &QToolButton::clicked, this, [this] {
    if (m_model)
      m_model->goBack();
  });
  connect(m_forward, &QToolButton::clicked, this, [this] {
    if (m_model)
      m_model->goForward();
  });

  // Takes up the free width, so that the items added after it sit at the trailing edge.
  auto *spacer = new QWidget;
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  add(spacer);

  // The primary actions.
  m_pill = new BarPill(BarTouch::none, false);
  for (std::size_t index = 0; index < 3; ++index) {
    const ViewMode mode = toolbarModes[index];
    auto *segment = new BarSegment(toolbarModeSymbol(mode), QStringLiteral("View as ") + rawValue(mode).toLower());
    segment->setMinimumWidth(30);
    connect(segment, &BarSegment::clicked, this, [this, mode, segment] {
      if (!m_model)
        return;
      m_model->setViewMode(mode);
      // The keys stay on the segment, which reads the same in every view:
      // the view it chose is told.
      if (segment->hasFocus())
        sayNews(segment, toolbarModeNews(mode));
    });
    m_pill->addSegment(segment);
    m_segments[index] = segment;
  }
  add(m_pill);

  m_newFolder = new ToolbarLabelButton(QStringLiteral("New Folder"), QStringLiteral("folder.badge.plus"));
  m_newFolder->setObjectName(QStringLiteral("newFolderButton"));
  setHelp(m_newFolder, toolbarHelp(QStringLiteral("New folder"), QStringLiteral("⇧⌘N")));
  connect(m_newFolder, &QPushButton::clicked, this, [this] {
    if (m_model)
      m_model->newFolderHere();
  });
  add(m_newFolder);

  m_transfers = new TransfersButton(model, feed);
  add(m_transfers);
  m_backUp = new BackUpButton(model, feed);
  add(m_backUp);

  // Two buttons share the copy action: this one stands beside Import at Photos, and m_copy takes
  // its place elsewhere. refresh() shows one of them at a time.
  m_photosCopy = new ToolbarLabelButton(QStringLiteral("Copy to Computer"), QStringLiteral("arrow.down.to.line"));
  m_photosCopy->setObjectName(QStringLiteral("photosCopyButton"));
  connect(m_photosCopy, &QPushButton::clicked, this, &BrowserToolbar::copyToComputer);
  add(m_photosCopy);
  m_import = new PrimaryToolbarButton(QStringLiteral("Import New"), QStringLiteral("square.and.arrow.down.on.square"),
                                      toolbarPrimaryFill());
  m_import->setObjectName(QStringLiteral("importButton"));
  setHelp(m_import, toolbarHelp(QStringLiteral("Import new photos and videos"), QStringLiteral("⇧⌘I")));
  connect(m_import, &QAbstractButton::clicked, this, &BrowserToolbar::importNew);
  add(m_import);
  m_copy = new PrimaryToolbarButton(QStringLiteral("Copy to Computer"), QStringLiteral("arrow.down.to.line"),
                                    toolbarPrimaryFill());
  m_copy->setObjectName(QStringLiteral("copyButton"));
  connect(m_copy, &QAbstractButton::clicked, this, &BrowserToolbar::copyToComputer);
  add(m_copy);

  // The pointers in the braces must have one type, so a signal with other parameters needs a
  // connect of its own.
  for (auto signal : {&BrowserModel::locationChanged, &BrowserModel::viewModeChanged})
    connect(&model, signal, this, &BrowserToolbar::refresh);
  // The rows tell every change of what they show (a new query or scope
  // among them), which the copy's and the new folder's states follow.
  connect(&model.rows(), &EntryList::changed, this, &BrowserToolbar::refresh);
  connect(&model.selection(), &EntrySelection::selectionChanged, this, &BrowserToolbar::refresh);
  for (auto signal : {&PhoneCenter::stateChanged, &PhoneCenter::phoneChanged, &PhoneCenter::newCountChanged})
    connect(&m_center, signal, this, &BrowserToolbar::refresh);
  connect(&m_feed, &TransfersFeed::everStartedChanged, this, &BrowserToolbar::refresh);
  m_toolbar->installEventFilter(this);
  refresh();
}

BrowserToolbar::~BrowserToolbar() = default;

// Adds the item and remembers its action, since a widget in a QToolBar is shown and hidden through
// its action, not by itself. The action owns the widget from here on.
QAction *BrowserToolbar::add(QWidget *item) {
  QAction *action = m_toolbar->addWidget(item);
  m_actions.append({item, action});
  return action;
}

// Only watches: the event still goes on to the toolbar. If fit() causes another LayoutRequest,
// that round ends at its check for an unchanged state.
bool BrowserToolbar::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_toolbar && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
    fit();
  return QObject::eventFilter(watched, event);
}

// Asks the labelled buttons for their size in the given form, so full titles can be measured while
// only symbols show. Goes through the toolbar's own actions rather than m_actions, so items put
// there by others count too.
int BrowserToolbar::widthFor(bool compact) const {
  int width = 0;
  int shown = 0;
  for (QAction *action : m_toolbar->actions()) {
    QWidget *item = m_toolbar->widgetForAction(action);
    if (!action->isVisible() || !item)
      continue;
    ++shown;
    // Other items count with their size hint. The spacer has no layout and so a hint of -1, which
    // the max turns into 0 instead of taking a point off the sum.
    if (auto *labelled = qobject_cast<ToolbarLabelButton *>(item))
      width += labelled->sizeFor(compact).width();
    else if (auto *primary = qobject_cast<PrimaryToolbarButton *>(item))
      width += primary->sizeFor(compact).width();
    else
      width += std::max(0, item->sizeHint().width());
  }
  QStyle *style = m_toolbar->style();
  const int spacing = style->pixelMetric(QStyle::PM_ToolBarItemSpacing, nullptr, m_toolbar);
  const int margin = style->pixelMetric(QStyle::PM_ToolBarItemMargin, nullptr, m_toolbar) +
                     style->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, m_toolbar);
  const QMargins inside = m_toolbar->contentsMargins();
  // Spacing lies between the items only, margins on both sides: five shown items with spacing 4
  // and margin 3 add 4 * 4 + 2 * 3 = 22 to their widths. With none shown, the max keeps the number
  // of gaps at 0.
  return width + std::max(0, shown - 1) * spacing + 2 * margin + inside.left() + inside.right();
}

void BrowserToolbar::fit() {
  // Measured with full titles whatever shows now. Measuring the present form would flip back and
  // forth: once compact, the symbols would fit and the titles would return. A width that fits
  // exactly keeps the titles.
  const bool compact = widthFor(false) > m_toolbar->width();
  if (compact == m_compact)
    return;
  m_compact = compact;
  for (ToolbarLabelButton *labelled : {m_newFolder, static_cast<ToolbarLabelButton *>(m_backUp), m_photosCopy})
    labelled->setIconOnly(compact);
  for (PrimaryToolbarButton *primary : {m_import, m_copy})
    primary->setIconOnly(compact);
}

bool BrowserToolbar::shows(QWidget *item) const {
  for (const auto &[widget, action] : m_actions)
    if (widget == item)
      return action->isVisible();
  return false;
}

QString BrowserToolbar::importTitle() const {
  const std::optional<std::int64_t> count = m_center.newCount();
  if (!count || *count < 1)
    return QStringLiteral("Import New");
  const auto &phone = m_center.phone();
  if (!phone)
    return QStringLiteral("Import New");
  // Only a cached count equal to 0 changes the title: with 1234 new items an English locale gives
  // "Import All 1,234…", while a cached count of 5 gives "Import New".
  if (ImportCountCache::count(phoneKey(*phone)) == 0)
    return QStringLiteral("Import All ") + sentenceLocale().toString(qlonglong(*count)) + QChar(0x2026);
  return QStringLiteral("Import New");
}

void BrowserToolbar::copyToComputer() {
  if (!m_model)
    return;
  // Read at the click, so the sheet gets the selection as it is then. The list is moved into the
  // sheet.
  std::vector<Entry> entries = m_model->selection().selectedEntries();
  if (entries.empty())
    return;
  m_model->sheets().setSheet(BrowserSheet::copyToComputer(std::move(entries)));
}

void BrowserToolbar::importNew() {
  // refresh() enables the button by the ready state alone, so the phone and the command are
  // checked here.
  if (!m_model || !m_center.phone() || !m_importCommand)
    return;
  m_importCommand(m_model.data());
}

void BrowserToolbar::refresh() {
  if (!m_model)
    return;
  const BrowserModel &model = *m_model;
  const bool ready = m_center.state().is(PhoneState::Kind::ready);
  const std::optional<Location> &location = model.location();
  const bool atFolder = location && location->isFolder();
  const bool atShortcut = location && location->isShortcut();
  const bool atPhotos = location && location->is(Shortcut::photos);
  // Selected and shown: a search can hide the selection, and then a copy has
  // nothing to take.
  const bool selected = model.selection().anySelectedShown();

  // Goes through the action, and only on a change, so a refresh that alters nothing leaves the
  // toolbar's layout alone.
  auto showItem = [this](QWidget *item, bool show) {
    for (const auto &[widget, action] : m_actions)
      if (widget == item && action->isVisible() != show)
        action->setVisible(show);
  };

  m_back->setEnabled(ready && !model.backList().empty());
  m_forward->setEnabled(ready && !model.forwardList().empty());

  m_pill->setEnabled(ready);
  for (std::size_t index = 0; index < 3; ++index)
    m_segments[index]->setSelected(toolbarModes[index] == model.viewMode());

  // Hidden at shortcuts. With no location at all it is shown but disabled, because atFolder is
  // false then.
  showItem(m_newFolder, !atShortcut);
  m_newFolder->setLabelEnabled(ready && atFolder);
  // During a whole-phone search the button can't be pressed, though setLabelEnabled() above still
  // gets true in a folder of a ready phone.
  m_newFolder->setEnabled(ready && atFolder && !model.search().isWholePhoneSearch());

  showItem(m_transfers, m_feed.everStarted());

  // Named for what it does, enabled or not; the hint of a disabled one is
  // its tooltip (and so its description).
  const QString copyName = toolbarHelp(QStringLiteral("Copy to Computer"), QStringLiteral("⇧⌘S"));
  const QString copyHelp = selected ? copyName : QStringLiteral("Select files or folders to copy");
  showItem(m_photosCopy, atPhotos);
  showItem(m_import, atPhotos);
  showItem(m_copy, !atPhotos);
  // Needs only a shown selection, while m_copy below also waits for the ready state.
  m_photosCopy->setEnabled(selected);
  m_photosCopy->setLabelEnabled(selected);
  m_photosCopy->setToolTip(plainToolTip(copyHelp));
  setPlainAccessibleName(m_photosCopy, copyName);
  m_copy->setEnabled(ready && selected);
  m_copy->setToolTip(plainToolTip(copyHelp));
  setPlainAccessibleName(m_copy, copyName);
  m_import->setEnabled(ready);
  // Highlighted only while there is something new to import.
  const std::optional<std::int64_t> fresh = m_center.newCount();
  // An unknown count highlights too: no value or 5 is prominent, 0 is not.
  m_import->setProminent(!fresh || *fresh > 0);
  // The button is hidden elsewhere, so its title is left as it was until Photos is shown.
  if (atPhotos) {
    const QString title = importTitle();
    if (m_import->text() != title) {
      m_import->setText(title);
      m_import->updateGeometry();
    }
  }
  // Last, because the visibility and title changes above alter the width the items ask for.
  fit();
}

} // namespace vantorell
