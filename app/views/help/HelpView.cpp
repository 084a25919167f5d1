#include "views/help/HelpView.h"

#include "views/design/Symbols.h"
#include "views/help/HelpPage.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPixmap>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace vantorell {

HelpView::HelpView(QWidget *parent)
    : QWidget(parent), splitter_(new QSplitter(Qt::Horizontal, this)), list_(new QListWidget),
      detail_(new QScrollArea) {
  setMinimumSize(kMinimumSize);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter_);

  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setMinimumWidth(kListMinWidth);
  list_->setMaximumWidth(kListMaxWidth);
  list_->setIconSize(QSize(18, 18));
  const QColor tint = palette().color(QPalette::Highlight);
  const QColor selectedTint = palette().color(QPalette::HighlightedText);
  for (const HelpTopic &topic : HelpTopic::allCases()) {
    // A symbol the icon table lacks would show as a plain circle: an empty
    // place of the same size then, so the titles stay in line.
    QIcon icon = Symbols::icon(topic.symbol(), tint, 18);
    // On the selected row the tint would vanish into the highlight: the
    // symbol takes the highlighted text's colour there.
    for (const qreal scale : {1.0, 2.0})
      icon.addPixmap(Symbols::pixmap(topic.symbol(), 18, selectedTint, scale), QIcon::Selected);
    if (!Symbols::known(topic.symbol())) {
      QPixmap blank(18, 18);
      blank.fill(Qt::transparent);
      icon = QIcon(blank);
    }
    auto *row = new QListWidgetItem(icon, topic.title(), list_);
    row->setData(Qt::UserRole, int(topic.value()));
  }

  detail_->setWidgetResizable(true);
  detail_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  detail_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  detail_->setFrameShape(QFrame::NoFrame);

  splitter_->addWidget(list_);
  splitter_->addWidget(detail_);
  splitter_->setCollapsible(0, false);
  splitter_->setCollapsible(1, false);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({kListIdealWidth, kMinimumSize.width() - kListIdealWidth});

  connect(list_, &QListWidget::itemSelectionChanged, this, &HelpView::showTopic);
  setTopic(HelpTopic::connecting);
}

std::optional<HelpTopic> HelpView::topic() const {
  const QList<QListWidgetItem *> chosen = list_->selectedItems();
  if (chosen.isEmpty())
    return std::nullopt;
  return HelpTopic(HelpTopic::Case(chosen.front()->data(Qt::UserRole).toInt()));
}

void HelpView::setTopic(std::optional<HelpTopic> topic) {
  if (!topic) {
    list_->clearSelection();
    list_->setCurrentItem(nullptr);
    return;
  }
  const int row = int(HelpTopic::allCases().indexOf(*topic));
  list_->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void HelpView::showTopic() {
  const std::optional<HelpTopic> chosen = topic();
  if (page_ && chosen && page_->topic() == *chosen)
    return;
  // The page sits at the top leading corner, no wider than it may be.
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto *line = new QHBoxLayout;
  page_ = chosen ? new HelpPage(*chosen) : nullptr;
  if (page_)
    line->addWidget(page_, 1);
  line->addStretch(0);
  column->addLayout(line);
  column->addStretch(1);
  delete detail_->takeWidget();
  detail_->setWidget(content);
}

} // namespace vantorell
