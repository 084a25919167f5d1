#pragma once

#include "views/design/TextStyle.h"

#include <QString>

class QLabel;
class QWidget;

namespace vantorell {

// Text that may come from the phone, a drive or file names is never read as
// markup: labels show it as plain text and tooltips escape it into rich text
// that shows exactly the characters given. Each of these helpers is also the
// gate of such text: what it shows, and what a screen reader reads, passes
// ShownText::sentence(), so a character that reorders the text around it or
// breaks its line shows as its escape whoever built the text. The
// application's own words come out unchanged; a name shown alone is best
// given as ShownText::name() (a line feed in it then shows as its escape
// too).

// A label showing `text` as plain text in `style`.
QLabel *plainLabel(const QString &text, TextStyle style = TextStyle::body, QWidget *parent = nullptr);
// Sets the text of a label made by plainLabel() (or any plain-text label).
void setPlainText(QLabel *label, const QString &text);
// `text` as a tooltip: rich text showing exactly `text`; empty stays empty so
// that no tooltip shows.
QString plainToolTip(const QString &text);
// The name a screen reader reads for `widget`.
void setPlainAccessibleName(QWidget *widget, const QString &name);
// Sets `widget`'s accessible name or description only when it differs: each
// setting tells a screen reader it changed, even to the same words, and a
// control refreshed with every step of a copy would flood it.
void renameForScreenReader(QWidget *widget, const QString &name);
void redescribeForScreenReader(QWidget *widget, const QString &description);
// The help of a glyph-only control: its tooltip and its accessible name.
void setHelp(QWidget *widget, const QString &help);
// The application's sentences are English, written left to right. In a
// right-to-left layout (the desktop's language, or -reverse) the widget is
// mirrored, and a sentence shown as it is would read scrambled at its ends:
// "~/Downloads" as "Downloads/~", "14 items" as "items 14". So the shown
// text is held between two LEFT-TO-RIGHT MARKs: it reads as written, at the
// leading edge. In a left-to-right layout it is unchanged. `widget` gives the direction; the
// application's without one.
QString leftToRight(const QString &text, const QWidget *widget = nullptr);
// Sets `label`'s text to `text` held left to right as leftToRight() holds
// it; a screen reader reads the words without the marks.
void setLeftToRightText(QLabel *label, const QString &text);
// `text` held in its own direction for drawing: between a FIRST STRONG
// ISOLATE and its POP when it holds right-to-left letters (a date in a
// right-to-left language's words), so that its words and digits keep their
// order in a left-to-right line; else unchanged.
QString isolatedForDrawing(const QString &text);
// `text` without the marks added for drawing (LEFT-TO-RIGHT and
// RIGHT-TO-LEFT MARKs, the Arabic letter mark, isolates and their pops),
// as a screen reader should get it. A phone's own such characters are
// never raw in a shown text: they show as escapes, which this keeps.
QString withoutDrawingMarks(const QString &text);
// The text of a button or a menu item: an ampersand shows as typed instead of
// marking the item's key ("Photos & Videos", a phone's own name).
QString plainActionText(const QString &text);
// Draws the label in the secondary label colour (it follows the palette).
void makeSecondary(QLabel *label);

} // namespace vantorell
