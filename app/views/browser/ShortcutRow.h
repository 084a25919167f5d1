#pragma once

#include "model/browser/Shortcut.h"

#include <QWidget>

namespace vantorell {

struct Alert;
class BrowserModel;
class CountBadge;
class PhoneCenter;
class SidebarLine;

// One of the four shortcuts of the sidebar: a line that shows the files the
// shortcut gathers from fixed folders on every storage. Photos & Videos
// carries the number of photos and videos not imported yet. The row refuses
// dropped files and offers "Refresh" and "Show Folders Included…". While no
// phone is ready it is dimmed and takes no clicks.
class ShortcutRow : public QWidget {
  Q_OBJECT

public:
  ShortcutRow(BrowserModel *model, Shortcut shortcut, bool enabled, QWidget *parent = nullptr);
  ShortcutRow(BrowserModel *model, PhoneCenter &center, Shortcut shortcut, bool enabled, QWidget *parent = nullptr);

  static QString symbol(Shortcut shortcut);
  static QStringList menuTitles();

  Shortcut shortcut() const { return m_shortcut; }
  bool isRowEnabled() const { return m_enabled; }
  SidebarLine *line() const { return m_line; }
  // The badge while it shows, else null.
  CountBadge *badge() const;

  // The context menu's second item.
  void showFoldersIncluded();

protected:
  void contextMenuEvent(QContextMenuEvent *event) override;

private:
  static Alert foldersIncludedAlert(Shortcut shortcut);
  void refresh();

  BrowserModel *m_model;
  PhoneCenter &m_center;
  Shortcut m_shortcut;
  bool m_enabled;
  SidebarLine *m_line;
  CountBadge *m_badge = nullptr;
};

} // namespace vantorell
