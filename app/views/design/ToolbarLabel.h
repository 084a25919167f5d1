#pragma once

#include <QWidget>

namespace vantorell {

// A toolbar button's label: the symbol and the title side by side, in the
// label colour when `enabled`, else the tertiary label colour. The caller
// decides what enabled means.
class ToolbarLabel : public QWidget {
  Q_OBJECT

public:
  ToolbarLabel(const QString &title, const QString &symbol, bool enabled = true, QWidget *parent = nullptr);

  void setLabelEnabled(bool enabled);
  bool labelEnabled() const { return m_enabled; }
  QString title() const { return m_title; }
  // The symbol alone, where a narrow toolbar has no room for the title.
  void setIconOnly(bool iconOnly);
  bool iconOnly() const { return m_iconOnly; }
  // The size it asks for with and without its title.
  QSize sizeFor(bool iconOnly) const;
  // The colour of the symbol and the title as painted now.
  QColor ink() const;

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString m_title;
  QString m_symbol;
  bool m_enabled;
  bool m_iconOnly = false;
};

} // namespace vantorell
