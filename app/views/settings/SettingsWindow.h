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
// Updates), 540 points wide, as tall as the selected pane. The panes are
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

  QTabWidget *tabs() const { return tabs_; }
  GeneralSettings *general() const { return general_; }
  CopyingSettings *copying() const { return copying_; }
  PhonesSettings *phones() const { return phones_; }
  KeyboardSettings *keyboard() const { return keyboard_; }
  // The Updates pane's content.
  QWidget *updates() const { return updates_; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void fitToCurrentPane();

  QTabWidget *tabs_;
  GeneralSettings *general_;
  CopyingSettings *copying_;
  PhonesSettings *phones_;
  KeyboardSettings *keyboard_;
  QWidget *updates_;
  bool refitQueued_ = false;
};

} // namespace vantorell
