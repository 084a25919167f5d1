#pragma once
// The header of one month of the Photos & Videos shortcut in the icon view: a
// strip across the view, 44 high, in the window's background colour, with a
// chevron and the month's title. The view paints it and hit-tests its button,
// which spans the strip less 16 on each side: a click collapses or expands
// the month, a Ctrl-click every month. It keeps no state of its own; the view
// makes one afresh from the model's month groups.

#include <QRectF>
#include <QString>

class QPainter;
class QWidget;

namespace vantorell {

class GroupHeader {
public:
  static constexpr qreal kHeight = 44;
  static constexpr qreal kInset = 16;

  GroupHeader() = default;
  GroupHeader(QString id, QString title, bool collapsed)
      : m_id(std::move(id)), m_title(std::move(title)), m_collapsed(collapsed) {}

  const QString &id() const { return m_id; }
  const QString &title() const { return m_title; }
  bool collapsed() const { return m_collapsed; }

  // "chevron.right" while collapsed ("chevron.left" in a right-to-left
  // layout), "chevron.down" while expanded.
  QString symbol(bool mirrored = false) const;
  // What the chevron says: "Show" or "Hide".
  QString symbolDescription() const;
  // What the button offers, with its Ctrl-click for every month.
  QString toolTip() const;

  // The button's part of a header strip.
  static QRectF buttonRect(const QRectF &strip) {
    return {strip.x() + kInset, strip.y(), strip.width() - 2 * kInset, strip.height()};
  }

  // Paints the strip, its chevron and its title; `palette` gives the colours.
  void paint(QPainter &painter, const QRectF &strip, const QWidget *palette) const;

private:
  QString m_id;
  QString m_title;
  bool m_collapsed = false;
};

} // namespace vantorell
