#pragma once

#include "views/design/DynamicColor.h"

#include <QWidget>

#include <optional>

namespace vantorell {

class ElidedLabel;
class IconBadge;

// The header band of a sheet: a 36-point icon badge, the title (title 3,
// bold, one line) and an optional subtitle (callout, secondary, two lines; an
// empty one shows nothing), on a wash of the tint from 16 % at the top-left
// to 3 % at the bottom-right, with a hairline along its bottom edge.
class SheetHeader : public QWidget {
  Q_OBJECT

public:
  SheetHeader(const QString &title, const std::optional<QString> &subtitle, const QString &symbol,
              const DynamicColor &tint, QWidget *parent = nullptr);

  // The width the texts have in a header `width` wide: the header less its
  // padding, the badge and the gap after it.
  static int textWidth(int width);
  // The subtitle's grey on the band tinted `tint`: the secondary grey, held
  // to 4.5:1 against the band where its tint is strongest.
  static QColor bandInk(const QPalette &palette, const DynamicColor &tint);

  ElidedLabel *titleLabel() const { return m_title; }
  ElidedLabel *subtitleLabel() const { return m_subtitle; }
  IconBadge *badge() const { return m_badge; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  DynamicColor m_tint;
  IconBadge *m_badge;
  ElidedLabel *m_title;
  ElidedLabel *m_subtitle = nullptr;
};

} // namespace vantorell
