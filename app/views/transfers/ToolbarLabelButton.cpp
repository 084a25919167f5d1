/*
 * Puts a ToolbarLabel inside a push button with no text of its own and derives the button's size
 * from that label.
 */
#include "views/transfers/ToolbarLabelButton.h"

#include "views/design/ToolbarLabel.h"

#include <QHBoxLayout>

namespace vantorell {

ToolbarLabelButton::ToolbarLabelButton(const QString &title, const QString &symbol, QWidget *parent)
    : QPushButton(parent), m_label(new ToolbarLabel(title, symbol, true, this)) {
  setAutoDefault(false);
  setAccessibleName(title);
  // Mouse events over the label must reach the button.
  m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 2, 10, 2);
  layout->addWidget(m_label, 0, Qt::AlignCenter);
}

void ToolbarLabelButton::setLabelEnabled(bool enabled) {
  if (m_label->labelEnabled() != enabled)
    m_label->setLabelEnabled(enabled);
}

void ToolbarLabelButton::setIconOnly(bool iconOnly) {
  if (m_label->iconOnly() == iconOnly)
    return;
  m_label->setIconOnly(iconOnly);
  // sizeHint() depends on the mode, so the layout must ask again.
  updateGeometry();
}

QSize ToolbarLabelButton::sizeFor(bool iconOnly) const {
  const QSize label = m_label->sizeFor(iconOnly);
  // The side margins take 20; a 60 by 16 label gives 88 by 28, as 26 is below the least height.
  return {label.width() + 20 + 8, std::max(label.height() + 10, 28)};
}

QSize ToolbarLabelButton::sizeHint() const { return sizeFor(m_label->iconOnly()); }

} // namespace vantorell
