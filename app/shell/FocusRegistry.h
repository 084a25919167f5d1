#pragma once
// The browser windows of the run, in the order they were last active. The
// menu commands act on the active browser window's model (none while another
// kind of window is active); Dock drops go to the most recently active
// browser window that is on screen. Main thread only.

#include <QList>
#include <QPointer>
#include <QWidget>

#include <cstdint>

namespace vantorell {

class BrowserModel;

class FocusRegistry {
public:
  struct Window {
    QPointer<QWidget> window;
    QPointer<BrowserModel> model;
  };

  static FocusRegistry &shared();

  // A browser window that appeared; it counts as the most recently active.
  void add(QWidget *window, BrowserModel *model);
  // The window became the active window.
  void activated(QWidget *window);

  // The model of the active window when it is a browser window; none while
  // another window (or no window of the application) is active.
  BrowserModel *active() const;
  // The most recently active browser window that is visible and not
  // minimised, with its model; none when every one is hidden, minimised or
  // closed.
  Window frontVisible() const;
  // The live browser windows, most recently active first.
  QList<Window> windows() const;

private:
  struct Record {
    Window window;
    std::uint64_t stamp = 0;
  };
  QList<Record> m_records;
  std::uint64_t m_clock = 0;
};

} // namespace vantorell
