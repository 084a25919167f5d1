#pragma once

#include "views/design/DynamicColor.h"

#include <QWidget>

namespace vantorell {

class ElidedLabel;

// What a content area shows when it has nothing to show: a tinted symbol in
// a 112-point circle, a bold title, a short message (centred lines, at most
// 440 points wide and 6 lines) and the caller's buttons, centred in whatever
// space it is given with at least 32 points around them.
class EmptyStateView : public QWidget {
  Q_OBJECT

public:
  static constexpr int circle = 112;
  static constexpr int messageWidth = 440;

  // `actions` may be null; the view owns it.
  EmptyStateView(const QString &title, const QString &message, const QString &symbol, const DynamicColor &tint,
                 QWidget *actions = nullptr, QWidget *parent = nullptr);

  ElidedLabel *titleLabel() const { return m_title; }
  ElidedLabel *messageLabel() const { return m_message; }
  QWidget *actions() const { return m_actions; }
  // Where the circle lies.
  QRect iconRect() const;
  // The block of icon, texts and actions.
  QRect blockRect() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString m_symbol;
  DynamicColor m_tint;
  QWidget *m_icon;
  ElidedLabel *m_title;
  ElidedLabel *m_message;
  QWidget *m_actions;
};

} // namespace vantorell
