#pragma once
// A control's help as a person reads it: its tool tip without the markup.

#include <QTextDocumentFragment>
#include <QWidget>

namespace vantorell::testing {

inline QString shownHelp(const QWidget *widget) {
  return QTextDocumentFragment::fromHtml(widget->toolTip()).toPlainText();
}

} // namespace vantorell::testing
