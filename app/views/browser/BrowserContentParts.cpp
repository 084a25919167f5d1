// The parts of a browser window, each made for this window.
#include "views/browser/BrowserContent.h"
#include "model/browser/FolderListing.h"
#include "model/browser/WindowSheets.h"

#include "model/phone/PhoneCenter.h"
#include "views/backup/BackupReminderBarHost.h"
#include "views/browser/ContentHeader.h"
#include "views/browser/PhoneStateView.h"
#include "views/browser/ReadErrorBar.h"
#include "views/browser/SidebarView.h"
#include "views/browser/SkeletonGrid.h"
#include "views/browser/StatusBar.h"
#include "views/design/WindowOpener.h"
#include "views/files/ColumnBrowser.h"
#include "views/files/IconBrowser.h"
#include "views/files/ListBrowser.h"
#include "views/transfers/ToastStack.h"

namespace vantorell {

QWidget *BrowserContent::makeSidebar() { return new SidebarView(&m_model, m_center); }

QWidget *BrowserContent::makeHeader() { return new ContentHeader(&m_model, m_center); }

QWidget *BrowserContent::makeStatusBar() { return new StatusBar(&m_model, m_center); }

// The close button only tells the model's listing to dismiss the read error; this action doesn't
// hide the bar itself. The lambda holds the model through a local reference, so it doesn't depend
// on this widget's `this`.
QWidget *BrowserContent::makeReadErrorBar() {
  auto *bar = new ReadErrorBar(&m_model);
  BrowserModel &model = m_model;
  bar->setCloseAction([&model] { model.listing().dismissReadError(); });
  return bar;
}

// The bar's action builds no dialog: it sets the window's sheet in the model, and for that kind
// BrowserSheetView::make gives a BackupSheet.
QWidget *BrowserContent::makeReminderBar() {
  BrowserModel &model = m_model;
  return new BackupReminderBarHost(m_center, [&model] { model.sheets().setSheet(BrowserSheet::backup()); });
}

QWidget *BrowserContent::makeSkeleton() { return new SkeletonGrid(&m_model); }

QWidget *BrowserContent::makePhoneStateView() {
  auto *screen = new PhoneStateView(&m_model, m_center);
  // The screen is both sender and context, so the connection ends with the screen and none is left
  // behind when another one is made.
  connect(screen, &PhoneStateView::openWindow, screen, [](const QString &id) { WindowOpener::shared().open(id); });
  return screen;
}

QWidget *BrowserContent::makeFileView(ViewMode mode) {
  switch (mode) {
  case ViewMode::icons: return new IconBrowser(&m_model);
  case ViewMode::list: return new ListBrowser(&m_model);
  case ViewMode::columns: return new ColumnBrowser(&m_model);
  }
  // The switch has no default, so a compiler can warn when a new view mode has no case. A value
  // outside the enumerators ends here and gets icons, never null.
  return new IconBrowser(&m_model);
}

QWidget *BrowserContent::makeToastStack() {
  auto *stack = new ToastStack(m_model);
  connect(stack, &ToastStack::focusLeft, this, &BrowserContent::focusDetail);
  // Controls made later have no place in the Tab order yet, so it is set again each time the stack
  // reports new ones.
  connect(stack, &ToastStack::controlsMade, this, &BrowserContent::placeNoticesLast);
  return stack;
}

} // namespace vantorell
