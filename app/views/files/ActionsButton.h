#pragma once

#include "bridge/Entry.h"

#include <QFrame>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace vantorell {

class BarSegment;
class BrowserModel;

// The "…" button at the end of the content header. A click opens the actions
// menu of the file views for the selected entries (or for the folder when
// nothing is selected) with its top-left corner 6 points below the button's
// bottom-left corner. The button also anchors the item-info popover, shown
// while the model's `infoEntry` is set.
class ActionsButton : public QWidget {
  Q_OBJECT

public:
  // Builds the actions menu for `entries` (empty: the folder's own menu).
  using MenuBuilder = std::function<QMenu *(const std::vector<Entry> &entries, BrowserModel *model, QWidget *parent)>;
  // Builds the content of the item-info popover.
  using InfoViewBuilder = std::function<QWidget *(const Entry &entry, QWidget *parent)>;

  explicit ActionsButton(BrowserModel *model, QWidget *parent = nullptr);
  ~ActionsButton() override;

  // Replace the menu (the file views' entry actions unless replaced) and the
  // info content (the entry's name and path until the item-info view
  // installs its own) that every button builds.
  static void setMenuBuilder(MenuBuilder builder);
  // Answers the one it replaces.
  static InfoViewBuilder setInfoViewBuilder(InfoViewBuilder builder);

  // Opens the menu, as a click does.
  void showMenu();
  // Where the menu's top-left corner goes, in global coordinates.
  QPoint menuPosition() const;

  BarSegment *segment() const { return m_segment; }
  // The menu opened last, while it is open.
  QMenu *openMenu() const { return m_menu; }
  // The item-info popover, while it shows.
  QFrame *infoPopover() const { return qobject_cast<QFrame *>(m_info.data()); }

private:
  void infoChanged();

  BrowserModel *m_model;
  BarSegment *m_segment;
  QPointer<QMenu> m_menu;
  // Held as a QObject: it is compared while it is being destroyed, when it
  // is no longer a frame.
  QPointer<QObject> m_info;
};

} // namespace vantorell
