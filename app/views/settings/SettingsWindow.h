#pragma once

#include <QWidget>

#include <functional>

class QTabWidget;

namespace vantorell {

class CopyingSettings;
class GeneralSettings;
class KeyboardSettings;
class PhonesSettings;

// The Settings window: five tabs (General, Copying, Phones, Keyboard,
// Updates), 540 points wide or as wide as its texts need on one line at the
// desktop's font, as tall as the selected pane needs, within the screen. The panes are
// made once with the window and seeded then; every control writes its
// setting at once, so there is no Apply, OK or Cancel.
class SettingsWindow : public QWidget {
  Q_OBJECT

public:
  static constexpr int kWidth = 540;
  // The Updates pane's height, or more when its content needs more.
  static constexpr int kUpdatesHeight = 300;

  explicit SettingsWindow(QWidget *parent = nullptr);

  // Makes the Updates pane's content; without one the tab shows a plain
  // placeholder. The updater installs it.
  static void setUpdatesPane(std::function<QWidget *()> make);

  QTabWidget *tabs() const { return m_tabs; }
  GeneralSettings *general() const { return m_general; }
  CopyingSettings *copying() const { return m_copying; }
  PhonesSettings *phones() const { return m_phones; }
  KeyboardSettings *keyboard() const { return m_keyboard; }
  // The Updates pane's content.
  QWidget *updates() const { return m_updates; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // Shows the pane `step` away from the current one, round the ends.
  void turnPane(int step);
  void fitToCurrentPane();
  int fittingWidth() const;
  int tabsFrame() const;

  QTabWidget *m_tabs;
  GeneralSettings *m_general;
  CopyingSettings *m_copying;
  PhonesSettings *m_phones;
  KeyboardSettings *m_keyboard;
  QWidget *m_updates;
  bool m_refitQueued = false;
};

} // namespace vantorell
