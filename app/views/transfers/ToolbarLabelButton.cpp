#include "views/transfers/ToolbarLabelButton.h"

#include "views/design/ToolbarLabel.h"

#include <QHBoxLayout>

namespace vantorell {

ToolbarLabelButton::ToolbarLabelButton(const QString &title, const QString &symbol, QWidget *parent)
    : QPushButton(parent), m_label(new ToolbarLabel(title, symbol, true, this)) {
  setAutoDefault(false);
  setAccessibleName(title);
  m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 2, 10, 2);
  layout->addWidget(m_label, 0, Qt::AlignCenter);
}

void ToolbarLabelButton::setLabelEnabled(bool enabled) {
  if (m_label->labelEnabled() != enabled)
    m_label->setLabelEnabled(enabled);
}

QSize ToolbarLabelButton::sizeHint() const {
  const QSize label = m_label->sizeHint();
  return {label.width() + 20 + 8, std::max(label.height() + 10, 28)};
}

} // namespace vantorell
