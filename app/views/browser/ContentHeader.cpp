#include "views/browser/ContentHeader.h"

#include "model/PhoneCenter.h"
#include "model/browser/BrowserModel.h"
#include "views/browser/ActionsButton.h"
#include "views/design/BarPill.h"
#include "views/design/BarSegment.h"
#include "views/design/ElidedLabel.h"
#include "model/text/Formatting.h"
#include "views/design/PageSectionTitle.h"
#include "views/design/PlainText.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QLocale>
#include <QMenu>

namespace vantorell {

namespace {

constexpr SortKey kHeaderSortKeys[] = {SortKey::name, SortKey::modified, SortKey::size, SortKey::kind};

// Spaces and tabs trimmed from both ends; line breaks stay.
QString headerTrimmed(const QString &text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space; };
  while (start < end && blank(text[start]))
    ++start;
  while (end > start && blank(text[end - 1]))
    --end;
  return text.mid(start, end - start);
}

} // namespace

QString ContentHeader::sortTitle(SortKey key) {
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
    : QWidget(parent), model_(model), center_(center), scope_(new BarPill(BarTouch::tall, false, this)),
      scopeFolder_(new BarSegment(QString(), this)), scopeWhole_(new BarSegment(QStringLiteral("Whole Phone"), this)),
      filter_(new BarPill(BarTouch::tall, false, this)), filterAll_(new BarSegment(QStringLiteral("All"), this)),
      filterNew_(new BarSegment(QString(), this)), sort_(new BarSegment(QString(), this)),
      sortMenu_(new QMenu(this)), actions_(new ActionsButton(model, this)),
      historyNote_(plainLabel(QString(), TextStyle::callout, this)) {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *row = new QHBoxLayout;
  column->addLayout(row);
  row->setContentsMargins(16, 2, 16, 2);
  row->setSpacing(12);
  historyNote_->setWordWrap(true);
  historyNote_->setContentsMargins(16, 0, 16, 4);
  makeSecondary(historyNote_);
  historyNote_->hide();
  column->addWidget(historyNote_);

  scope_->setToolTip(QStringLiteral("Where to search"));
  scope_->addSegment(scopeFolder_);
  scope_->addSegment(scopeWhole_);
  row->addWidget(scope_);
  connect(scopeFolder_, &BarSegment::clicked, this, [this] { model_->searchWhole(false); });
  connect(scopeWhole_, &BarSegment::clicked, this, [this] { model_->searchWhole(true); });

  filter_->setToolTip(QStringLiteral("Show every photo and video, or only the ones not imported yet"));
  filter_->addSegment(filterAll_);
  filter_->addSegment(filterNew_);
  row->addWidget(filter_);
  connect(filterAll_, &BarSegment::clicked, this, [this] { model_->setPhotoFilter(BrowserModel::PhotoFilter::all); });
  connect(filterNew_, &BarSegment::clicked, this, [this] { model_->setPhotoFilter(BrowserModel::PhotoFilter::new_); });

  // The sort menu: the keys, a divider, the two directions of the key.
  auto *keys = new QActionGroup(sortMenu_);
  for (SortKey key : kHeaderSortKeys) {
    QAction *action = sortMenu_->addAction(sortTitle(key));
    action->setCheckable(true);
    keys->addAction(action);
    keyActions_ << action;
    connect(action, &QAction::triggered, this, [this, key] { model_->setSortKey(key); });
  }
  sortMenu_->addSeparator();
  auto *orders = new QActionGroup(sortMenu_);
  firstOrder_ = sortMenu_->addAction(QString());
  secondOrder_ = sortMenu_->addAction(QString());
  for (QAction *order : {firstOrder_, secondOrder_}) {
    order->setCheckable(true);
    orders->addAction(order);
  }
  connect(firstOrder_, &QAction::triggered, this, [this] { model_->setAscending(true); });
  connect(secondOrder_, &QAction::triggered, this, [this] { model_->setAscending(false); });
  sort_->setMenu(sortMenu_);
  auto *sortPill = new BarPill(BarTouch::tall, false, this);
  sortPill->addSegment(sort_);

  auto *trailing = new QWidget(this);
  auto *controls = new QHBoxLayout(trailing);
  controls->setContentsMargins(0, 0, 0, 0);
  controls->setSpacing(2);
  controls->addWidget(sortPill, 0, Qt::AlignVCenter);
  controls->addWidget(actions_, 0, Qt::AlignVCenter);
  section_ = new PageSectionTitle(QString(), QString(), trailing, this);
  row->addWidget(section_, 1);

  const auto changed = [this] { refresh(); };
  for (auto signal : {&BrowserModel::queryTextChanged, &BrowserModel::locationChanged,
                      &BrowserModel::searchWholePhoneChanged, &BrowserModel::wholeResultsChanged,
                      &BrowserModel::photoFilterChanged, &BrowserModel::sortKeyChanged,
                      &BrowserModel::ascendingChanged, &BrowserModel::entriesChanged, &BrowserModel::newKeysChanged})
    connect(model_, signal, this, changed);
  connect(&center_, &PhoneCenter::newCountChanged, this, changed);
  connect(&center_, &PhoneCenter::phoneChanged, this, changed);
  refresh();
}

QString ContentHeader::title() const { return section_->titleLabel()->text(); }

QString ContentHeader::detail() const { return section_->detailLabel()->text(); }

void ContentHeader::refresh() {
  const std::optional<Location> &location = model_->location();
  const bool inPhotos = location && location->is(Shortcut::photos);
  const bool searching = !headerTrimmed(model_->query()).isEmpty();

  scope_->setVisible(searching);
  filter_->setVisible(!searching && inPhotos);
  scopeFolder_->setText(model_->locationTitle());
  scopeFolder_->setSelected(!model_->searchWholePhone());
  scopeWhole_->setSelected(model_->searchWholePhone());
  filterAll_->setSelected(model_->photoFilter() == BrowserModel::PhotoFilter::all);
  filterNew_->setSelected(model_->photoFilter() == BrowserModel::PhotoFilter::new_);
  // An unknown count shows no number: "New (0)" would claim that everything
  // is imported.
  const std::optional<std::int64_t> newCount = center_.newCount();
  filterNew_->setText(newCount ? QStringLiteral("New (") + QLocale().toString(qint64(*newCount)) + QStringLiteral(")")
                               : QStringLiteral("New"));
  const std::optional<QString> &problem = center_.historyProblem();
  historyNote_->setText(problem.value_or(QString()));
  historyNote_->setVisible(inPhotos && problem.has_value());

  section_->titleLabel()->setText(inPhotos || !model_->query().isEmpty() ? QString() : model_->locationTitle());
  QString detail;
  if (model_->isWholePhoneSearch()) {
    const auto count = static_cast<qint64>(model_->wholeResults().size());
    const std::shared_ptr<ConnectedPhone> &phone = center_.phone();
    detail = QLocale().toString(count) + u' ' +
             (count == 1 ? QStringLiteral("result") : plural(QStringLiteral("result"))) + QStringLiteral(" on ") +
             (phone ? phone->name() : QStringLiteral("the phone"));
  } else {
    detail = model_->countLine();
  }
  section_->detailLabel()->setText(detail);

  const SortKey key = model_->sortKey();
  sort_->setText(QStringLiteral("Sorted by ") + sortTitle(key).toLower());
  for (int i = 0; i < keyActions_.size(); ++i)
    keyActions_[i]->setChecked(kHeaderSortKeys[i] == key);
  const auto [first, second] = orderTitles(key);
  firstOrder_->setText(first);
  secondOrder_->setText(second);
  firstOrder_->setChecked(model_->ascending());
  secondOrder_->setChecked(!model_->ascending());
}

} // namespace vantorell
