#pragma once

#include "views/browser/SidebarLine.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>

#include <cstdint>

class QLabel;
class QVBoxLayout;

namespace vantorell {

class BrowserModel;
class PhoneCenter;
class ShortcutRow;
class SidebarLine;
class StorageRow;

// The left column of a browser window: the open phone's storages under the
// phone's name, the four shortcuts, and "Disconnect". With no ready phone
// only the shortcuts show, dimmed. The whole list is built afresh whenever
// the phone becomes ready or stops being ready (open rows and their folders
// start over); other changes update the rows in place, storage rows keyed by
// storage id.
class SidebarView : public QScrollArea {
  Q_OBJECT

public:
  static constexpr int minimumWidth = 180;
  static constexpr int idealWidth = 236;
  static constexpr int maximumWidth = 280;

  explicit SidebarView(BrowserModel *model, QWidget *parent = nullptr);
  SidebarView(BrowserModel *model, PhoneCenter &center, QWidget *parent = nullptr);
  // Stops following the application's focus before the widget is taken
  // apart: closing it moves the focus, which must not reach a sidebar that
  // is half gone.
  ~SidebarView() override;

  // At least the ideal width, and as wide as its widest line needs at the
  // desktop's font size (never cut at the start); the greatest width grows
  // with it.
  QSize sizeHint() const override;
  // The width that shows every line's title and every header whole.
  int neededWidth() const;

  // The section headers shown, top to bottom.
  QStringList sectionTitles() const;
  QList<StorageRow *> storageRows() const;
  QList<ShortcutRow *> shortcutRows() const;
  // The Disconnect control, while it shows.
  SidebarLine *disconnectButton() const { return m_disconnect; }

protected:
  // Up and Down move the focus from line to line, as they are shown.
  void keyPressEvent(QKeyEvent *event) override;
  // The sidebar is one stop of Tab: Tab and Shift+Tab leave it in one step,
  // and coming in they land on its selected line.
  bool focusNextPrevChild(bool next) override;
  void changeEvent(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // The focus came into the sidebar from outside by Tab or Shift+Tab: it
  // goes to the selected line.
  void focusEntered(QWidget *before, QWidget *now);
  bool phoneReady() const;
  void rebuild();
  void updateStorages();
  // Tab walks the rows as they are shown: the storages with their arrows and
  // folders, the shortcuts, then Disconnect (rows made later would otherwise
  // come last).
  void orderFocus();
  // One stop for Tab: the line with the focus, else the selected one, else
  // the first; the others and the arrows beside storages take the focus by
  // click and by the arrow keys only. So Tab lands where the sidebar wants
  // it, and a screen reader hears only that line.
  void rove();
  // Lets the greatest width take what the texts need.
  void fitToTexts();

  BrowserModel *m_model;
  PhoneCenter &m_center;
  bool m_builtReady = false;
  QPointer<QWidget> m_content;
  QPointer<QLabel> m_phoneHeader;
  QPointer<QVBoxLayout> m_storageLayout;
  QList<QPointer<StorageRow>> m_storageRows;
  QList<QPointer<ShortcutRow>> m_shortcutRows;
  QPointer<SidebarLine> m_disconnect;
  bool m_refitQueued = false;
  Qt::FocusReason m_focusReason = Qt::OtherFocusReason; // how a stop of it last took the focus
  QMetaObject::Connection m_focusFollow;                // the application's focus changes, followed while it lives
};

} // namespace vantorell
