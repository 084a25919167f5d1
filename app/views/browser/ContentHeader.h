#pragma once

#include "model/SortKey.h"

#include <QWidget>

class QAction;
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
  BarPill *scopePill() const { return scope_; }
  BarPill *filterPill() const { return filter_; }
  BarSegment *scopeFolder() const { return scopeFolder_; }
  BarSegment *scopeWhole() const { return scopeWhole_; }
  BarSegment *filterAll() const { return filterAll_; }
  BarSegment *filterNew() const { return filterNew_; }
  BarSegment *sortSegment() const { return sort_; }
  QMenu *sortMenu() const { return sortMenu_; }
  ActionsButton *actionsButton() const { return actions_; }
  // The line under the row in Photos & Videos that tells why new photos and
  // videos are not counted (an import history that cannot be read).
  QLabel *historyNote() const { return historyNote_; }

private:
  void refresh();

  BrowserModel *model_;
  PhoneCenter &center_;
  BarPill *scope_;
  BarSegment *scopeFolder_;
  BarSegment *scopeWhole_;
  BarPill *filter_;
  BarSegment *filterAll_;
  BarSegment *filterNew_;
  PageSectionTitle *section_;
  BarSegment *sort_;
  QMenu *sortMenu_;
  QList<QAction *> keyActions_;
  QAction *firstOrder_;
  QAction *secondOrder_;
  ActionsButton *actions_;
  QLabel *historyNote_;
};

} // namespace vantorell
