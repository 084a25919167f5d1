#pragma once

#include "model/phone/PhoneState.h"
#include "views/browser/ShowMePopover.h"
#include "views/design/EmptyStateView.h"

#include <QLabel>
#include <QPushButton>

#include <QPointer>

#include <QWidget>
#include <chrono>

class QVBoxLayout;

namespace vantorell {

class BrowserModel;
class EmptyStateView;
class PhoneCenter;
class RunningApps;
class ShowMePopover;
class SpokenNotice;

// What a browser window shows in place of the phone's files while the phone
// is not ready: one centred screen per phone state that says what stands in
// the way and offers what helps (connect again, the guide to file transfer,
// quitting the application that holds the phone, try again, help). The
// starting state shows a small spinner alone. The screen follows the phone
// center's state; the guide popover follows the window model's `showMe`.
class PhoneStateView : public QWidget {
  Q_OBJECT

public:
  // How long after a Quit request the phone center tries again.
  static constexpr std::chrono::seconds kRetryAfterQuit{1};
  // Try Again says "Checking…" at least this long.
  static constexpr std::chrono::milliseconds kCheckingAtLeast{800};

  explicit PhoneStateView(BrowserModel *model, QWidget *parent = nullptr);
  PhoneStateView(BrowserModel *model, PhoneCenter &center, QWidget *parent = nullptr);
  // Reads `center` and names the applications that hold the phone from
  // `running` (tests pass their own).
  PhoneStateView(BrowserModel *model, PhoneCenter &center, const RunningApps &running, QWidget *parent = nullptr);

  // Builds the screen of `state`; the view calls it whenever the phone
  // center's state changes.
  void showState(const PhoneState &state);

  // The screen shown now; null while starting.
  EmptyStateView *screen() const { return m_screen; }
  QString title() const;
  QString message() const;
  // The buttons of the screen, in order.
  QList<QPushButton *> buttons() const;
  QPushButton *button(const QString &text) const;
  // The waiting line's or the Terminal line's text; empty when there is none.
  QString footnote() const;
  QLabel *footnoteLabel() const { return m_footnote; }
  // After Try Again found the phone still in use: the message says so, with
  // the time of the check.
  void showCheckedStillBusy();
  // Whether a spinner shows (starting, and the locked screen's waiting line).
  bool showsSpinner() const;
  ShowMePopover *showMePopover() const { return m_popover; }

Q_SIGNALS:
  // Asks the application to open (or bring forward) the window scene `id`:
  // "help" from "Open Help".
  void openWindow(const QString &id);

private:
  QWidget *buildActions(const PhoneState &state, QString *message);
  QWidget *busyActions(const PhoneState &state, QString *message);
  void showMeChanged();
  // Names the view by the screen's title and describes it by its words.
  void nameByScreen();

  BrowserModel *m_model;
  PhoneCenter &m_center;
  const RunningApps &m_running;
  QVBoxLayout *m_layout;
  QPointer<QWidget> m_current;
  QPointer<EmptyStateView> m_screen;
  QPointer<QLabel> m_footnote;
  QPointer<QPushButton> m_showMe;
  QPointer<ShowMePopover> m_popover;
  SpokenNotice *m_news = nullptr;
};

} // namespace vantorell
