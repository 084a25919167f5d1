#pragma once

#include "model/SortKey.h"

#include <QWidget>

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;

namespace vantorell {

class ActionsButton;
class BarPill;
class BarSegment;
class BrowserModel;
class PageSectionTitle;
class PhoneCenter;

// The row above the file area: where the window is with its count line, the
// search scope while a search text is typed, the All / New filter in Photos &
// Videos, the sort menu and the actions button. It keeps nothing of its own;
// every control reads and writes the window's model.
class ContentHeader : public QWidget {
  Q_OBJECT

public:
  explicit ContentHeader(BrowserModel *model, QWidget *parent = nullptr);
  ContentHeader(BrowserModel *model, PhoneCenter &center, QWidget *parent = nullptr);

  // "Name", "Date modified", "Size", "Kind".
  static QString sortTitle(SortKey key);
  // The order words of `key`: ascending first.
  static std::pair<QString, QString> orderTitles(SortKey key);

  QString title() const;
  QString detail() const;
  // The pills shown now (hidden ones are not counted by isVisible).
  BarPill *scopePill() const { return m_scope; }
  BarPill *filterPill() const { return m_filter; }
  BarSegment *scopeFolder() const { return m_scopeFolder; }
  BarSegment *scopeWhole() const { return m_scopeWhole; }
  BarSegment *filterAll() const { return m_filterAll; }
  BarSegment *filterNew() const { return m_filterNew; }
  BarSegment *sortSegment() const { return m_sort; }
  QMenu *sortMenu() const { return m_sortMenu; }
  ActionsButton *actionsButton() const { return m_actions; }
  // The line under the row in Photos & Videos that tells why new photos and
  // videos are not counted (an import history that cannot be read).
  QLabel *historyNote() const { return m_historyNote; }
  // Whether the leading pill sits on a line of its own above the title and
  // the sort menu: where the row is too narrow for all of them.
  bool pillAbove() const { return m_pillAbove; }

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void refresh();
  // Puts the leading pill in the row, or above it when the row is too
  // narrow to hold it beside the title and the sort menu.
  void placePill();

  BrowserModel *m_model;
  PhoneCenter &m_center;
  BarPill *m_scope;
  BarSegment *m_scopeFolder;
  BarSegment *m_scopeWhole;
  BarPill *m_filter;
  BarSegment *m_filterAll;
  BarSegment *m_filterNew;
  PageSectionTitle *m_section;
  BarSegment *m_sort;
  QMenu *m_sortMenu;
  QList<QAction *> m_keyActions;
  QAction *m_firstOrder;
  QAction *m_secondOrder;
  ActionsButton *m_actions;
  QLabel *m_historyNote;
  QHBoxLayout *m_row;
  QHBoxLayout *m_pillLine;
  bool m_pillAbove = false;
};

} // namespace vantorell
