#include "views/files/ColumnBrowser.h"

#include "model/browser/BrowserModel.h"
#include "model/media/MediaFacts.h"
#include "model/media/Thumbnails.h"
#include "views/design/Theme.h"
#include "views/files/ColumnBrowserList.h"
#include "views/files/ColumnBrowserRows.h"
#include "views/files/ColumnPreview.h"
#include "views/files/ListBrowser.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollBar>
#include <QScrollArea>
#include <QStackedLayout>

namespace vantorell {

namespace {

// The 1-point line between two columns.
QWidget *columnDivider(QWidget *parent) {
  auto *line = new QFrame(parent);
  line->setFixedWidth(1);
  line->setAutoFillBackground(true);
  QPalette colors = line->palette();
  colors.setColor(QPalette::Window, Theme::hairline().resolve(parent));
  line->setPalette(colors);
  return line;
}

} // namespace

ColumnBrowser::ColumnBrowser(BrowserModel *model, QWidget *parent)
    : ColumnBrowser(model, Thumbnails::shared(), MediaFacts::shared(), parent) {}

ColumnBrowser::ColumnBrowser(BrowserModel *model, Thumbnails &thumbnails, MediaFacts &facts, QWidget *parent)
    : QWidget(parent), m_model(model), m_thumbnails(&thumbnails), m_facts(&facts), m_pages(new QStackedLayout(this)),
      m_columnsPage(new QWidget(this)), m_scroll(new QScrollArea(m_columnsPage)), m_strip(new QWidget),
      m_row(new QHBoxLayout(m_strip)), m_preview(new ColumnPreview(*model, thumbnails, m_strip)) {
  Q_ASSERT(model);
  auto *page = new QVBoxLayout(m_columnsPage);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(m_scroll);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setWidgetResizable(true);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_row->setContentsMargins(0, 0, 0, 0);
  m_row->setSpacing(0);
  m_row->addWidget(m_preview);
  m_row->addStretch(1);
  m_scroll->setWidget(m_strip);
  m_pages->addWidget(m_columnsPage);

  connect(model, &BrowserModel::locationChanged, this, &ColumnBrowser::locationChanged);
  connect(model, &BrowserModel::columnsChanged, this, &ColumnBrowser::columnsChanged);
  connect(model, &BrowserModel::selectionChanged, this, &ColumnBrowser::selectionChanged);
  connect(model, &BrowserModel::entriesChanged, this, &ColumnBrowser::selectionChanged);
  connect(model, &BrowserModel::sortKeyChanged, this, &ColumnBrowser::sortChanged);
  connect(model, &BrowserModel::ascendingChanged, this, &ColumnBrowser::sortChanged);
  connect(model, &BrowserModel::renamingChanged, this, &ColumnBrowser::renamingChanged);
  columnsChanged();
  locationChanged();
}

ColumnBrowser::~ColumnBrowser() = default;

bool ColumnBrowser::showsList() const { return m_list && m_pages->currentWidget() == m_list; }

void ColumnBrowser::locationChanged() {
  if (!m_model)
    return;
  const bool shortcut = m_model->location() && m_model->location()->isShortcut();
  if (shortcut) {
    if (!m_list) {
      m_list = new ListBrowser(m_model, *m_thumbnails, *m_facts, this);
      m_pages->addWidget(m_list);
    }
    m_pages->setCurrentWidget(m_list);
  } else {
    m_pages->setCurrentWidget(m_columnsPage);
  }
  // Focus given to the view (Escape leaving the search) reaches the list a
  // shortcut shows.
  setFocusProxy(shortcut ? m_list : nullptr);
  for (ColumnBrowserList *column : m_columns)
    column->syncHighlight();
}

void ColumnBrowser::columnsChanged() {
  if (!m_model)
    return;
  const std::vector<BrowserModel::Column> &listed = m_model->columns();
  // Columns are kept by position: the same place reuses its list.
  while (m_columns.size() > listed.size()) {
    delete m_columns.back();
    m_columns.pop_back();
    delete m_dividers.back();
    m_dividers.pop_back();
  }
  while (m_columns.size() < listed.size()) {
    const int at = static_cast<int>(m_columns.size()) * 2;
    auto *column = new ColumnBrowserList(
        *m_model, *m_thumbnails, [this](const Entry &entry, bool last) { clicked(entry, last); }, m_strip);
    QWidget *divider = columnDivider(m_strip);
    m_row->insertWidget(at, column);
    m_row->insertWidget(at + 1, divider);
    m_columns.push_back(column);
    m_dividers.push_back(divider);
  }
  for (size_t k = 0; k < listed.size(); ++k)
    m_columns[k]->setColumn(listed[k].path, listed[k].entries, k + 1 == listed.size());
  m_preview->refresh();
  revealEnd();
}

void ColumnBrowser::selectionChanged() {
  for (ColumnBrowserList *column : m_columns)
    column->syncHighlight();
  m_preview->refresh();
  revealEnd();
}

// The preview of a selected item, else the last column, is scrolled into the
// window once the strip has its new width.
void ColumnBrowser::revealEnd() {
  QMetaObject::invokeMethod(
      this,
      [self = QPointer<ColumnBrowser>(this)] {
        if (!self)
          return;
        if (self->m_preview->entry())
          self->m_scroll->ensureWidgetVisible(self->m_preview, 0, 0);
        else if (!self->m_columns.empty())
          self->m_scroll->ensureWidgetVisible(self->m_columns.back(), 0, 0);
      },
      Qt::QueuedConnection);
}

void ColumnBrowser::sortChanged() {
  if (!m_model)
    return;
  const std::vector<BrowserModel::Column> &listed = m_model->columns();
  for (size_t k = 0; k < listed.size() && k < m_columns.size(); ++k)
    m_columns[k]->setColumn(listed[k].path, listed[k].entries, k + 1 == listed.size());
}

void ColumnBrowser::renamingChanged() {
  for (ColumnBrowserList *column : m_columns)
    column->syncRename();
}

void ColumnBrowser::clicked(const Entry &entry, bool last) {
  if (!m_model)
    return;
  if (entry.isFolder)
    m_model->go(Location::folder(entry.storageId, entry.path), true);
  else if (last)
    m_model->setSelection({entry.id()});
}

} // namespace vantorell
