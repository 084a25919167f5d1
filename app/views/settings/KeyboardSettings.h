#pragma once

#include <QWidget>

namespace vantorell {

class ShortcutTable;

// The Keyboard settings pane: the shortcut table, padded by 24 points, as
// tall as the table needs.
class KeyboardSettings : public QWidget {
  Q_OBJECT

public:
  explicit KeyboardSettings(QWidget *parent = nullptr);

  ShortcutTable *table() const { return m_table; }
  // The width that shows every text of the table on one line.
  int naturalWidth() const;

private:
  ShortcutTable *m_table;
};

} // namespace vantorell
