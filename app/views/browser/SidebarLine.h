#pragma once

#include "views/design/DynamicColor.h"

#include <QAccessible>
#include <QWidget>

#include <optional>

class QLabel;

namespace vantorell {

class ElidedLabel;
class SymbolView;

// One line of the sidebar: a glyph and a title on one line, then, pushed to
// the trailing edge, an optional trailing text (callout, secondary) and an
// optional trailing widget. The title has the room first: the trailing text
// shows only where the whole title fits beside it. The whole line takes the
// click. Selected, the
// title is semibold on a rounded chip that reaches 6 points past the content
// on both sides. A line that does not take clicks is drawn at half opacity.
// A line that takes clicks takes the keyboard focus too, shows it with a
// focus ring, and Return, Enter or Space count as a click; other keys go on
// to the row and the sidebar (the arrows).
// A screen reader reads the line as one element named by its title: a button
// unless the owner gives it another role before it is first read (a list or
// tree item), selected as shown, its value what the owner sets (a badge's
// count, a storage's free space); the badge and the glyph are not read on
// their own.
class SidebarLine : public QWidget {
  Q_OBJECT

public:
  SidebarLine(const QString &title, const QString &symbol, QWidget *parent = nullptr);

  void setTitle(const QString &title);
  QString title() const;
  void setSymbol(const QString &symbol);
  // The glyph's colour; none: the secondary label colour.
  void setSymbolTint(std::optional<DynamicColor> tint);
  void setSelected(bool selected);
  // The role screen readers read, before the line is first read.
  void setAccessibleRole(QAccessible::Role role);
  bool isSelected() const { return m_selected; }
  // Empty hides the trailing text.
  void setTrailingText(const QString &text);
  // The trailing text given, shown or not.
  QString trailingText() const { return m_trailingText; }
  // Whether the trailing text is drawn: it is given and the whole title fits
  // beside it.
  bool showsTrailingText() const;
  ElidedLabel *titleLabel() const { return m_title; }
  QLabel *trailingLabel() const { return m_trailing; }
  // Placed after the trailing text; the line owns it.
  void setTrailingWidget(QWidget *widget);
  // A line that does not take clicks is dimmed to half opacity.
  void setTakesClicks(bool takes);
  bool takesClicks() const { return m_takesClicks; }
  qreal opacity() const { return m_takesClicks ? 1.0 : 0.5; }
  // Extra space on the leading side.
  void setLeadingPadding(int padding);

Q_SIGNALS:
  void clicked();
  void hoverChanged(bool hovering);

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

private:
  // Shows the trailing text when the title keeps its whole width beside it.
  void fitTrailing();

  SymbolView *m_glyph;
  ElidedLabel *m_title;
  QLabel *m_trailing;
  QString m_trailingText;
  QWidget *m_trailingWidget = nullptr;
  bool m_selected = false;
  bool m_takesClicks = true;
  bool m_pressed = false;
};

} // namespace vantorell
