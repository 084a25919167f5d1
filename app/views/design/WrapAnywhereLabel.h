#pragma once
// A label of plain text that breaks its lines between words where it can and
// anywhere in a word where it must, so that no word, however long (a path, a
// version, a sentence quoting another site's text), makes it wider than its
// layout gives: it asks for the width of a comfortable line at most and
// grows in height instead. The text stays whole for copying and for
// assistive technology; only its drawing is wrapped.

#include <QFont>
#include <QHash>
#include <QLabel>
#include <QTextLayout>

#include <memory>

namespace vantorell {

class WrapAnywhereLabel : public QLabel {
  Q_OBJECT

public:
  explicit WrapAnywhereLabel(const QString &text, QWidget *parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

  // The widest line it asks for, in average characters of its font.
  static constexpr int kLineCharacters = 70;
  // The narrowest it can be made, in average characters of its font.
  static constexpr int kNarrowestCharacters = 8;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  // Lays the text out in lines of `width` pixels; answers the height.
  qreal layOut(QTextLayout &layout, int width) const;
  int horizontalMargins() const;
  int verticalMargins() const;
  // Forgets the measures when the text or the font changed since.
  void checkMeasures() const;

  // Laying out a long text takes a while: its measures are kept until the
  // text or the font changes.
  mutable QString m_measuredText;
  mutable QFont m_measuredFont;
  mutable QHash<int, int> m_heights; // by width
  mutable int m_natural = -1;
  mutable std::unique_ptr<QTextLayout> m_painted;
  mutable int m_paintedWidth = -1;
  mutable qreal m_paintedHeight = 0;
};

} // namespace vantorell
