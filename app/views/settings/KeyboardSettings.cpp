#include "views/settings/KeyboardSettings.h"

#include "views/design/ShortcutTable.h"
#include "views/settings/KeyboardShortcuts.h"

#include <QVBoxLayout>

namespace vantorell {

KeyboardSettings::KeyboardSettings(QWidget *parent)
    : QWidget(parent), table_(new ShortcutTable(KeyboardShortcuts::rows(), this)) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->addWidget(table_);
  layout->addStretch(1);
}

} // namespace vantorell
