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

  QSize sizeHint() const override;

private:
  ToolbarLabel *m_label;
};

} // namespace vantorell
