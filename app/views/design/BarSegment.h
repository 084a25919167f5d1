#pragma once

#include <QAbstractButton>
#include <QMenu>
#include <QPointer>

namespace vantorell {

class HoverAnimation;

// One segment of a bar pill: a button (or, with a menu, a menu button) 28
// points high, its text plus 10 points each side and at least 28 wide, or a
// 28-point square for a glyph alone. The selected segment sits on a raised
// thumb with a semibold label; others fill under the pointer (accent-tinted
// when `active`). Inside a pill whose touch mode is tall or alone the segment
// is padded to a 44-point hit area; otherwise only its rounded shape takes
// clicks. Disabled it paints at 45 %, pressed at 80 %.
class BarSegment : public QAbstractButton {
  Q_OBJECT

public:
  static constexpr qreal segmentHeight = 28;

  explicit BarSegment(const QString &text, QWidget *parent = nullptr);
  // A glyph-only segment; `help` is its tooltip and accessible name.
  BarSegment(const QString &symbol, const QString &help, QWidget *parent = nullptr);

  void setSelected(bool selected);
  bool isSelected() const { return m_selected; }
  void setActive(bool active);
  bool isActive() const { return m_active; }
  bool isIconOnly() const { return m_iconOnly; }
  // A menu that pops up on press; the title then ends with a MenuChevron.
  void setMenu(QMenu *menu);
  QMenu *menu() const { return m_menu; }

  // The drawn segment inside the hit area.
  QRectF segmentRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  bool hitButton(const QPoint &pos) const override;
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

private:
  QMargins touchPadding() const;
  QFont labelFont() const;
  void popUpMenu();

  QString m_symbol;
  bool m_iconOnly = false;
  bool m_selected = false;
  bool m_active = false;
  QPointer<QMenu> m_menu;
  HoverAnimation *m_hover;
};

} // namespace vantorell
