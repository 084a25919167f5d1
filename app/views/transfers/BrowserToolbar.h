#pragma once
// The toolbar of one browser window: Back (also a drop target) and Forward
// at the leading edge; the view-mode pill, New Folder, Transfers, Back Up and
// the copy and import buttons at the trailing edge. Every action goes
// through the window's model; Import takes the import road the shell gives
// (setImportCommand). The items are made once and brought up to date whenever a value they
// read changes. Help texts are tooltips and accessible names, with keys as
// they are pressed here. The items register no keys: the menus do.
// Main thread only.

#include <QObject>
#include <QPointer>

#include <functional>

#include <array>

class QAction;
class QToolBar;
class QToolButton;
class QWidget;

namespace vantorell {

class BackDrop;
class BackUpButton;
class BarPill;
class BarSegment;
class BrowserModel;
class PhoneCenter;
class PrimaryToolbarButton;
class ToolbarLabelButton;
class TransfersButton;
class TransfersFeed;

class BrowserToolbar : public QObject {
  Q_OBJECT
public:
  // Fills `toolbar` with the items, in order, for `model`'s window.
  BrowserToolbar(QToolBar *toolbar, BrowserModel &model, TransfersFeed &feed, QObject *parent = nullptr);
  BrowserToolbar(QToolBar *toolbar, BrowserModel &model, QObject *parent = nullptr);
  ~BrowserToolbar() override;

  // The import button's title: "Import All 1,234…" for a phone never
  // imported from that has new items, else "Import New".
  QString importTitle() const;
  // Copy to Computer: the copy sheet with the selected entries; nothing without.
  void copyToComputer();
  // The import road: the import command with the window's model, while
  // there is a phone; nothing before the command is set.
  void importNew();
  void setImportCommand(std::function<void(BrowserModel *model)> command) { m_importCommand = std::move(command); }

  void refresh();

  // The items, for the window and for tests.
  QToolButton *backButton() const { return m_back; }
  QWidget *backWrapper() const { return m_backWrapper; }
  BackDrop *backDrop() const { return m_backDrop; }
  QToolButton *forwardButton() const { return m_forward; }
  BarPill *viewPill() const { return m_pill; }
  BarSegment *segment(int index) const { return m_segments[std::size_t(index)]; }
  ToolbarLabelButton *newFolderButton() const { return m_newFolder; }
  TransfersButton *transfersButton() const { return m_transfers; }
  BackUpButton *backUpButton() const { return m_backUp; }
  ToolbarLabelButton *photosCopyButton() const { return m_photosCopy; }
  PrimaryToolbarButton *importButton() const { return m_import; }
  PrimaryToolbarButton *copyButton() const { return m_copy; }
  // Whether an item is in the toolbar now.
  bool shows(QWidget *item) const;
  // A toolbar too narrow for every title shows the labelled buttons as
  // symbols alone (their titles stay their names), so that every item, the
  // window's search field too, keeps its place and its Tab stop.
  bool compact() const { return m_compact; }
  // Lays the items out for the toolbar's present width.
  void fit();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QAction *add(QWidget *item);
  // The width the shown items ask for, the labelled ones `compact` or not.
  int widthFor(bool compact) const;

  QToolBar *m_toolbar;
  QPointer<BrowserModel> m_model;
  PhoneCenter &m_center;
  TransfersFeed &m_feed;
  QWidget *m_backWrapper = nullptr;
  QToolButton *m_back = nullptr;
  BackDrop *m_backDrop = nullptr;
  QToolButton *m_forward = nullptr;
  BarPill *m_pill = nullptr;
  std::array<BarSegment *, 3> m_segments{};
  ToolbarLabelButton *m_newFolder = nullptr;
  TransfersButton *m_transfers = nullptr;
  BackUpButton *m_backUp = nullptr;
  ToolbarLabelButton *m_photosCopy = nullptr;
  PrimaryToolbarButton *m_import = nullptr;
  PrimaryToolbarButton *m_copy = nullptr;
  QList<QPair<QWidget *, QAction *>> m_actions;
  std::function<void(BrowserModel *model)> m_importCommand;
  bool m_compact = false;
};

} // namespace vantorell
