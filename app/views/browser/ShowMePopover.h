#pragma once

#include <QFrame>

namespace vantorell {

// The guide that the charging-only screen's "Show Me" opens: how to switch
// the phone to file transfer, in three illustrated steps. A popup frame; it
// closes on a click outside it or Escape.
class ShowMePopover : public QFrame {
  Q_OBJECT

public:
  static constexpr int guideWidth = 360;

  explicit ShowMePopover(QWidget *parent = nullptr);

  // The texts of the guide, top to bottom.
  QStringList texts() const;

Q_SIGNALS:
  void closed();

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
};

} // namespace vantorell
