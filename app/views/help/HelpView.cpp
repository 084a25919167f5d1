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
    : QWidget(parent), m_splitter(new QSplitter(Qt::Horizontal, this)), m_list(new QListWidget),
      m_detail(new QScrollArea) {
  setMinimumSize(kMinimumSize);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_splitter);

  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setMinimumWidth(kListMinWidth);
  m_list->setMaximumWidth(kListMaxWidth);
  m_list->setIconSize(QSize(18, 18));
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
    auto *row = new QListWidgetItem(icon, topic.title(), m_list);
    row->setData(Qt::UserRole, int(topic.value()));
  }

  m_detail->setWidgetResizable(true);
  m_detail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_detail->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_detail->setFrameShape(QFrame::NoFrame);
  // The page's texts take the focus, one by one, and the area scrolls to
  // each; the area itself is no stop without a name.
  m_detail->setFocusPolicy(Qt::NoFocus);

  m_splitter->addWidget(m_list);
  m_splitter->addWidget(m_detail);
  m_splitter->setCollapsible(0, false);
  m_splitter->setCollapsible(1, false);
  m_splitter->setStretchFactor(0, 0);
  m_splitter->setStretchFactor(1, 1);
  m_splitter->setSizes({kListIdealWidth, kMinimumSize.width() - kListIdealWidth});

  connect(m_list, &QListWidget::itemSelectionChanged, this, &HelpView::showTopic);
  setTopic(HelpTopic::connecting);
}

std::optional<HelpTopic> HelpView::topic() const {
  const QList<QListWidgetItem *> chosen = m_list->selectedItems();
  if (chosen.isEmpty())
    return std::nullopt;
  return HelpTopic(HelpTopic::Case(chosen.front()->data(Qt::UserRole).toInt()));
}

void HelpView::setTopic(std::optional<HelpTopic> topic) {
  if (!topic) {
    m_list->clearSelection();
    m_list->setCurrentItem(nullptr);
    return;
  }
  const int row = int(HelpTopic::allCases().indexOf(*topic));
  m_list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void HelpView::showTopic() {
  const std::optional<HelpTopic> chosen = topic();
  if (m_page && chosen && m_page->topic() == *chosen)
    return;
  // The page sits at the top leading corner, no wider than it may be.
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto *line = new QHBoxLayout;
  m_page = chosen ? new HelpPage(*chosen) : nullptr;
  if (m_page)
    line->addWidget(m_page, 1);
  line->addStretch(0);
  column->addLayout(line);
  column->addStretch(1);
  delete m_detail->takeWidget();
  m_detail->setWidget(content);
}

} // namespace vantorell
