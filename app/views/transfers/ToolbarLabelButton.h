#pragma once
// A bordered toolbar push button whose label is a ToolbarLabel: symbol and
// title, in the label colour while `labelEnabled`, else in the tertiary one.

#include <QPushButton>

namespace vantorell {

class ToolbarLabel;

class ToolbarLabelButton : public QPushButton {
  Q_OBJECT
public:
  ToolbarLabelButton(const QString &title, const QString &symbol, QWidget *parent = nullptr);

  ToolbarLabel *label() const { return m_label; }
  void setLabelEnabled(bool enabled);
  // The symbol alone, where a narrow toolbar has no room for the title; the
  // title stays its name.
  void setIconOnly(bool iconOnly);
  QSize sizeFor(bool iconOnly) const;

  QSize sizeHint() const override;

private:
  ToolbarLabel *m_label;
};

} // namespace vantorell
