#pragma once
// The toolbar's Transfers button: a two-arrow circle while jobs are under
// way (with a ring over the overall done fraction), a check circle when all
// have ended. Pressing it toggles the window's transfers popover, a
// Qt::Popup 380 wide below the button holding the transfers list; hiding the
// popover clears the window's showTransfers, and a false showTransfers hides
// it. The button follows the jobs' snapshots coalesced to one repaint per
// turn of the event loop. Main thread only.

#include <QAbstractButton>
#include <QPointer>

#include <optional>

namespace vantorell {

class BrowserModel;
class TransfersFeed;
class TransfersList;

class TransfersButton : public QAbstractButton {
  Q_OBJECT
public:
  static constexpr int kPopoverWidth = 380;
  static constexpr qreal kRingSide = 19;
  static constexpr double kLeastTrim = 0.03;
  // Unused by the popover now: its first stop takes the focus at once, and a
  // screen reader is told again once the popover's window has the focus.
  static constexpr int kPopoverFocusWait = 250;

  TransfersButton(BrowserModel &model, TransfersFeed &feed, QWidget *parent = nullptr);
  ~TransfersButton() override;

  QString symbolName() const;
  // The ring's trim (0…1), none when no ring is drawn.
  std::optional<double> ringTrim() const;
  // "42 percent", or empty without a fraction.
  QString valueText() const;
  // The popover while it exists.
  QWidget *popover() const { return m_popover; }
  TransfersList *popoverList() const { return m_list; }

  // Reads the feed again now (the repaint is otherwise coalesced).
  void refresh();

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void scheduleRefresh();
  void showPopover(bool show);
  void focusPopover();

  QPointer<BrowserModel> m_model;
  TransfersFeed &m_feed;
  bool m_running = false;
  std::optional<double> m_fraction;
  bool m_pending = false;
  QPointer<QWidget> m_popover;
  TransfersList *m_list = nullptr;
  QMetaObject::Connection m_popoverFocus; // waits for the popover's window to have the focus
};

} // namespace vantorell
