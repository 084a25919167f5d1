#pragma once

#include "views/design/TextStyle.h"

#include <QString>

class QLabel;
class QWidget;

namespace vantorell {

// Text that may come from the phone or from file names is never read as
// markup: labels show it as plain text and tooltips escape it into rich text
// that shows exactly the characters given.

// A label showing `text` as plain text in `style`.
QLabel *plainLabel(const QString &text, TextStyle style = TextStyle::body, QWidget *parent = nullptr);
// `text` as a tooltip: rich text showing exactly `text`; empty stays empty so
// that no tooltip shows.
QString plainToolTip(const QString &text);
// The help of a glyph-only control: its tooltip and its accessible name.
void setHelp(QWidget *widget, const QString &help);
// The text of a button or a menu item: an ampersand shows as typed instead of
// marking the item's key ("Photos & Videos", a phone's own name).
QString plainActionText(const QString &text);
// Draws the label in the secondary label colour (it follows the palette).
void makeSecondary(QLabel *label);

} // namespace vantorell
