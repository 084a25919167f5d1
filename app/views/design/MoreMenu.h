#pragma once

#include <QToolButton>

class QMenu;

namespace vantorell {

// The stand-alone menu button of a sheet's secondary commands: a bordered
// button with an ellipsis glyph (13 points, semibold, in a 22 × 18 frame)
// that pops its menu up at once and shows no menu arrow. The help text is its
// tooltip and accessible name.
class MoreMenu : public QToolButton {
  Q_OBJECT

public:
  explicit MoreMenu(const QString &help, QWidget *parent = nullptr);

  // The menu's items are added here; each runs its own action.
  QMenu *items() const { return menu(); }

protected:
  void paintEvent(QPaintEvent *event) override;
};

} // namespace vantorell
