/*
 * Builds the controls above the file area and keeps them in step with the model and the phone
 * center. A click only writes to the model's search or arrangement; the change signals that follow
 * run refresh(), which works out texts, checks and visibility anew from the current state. Because
 * of this, one path serves both the user's clicks and changes made elsewhere. placePill() then
 * chooses the line for the leading pill, after a refresh as well as after a resize.
 */
#include "views/browser/ContentHeader.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryList.h"
#include "model/browser/FolderListing.h"
#include "model/browser/NewPhotoMarks.h"
#include "model/browser/PhoneSearch.h"
#include "model/phone/PhoneCenter.h"
#include "model/text/Formatting.h"
#include "views/design/AccessibleElement.h"
#include "views/design/BarPill.h"
#include "views/design/BarSegment.h"
#include "views/design/ElidedLabel.h"
#include "views/design/PageSectionTitle.h"
#include "views/design/PlainText.h"
#include "views/files/ActionsButton.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QVBoxLayout>

namespace vantorell {

namespace {

// The order of the sort menu's entries. refresh() pairs m_keyActions with this array by index, so
// the actions have to be appended in the same order.
constexpr SortKey kHeaderSortKeys[] = {SortKey::name, SortKey::modified, SortKey::size, SortKey::kind};

// Spaces and tabs trimmed from both ends; line breaks stay.
QString headerTrimmed(const QString &text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  // Separator_Space also takes in the no-break space and other Unicode spaces. A line break is a
  // control character and not blank here, so a query holding just a line break still counts as a
  // search.
  const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space; };
  while (start < end && blank(text[start]))
    ++start;
  // The bound on start matters for a text of blanks alone: the first loop has then moved start up
  // to end, and the result is empty.
  while (end > start && blank(text[end - 1]))
    --end;
  return text.mid(start, end - start);
}

} // namespace

QString ContentHeader::sortTitle(SortKey key) {
  // Without a default label a compiler can warn about a key that has no case; the return after the
  // switch answers for a value that no case names.
  switch (key) {
  case SortKey::name: return QStringLiteral("Name");
  case SortKey::modified: return QStringLiteral("Date modified");
  case SortKey::size: return QStringLiteral("Size");
  case SortKey::kind: return QStringLiteral("Kind");
  }
  return QStringLiteral("Name");
}

std::pair<QString, QString> ContentHeader::orderTitles(SortKey key) {
  switch (key) {
  case SortKey::name: return {QStringLiteral("A to Z"), QStringLiteral("Z to A")};
  case SortKey::modified: return {QStringLiteral("Oldest first"), QStringLiteral("Newest first")};
  case SortKey::size:
  case SortKey::kind: return {QStringLiteral("Smallest first"), QStringLiteral("Largest first")};
  }
  return {QStringLiteral("A to Z"), QStringLiteral("Z to A")};
}

ContentHeader::ContentHeader(BrowserModel *model, QWidget *parent)
    : ContentHeader(model, PhoneCenter::shared(), parent) {}

ContentHeader::ContentHeader(BrowserModel *model, PhoneCenter &center, QWidget *parent)
    : QWidget(parent), m_model(model), m_center(center), m_scope(new BarPill(BarTouch::tall, false, this)),
      m_scopeFolder(new BarSegment(QString(), this)), m_scopeWhole(new BarSegment(QStringLiteral("Whole Phone"), this)),
      m_filter(new BarPill(BarTouch::tall, false, this)), m_filterAll(new BarSegment(QStringLiteral("All"), this)),
      m_filterNew(new BarSegment(QString(), this)), m_sort(new BarSegment(QString(), this)),
      m_sortMenu(new QMenu(this)), m_actions(new ActionsButton(model, this)),
      m_historyNote(plainLabel(QString(), TextStyle::callout, this)) {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The leading pill's own line, used only where the row is too narrow.
  m_pillLine = new QHBoxLayout;
  m_pillLine->setContentsMargins(0, 0, 0, 0);
  m_pillLine->setSpacing(12);
  // The stretch has to stay behind the pills, which is why placePill() inserts them at 0 and 1; it
  // keeps a pill at its own width at the left edge.
  m_pillLine->addStretch(1);
  column->addLayout(m_pillLine);
  auto *row = new QHBoxLayout;
  m_row = row;
  column->addLayout(row);
  row->setContentsMargins(16, 2, 16, 2);
  row->setSpacing(12);
  m_historyNote->setWordWrap(true);
  m_historyNote->setContentsMargins(16, 0, 16, 4);
  makeSecondary(m_historyNote);
  m_historyNote->hide();
  column->addWidget(m_historyNote);

  m_scope->setToolTip(QStringLiteral("Where to search"));
  // One of the two is on, as with a pair of radio buttons, and a screen
  // reader says which ("Whole Phone, radio button, checked").
  for (BarSegment *segment : {m_scopeFolder, m_scopeWhole}) {
    AccessibleElement::setRole(segment, QAccessible::RadioButton);
    // An element Qt made for the segment while it was being made (naming
    // it asks for one) is let go: the next one asked for reads as a radio
    // button.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(segment);
        made && made->role() != QAccessible::RadioButton)
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  }
  // Set once, since this text is fixed; the folder segment's name follows the location and is set
  // in refresh().
  m_scopeWhole->setAccessibleName(m_scopeWhole->text());
  m_scope->addSegment(m_scopeFolder);
  m_scope->addSegment(m_scopeWhole);
  row->addWidget(m_scope);
  connect(m_scopeFolder, &BarSegment::clicked, this, [this] { m_model->search().searchWhole(false); });
  connect(m_scopeWhole, &BarSegment::clicked, this, [this] { m_model->search().searchWhole(true); });

  m_filter->setToolTip(QStringLiteral("Show every photo and video, or only the ones not imported yet"));
  m_filter->addSegment(m_filterAll);
  m_filter->addSegment(m_filterNew);
  row->addWidget(m_filter);
  connect(m_filterAll, &BarSegment::clicked, this,
          [this] { m_model->arrangement().setPhotoFilter(EntryArrangement::PhotoFilter::all); });
  connect(m_filterNew, &BarSegment::clicked, this,
          [this] { m_model->arrangement().setPhotoFilter(EntryArrangement::PhotoFilter::new_); });

  // The sort menu: the keys, a divider, the two directions of the key.
  auto *keys = new QActionGroup(m_sortMenu);
  for (SortKey key : kHeaderSortKeys) {
    QAction *action = m_sortMenu->addAction(sortTitle(key));
    action->setCheckable(true);
    keys->addAction(action);
    m_keyActions << action;
    connect(action, &QAction::triggered, this, [this, key] { m_model->arrangement().setSortKey(key); });
  }
  m_sortMenu->addSeparator();
  // The directions need a group of their own: in the group of the keys, checking a direction would
  // uncheck the key.
  auto *orders = new QActionGroup(m_sortMenu);
  // The texts stay empty until refresh() fills them in, as the words for the two directions depend
  // on the sort key.
  m_firstOrder = m_sortMenu->addAction(QString());
  m_secondOrder = m_sortMenu->addAction(QString());
  for (QAction *order : {m_firstOrder, m_secondOrder}) {
    order->setCheckable(true);
    orders->addAction(order);
  }
  connect(m_firstOrder, &QAction::triggered, this, [this] { m_model->arrangement().setAscending(true); });
  connect(m_secondOrder, &QAction::triggered, this, [this] { m_model->arrangement().setAscending(false); });
  m_sort->setMenu(m_sortMenu);
  auto *sortPill = new BarPill(BarTouch::tall, false, this);
  sortPill->addSegment(m_sort);

  auto *trailing = new QWidget(this);
  auto *controls = new QHBoxLayout(trailing);
  controls->setContentsMargins(0, 0, 0, 0);
  controls->setSpacing(2);
  controls->addWidget(sortPill, 0, Qt::AlignVCenter);
  controls->addWidget(m_actions, 0, Qt::AlignVCenter);
  m_section = new PageSectionTitle(QString(), QString(), trailing, this);
  // With a stretch of 1 the section takes the width that the visible pill leaves over, so the sort
  // menu and the actions button stay at the trailing side.
  row->addWidget(m_section, 1);

  // Taking no parameters, this lambda can be connected to signals with different arguments; each
  // of them leads to a complete refresh.
  const auto changed = [this] { refresh(); };
  connect(m_model, &BrowserModel::locationChanged, this, changed);
  // A braced list like this needs member pointers of one type, so a signal with other parameters
  // or from another class needs its own connect.
  for (auto signal : {&EntryList::itemsChanged, &EntryList::resultsChanged})
    connect(&m_model->rows(), signal, this, changed);
  connect(&m_model->newPhotos(), &NewPhotoMarks::newKeysChanged, this, changed);
  for (auto signal : {&EntryArrangement::queryTextChanged, &EntryArrangement::photoFilterChanged,
                      &EntryArrangement::sortKeyChanged, &EntryArrangement::ascendingChanged})
    connect(&m_model->arrangement(), signal, this, changed);
  connect(&m_model->search(), &PhoneSearch::searchWholePhoneChanged, this, changed);
  connect(&m_center, &PhoneCenter::newCountChanged, this, changed);
  connect(&m_center, &PhoneCenter::phoneChanged, this, changed);
  // Has to come last: it touches the section, the order actions and both layouts, which get their
  // values in this body. It also gives the controls their first state, as connecting a signal does
  // not fire it.
  refresh();
}

void ContentHeader::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  placePill();
}

void ContentHeader::placePill() {
  // isHidden() tells whether refresh() hid the pill itself. isVisible() would be false for both
  // pills until the window is on screen, and the first placement would then find no pill.
  BarPill *pill = !m_scope->isHidden() ? m_scope : !m_filter->isHidden() ? m_filter : nullptr;
  const QMargins margins = m_row->contentsMargins();
  // Adds up the hints and not the current widths, so the answer does not depend on where the pill
  // sits now. With a pill of 200 and a section minimum of 300, the row needs 16 + 200 + 12 + 300 +
  // 16 = 544: at a width of 544 the pill stays in the row, at 543 it moves above.
  const bool above = pill && margins.left() + pill->sizeHint().width() + m_row->spacing() +
                                     m_section->minimumSizeHint().width() + margins.right() >
                                 width();
  // Nothing is moved while the answer stays the same, which spares the layouts during a resize.
  // m_pillAbove starts as false, matching the constructor, which puts both pills in the row.
  if (above == m_pillAbove)
    return;
  m_pillAbove = above;
  // Without a pill the line gets zero margins, so that it adds no height above the row.
  m_pillLine->setContentsMargins(above ? QMargins(margins.left(), 2, margins.right(), 0) : QMargins());
  // The two pills move together, in their order; only one shows at a time.
  for (BarPill *moved : {m_scope, m_filter}) {
    (above ? m_row : m_pillLine)->removeWidget(moved);
  }
  // Indices 0 and 1 put the pills before the line's stretch or the row's section. A pill that
  // refresh() has hidden stays hidden when a layout takes it in.
  if (above) {
    m_pillLine->insertWidget(0, m_scope);
    m_pillLine->insertWidget(1, m_filter);
  } else {
    m_row->insertWidget(0, m_scope);
    m_row->insertWidget(1, m_filter);
  }
}

// Reads back what refresh() last put in the label, so it is empty in Photos & Videos and while
// there is a query.
QString ContentHeader::title() const { return m_section->titleLabel()->text(); }

QString ContentHeader::detail() const { return m_section->detailLabel()->text(); }

void ContentHeader::refresh() {
  const std::optional<Location> &location = m_model->location();
  const bool inPhotos = location && location->is(Shortcut::photos);
  const bool searching = !headerTrimmed(m_model->arrangement().query()).isEmpty();

  // These two conditions exclude each other, so at most one pill shows: a search in Photos &
  // Videos replaces the filter with the scope.
  m_scope->setVisible(searching);
  m_filter->setVisible(!searching && inPhotos);
  m_scopeFolder->setText(m_model->locationTitle());
  // Refreshes come often, for instance while a query is typed; a name that stayed the same is not
  // set again, since setting it can notify a screen reader.
  if (m_scopeFolder->accessibleName() != m_scopeFolder->text())
    m_scopeFolder->setAccessibleName(m_scopeFolder->text());
  const bool whole = m_model->search().searchWholePhone();
  m_scopeFolder->setSelected(!whole);
  m_scopeWhole->setSelected(whole);
  // The selected look and the state a screen reader reads are separate, so both have to be set
  // from `whole`.
  AccessibleElement::setChecked(m_scopeFolder, whole ? Qt::Unchecked : Qt::Checked);
  AccessibleElement::setChecked(m_scopeWhole, whole ? Qt::Checked : Qt::Unchecked);
  m_filterAll->setSelected(m_model->arrangement().photoFilter() == EntryArrangement::PhotoFilter::all);
  m_filterNew->setSelected(m_model->arrangement().photoFilter() == EntryArrangement::PhotoFilter::new_);
  // An unknown count shows no number: "New (0)" would claim that everything
  // is imported.
  const std::optional<std::int64_t> newCount = m_center.newCount();
  m_filterNew->setText(newCount ? QStringLiteral("New (") + sentenceLocale().toString(qint64(*newCount)) +
                                      QStringLiteral(")")
                                : QStringLiteral("New"));
  const std::optional<QString> &problem = m_center.historyProblem();
  m_historyNote->setText(problem.value_or(QString()));
  // The note needs both conditions: a history problem stays unshown in other locations, even
  // though its text is already set.
  m_historyNote->setVisible(inPhotos && problem.has_value());

  // With a search running, the folder segment already carries the location's name, so the title
  // leaves it out.
  m_section->titleLabel()->setText(inPhotos || !m_model->arrangement().query().isEmpty() ? QString()
                                                                                         : m_model->locationTitle());
  QString detail;
  if (m_model->search().isWholePhoneSearch()) {
    const auto count = static_cast<qint64>(m_model->rows().results()->size());
    const std::shared_ptr<ConnectedPhone> &phone = m_center.phone();
    // A count of 1 gives "1 result on" and the phone's name; other counts, 0 included, take the
    // plural. Without a phone the line ends in "the phone".
    detail = sentenceLocale().toString(count) + u' ' +
             (count == 1 ? QStringLiteral("result") : plural(QStringLiteral("result"))) + QStringLiteral(" on ") +
             (phone ? phone->shownName() : QStringLiteral("the phone"));
  } else {
    detail = m_model->countLine();
  }
  m_section->detailLabel()->setText(detail);
  // Comes after the pills' visibility and texts are set, since these decide which pill is measured
  // and how wide it is.
  placePill();

  const SortKey key = m_model->arrangement().sortKey();
  // Lowercased to fit inside the sentence: "Date modified" becomes "Sorted by date modified".
  m_sort->setText(QStringLiteral("Sorted by ") + sortTitle(key).toLower());
  // setChecked() does not emit triggered(), so updating the check marks here does not write back
  // to the model.
  for (int i = 0; i < m_keyActions.size(); ++i)
    m_keyActions[i]->setChecked(kHeaderSortKeys[i] == key);
  const auto [first, second] = orderTitles(key);
  m_firstOrder->setText(first);
  m_secondOrder->setText(second);
  // Both marks come from the one flag, so exactly one direction is checked. For the key modified,
  // ascending checks "Oldest first".
  m_firstOrder->setChecked(m_model->arrangement().ascending());
  m_secondOrder->setChecked(!m_model->arrangement().ascending());
}

} // namespace vantorell
