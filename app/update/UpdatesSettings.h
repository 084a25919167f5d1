#pragma once
// The content of the settings window's "Updates" tab: the installed
// version, where the updater stands with the action that fits, the move row
// when the copy can't replace itself, and the two automatic-update switches.
// It follows the shared updater and holds no state of its own.

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QVBoxLayout;

namespace vantorell {

class Updater;

class UpdatesSettings : public QWidget {
  Q_OBJECT

public:
  explicit UpdatesSettings(QWidget *parent = nullptr);
  // Follows `updater` rather than the shared one.
  explicit UpdatesSettings(Updater *updater, QWidget *parent = nullptr);

  QCheckBox *checkSwitch() const { return check_; }
  QCheckBox *installSwitch() const { return install_; }

private:
  void rebuildStatus();
  void refreshSwitches();
  QWidget *buildStatus();

  QPointer<Updater> updater_;
  QVBoxLayout *statusHolder_ = nullptr;
  QWidget *status_ = nullptr;
  QWidget *automatic_ = nullptr; // the automatic updates' header, switches and note
  QCheckBox *check_ = nullptr;
  QCheckBox *install_ = nullptr;
};

} // namespace vantorell
