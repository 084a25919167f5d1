#pragma once

#include "views/design/DynamicColor.h"

#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace vantorell {

class SymbolView;

// A card of choices in a sheet: a rounded raised panel with 16 points of
// padding, and, when it has a title (even an empty one), a title row of a
// small symbol (in `tint`, else the screen's domain tint), the title in the
// headline style and an accessory at the row's end. Without a title there is
// no row, so neither symbol nor accessory shows. Where Environment says
// sectionFills, the card takes the full height offered, its content at the
// top.
class FormSection : public QWidget {
  Q_OBJECT

public:
  explicit FormSection(std::optional<QString> title = std::nullopt, std::optional<QString> symbol = std::nullopt,
                       std::optional<DynamicColor> tint = std::nullopt, QWidget *parent = nullptr);

  // The card's body, below the title row; the card owns it.
  void setContent(QWidget *content);
  QWidget *content() const { return m_content; }
  // The widget at the end of the title row; the card owns it.
  void setAccessory(QWidget *accessory);

  QLabel *titleLabel() const { return m_title; }
  SymbolView *symbolView() const { return m_symbol; }

protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  void applyFills();

  QVBoxLayout *m_stack;
  QHBoxLayout *m_titleRow = nullptr;
  QLabel *m_title = nullptr;
  SymbolView *m_symbol = nullptr;
  QWidget *m_accessory = nullptr;
  QWidget *m_content = nullptr;
};

} // namespace vantorell
