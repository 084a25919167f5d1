#pragma once
// A small notice: a capsule with the item's symbol and its percentage ("42 %",
// or "…" without progress), or, without a symbol, the overflow button
// ("+2 more"). Its pressable area reaches 11 points above and below the
// capsule.

#include <QAbstractButton>

namespace vantorell {

class ToastPill : public QAbstractButton {
  Q_OBJECT
public:
  static constexpr int kHitExtension = 11;

  explicit ToastPill(QWidget *parent = nullptr);

  // The text of a pill for `progress`.
  static QString percentText(std::optional<double> progress);

  void setSymbol(const QString &symbol);
  QString symbol() const { return m_symbol; }
  // The words drawn in the capsule ("42 %", "+2 more"). Unlike a button's
  // text they rename nothing: what a screen reader reads is set apart.
  void setLabel(const QString &label);
  QString label() const { return m_label; }
  // The drawn capsule inside the widget.
  QRectF capsule() const;

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString m_symbol;
  QString m_label;
};

} // namespace vantorell
