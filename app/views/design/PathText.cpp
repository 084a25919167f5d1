#include "views/design/PathText.h"

#include "model/text/Formatting.h"
#include "model/text/ShownText.h"
#include "views/design/PlainText.h"
#include "views/design/Theme.h"

#include <QDir>

namespace vantorell {

PathText::PathText(const QString &path, const QString &placeholder, QWidget *parent)
    : ElidedLabel(QString(), 1, parent), m_path(path), m_placeholder(placeholder) {
  setElideMode(Qt::ElideMiddle);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  Theme::keepSecondary(this);
  refresh();
}

void PathText::setPath(const QString &path) {
  m_path = path;
  refresh();
}

void PathText::refresh() {
  // A folder may be named after a phone or its files: its names are shown
  // as theirs are, so that none reorders the path around it.
  setText(m_path.isEmpty() ? m_placeholder : ShownText::path(homeAbbreviated(m_path)));
  setForegroundRole(m_path.isEmpty() ? QPalette::PlaceholderText : QPalette::WindowText);
  setToolTip(m_path.isEmpty() ? QString() : plainToolTip(ShownText::path(m_path)));
  update();
}

} // namespace vantorell
