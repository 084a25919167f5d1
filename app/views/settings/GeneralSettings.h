#pragma once

#include "model/ViewMode.h"
#include "views/settings/UsbAgentSwitch.h"

#include <QWidget>

#include <optional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;

namespace vantorell {

// The General settings pane: opening the application when a phone is
// plugged in (the USB agent), the default view of new browser windows,
// hidden files and the backup reminder. Seeded from the stores when made;
// each control writes its setting the moment the user changes it.
class GeneralSettings : public QWidget {
  Q_OBJECT

public:
  static constexpr int kHeight = 280;

  explicit GeneralSettings(QWidget *parent = nullptr);

  // The status line under the open-on-plug toggle.
  static QString statusText(bool available, UsbAgentSwitch::Status status);

  QCheckBox *openOnPlugToggle() const { return m_openOnPlug; }
  QLabel *statusLine() const { return m_status; }
  // The red text of the last failure to switch the agent; hidden without one.
  QLabel *problemLabel() const { return m_problem; }
  std::optional<QString> problem() const { return m_problemText; }
  QAbstractButton *viewButton(ViewMode mode) const;
  QCheckBox *hiddenToggle() const { return m_hidden; }
  QComboBox *reminderPicker() const { return m_reminder; }

protected:
  void showEvent(QShowEvent *event) override;

private:
  void openOnPlugChanged(bool on);
  void viewChanged(ViewMode mode);
  void hiddenChanged(bool hidden);
  void reminderChanged(int index);
  void setProblem(const std::optional<QString> &problem);
  void refreshStatus();

  QCheckBox *m_openOnPlug;
  QLabel *m_status;
  QLabel *m_problem;
  std::optional<QString> m_problemText;
  QButtonGroup *m_views;
  QCheckBox *m_hidden;
  QComboBox *m_reminder;
};

} // namespace vantorell
