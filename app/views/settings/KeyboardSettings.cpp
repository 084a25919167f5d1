#include "views/settings/KeyboardSettings.h"

#include "views/design/ShortcutTable.h"
#include "views/settings/KeyboardShortcuts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vantorell {

KeyboardSettings::KeyboardSettings(QWidget *parent)
    : QWidget(parent), m_table(new ShortcutTable(KeyboardShortcuts::rows(), this)) {
  // The keys as written here ("Ctrl+1 / Ctrl+2 / Ctrl+3") are longer than
  // the Mac's glyphs: where a cell is narrower than its texts, they wrap onto
  // a second line rather than being cut off.
  for (QLabel *text : m_table->findChildren<QLabel *>())
    text->setWordWrap(true);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->addWidget(m_table);
  layout->addStretch(1);
}

int KeyboardSettings::naturalWidth() const {
  const QMargins margins = layout()->contentsMargins();
  return m_table->naturalWidth() + margins.left() + margins.right();
}

} // namespace vantorell
