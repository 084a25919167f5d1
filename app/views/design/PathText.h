#pragma once

#include "views/design/ElidedLabel.h"

namespace vantorell {

// A local path on one line, shortened in the middle, with the home folder
// written "~" and each name shown as a phone's names are (characters that
// reorder text shown visibly); the tooltip is always the full path. An empty path shows the
// placeholder in the secondary colour, with no tooltip.
class PathText : public ElidedLabel {
  Q_OBJECT

public:
  PathText(const QString &path, const QString &placeholder, QWidget *parent = nullptr);

  void setPath(const QString &path);
  QString path() const { return m_path; }
  bool showsPlaceholder() const { return m_path.isEmpty(); }

private:
  void refresh();

  QString m_path;
  QString m_placeholder;
};

} // namespace vantorell
