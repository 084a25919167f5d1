#pragma once
// The notices floating over a browser window's content, at its bottom
// trailing corner: up to 3 cards of the visible notices that are not made
// small, then a row of up to 4 pills of the small ones and, with 4 or more
// cards wanted, a "+N more" button that opens the window's transfers
// popover. Which notices are visible is the shared notice state's answer for
// now (by the shared clock), asked again every second and on every change
// of the notices, the jobs or the small and closed sets. Cards slide and
// fade in and out; under reduced motion nothing animates.
//
// The stack is a child of the window's content: it places itself in its
// parent's corner, and its mask lets clicks through everywhere but on cards
// and pills. Main thread only.

#include "model/notices/ToastItem.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class QHBoxLayout;
class QTimer;
class QVBoxLayout;

namespace vantorell {

class BrowserModel;
class ToastCard;
class ToastPill;
class ToastState;
class Toasts;
class TransferJob;
class TransfersFeed;

class ToastStack : public QWidget {
  Q_OBJECT
public:
  static constexpr int kMaxCards = 3;
  static constexpr int kMaxPills = 4;
  static constexpr int kAnimationMilliseconds = 200;
  // How long after a dialog of the window closed its news waits for the
  // window to be active again before it is told anyway.
  static constexpr int kReturnWaitMilliseconds = 1500;

  ToastStack(BrowserModel &model, TransfersFeed &feed, Toasts &toasts, ToastState &state, QWidget *parent = nullptr);
  explicit ToastStack(BrowserModel &model, QWidget *parent = nullptr);
  ~ToastStack() override;

  // Builds the stack for the notices visible now.
  void refresh();

  // What shows, in order (cards leaving are not counted).
  QList<ToastCard *> cards() const;
  QList<ToastPill *> pills() const;
  ToastPill *overflowButton() const { return m_overflow; }
  QTimer *timer() const { return m_timer; }
  // Whether this stack tells a screen reader of new words on its cards:
  // of several windows, the active one's, else the first one shown.
  bool speaks() const;
  // Whether new words are told now: not while a sheet or a dialog of this
  // window is up, nor after one closed until the window is active again (a
  // screen reader here drops what a window says as its dialog goes). The
  // cards' news is held meanwhile and told, as the cards then read, once
  // the window is active.
  bool heardNow() const;

  // Where the stack sits: the bottom trailing corner of `corner`, a widget
  // inside the stack's parent (none: the parent's own corner). Moving the
  // stack to another corner keeps it where it is in the window's widgets:
  // a stack moved to another parent would show its cards anew, and a
  // screen reader would read each old notice again as if it had just come.
  void setCorner(QWidget *corner);
  QWidget *corner() const;

  QSize sizeHint() const override;

Q_SIGNALS:
  // A card that held the focus went (closed, made small with nothing to
  // take its place, or ended) and nothing else in the stack took it: the
  // window gives it to its content.
  void focusLeft();
  // A card or a pill was made: its controls are new in the window's Tab
  // order, which the window puts after its content.
  void controlsMade();

protected:
  bool event(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  void scheduleRefresh();
  void followJobs();
  void place();
  void updateMask();
  std::shared_ptr<TransferJob> jobOf(const ToastItem &item) const;
  void leave(ToastCard *card);
  // After the card `id` went with the focus in it: its pill takes the focus,
  // else the first card left, else the window's content (focusLeft).
  void focusAfter(const QString &id);
  QPixmap shadowFor(QSize size);
  void enter(ToastCard *card);
  // Follows the window this stack is in: its dialogs coming and going, its
  // activation.
  void watchWindow();
  void tellHeld();
  // Tells the held news once the window's return has been told.
  void tellHeldSoon();

  QPointer<BrowserModel> m_model;
  TransfersFeed &m_feed;
  Toasts &m_toasts;
  ToastState &m_state;
  QVBoxLayout *m_column;
  QWidget *m_pillRow;
  QHBoxLayout *m_pillLayout;
  ToastPill *m_overflow;
  QTimer *m_timer;
  QHash<QString, ToastCard *> m_cards;
  QHash<QString, std::weak_ptr<TransferJob>> m_cardJobs; // each card's job when it was built
  QList<QString> m_cardOrder;
  QHash<QString, ToastPill *> m_pills;
  QList<QString> m_pillOrder;
  QList<QPointer<ToastCard>> m_leaving;
  QList<QPointer<TransferJob>> m_followed; // the jobs whose cards show
  bool m_pending = false;
  QHash<QSize, QPixmap> m_shadows;
  QPointer<QWidget> m_corner;     // where the stack sits; none: its parent
  QPointer<QWidget> m_window;     // the window followed
  bool m_blocked = false;         // a dialog of the window is up
  bool m_awaitingReturn = false;  // one closed; the window isn't active again yet
  QTimer *m_returnWait = nullptr; // how long that is waited for
  QList<QString> m_held;          // cards whose news waits for the window
  // The items past the cards, as last heard, and their news waiting for the
  // window.
  QHash<QString, ToastItem> m_unshown;
  QStringList m_heldWords;
};

} // namespace vantorell
