#pragma once
// What a screen reader reads of a plain widget that draws a control of its
// own (a sidebar row, a header): the role it expects (button, list item,
// tree item…), a value beside the name, and whether the widget reads as one
// element, its children (badges, glyphs, texts) not read on their own. The
// name stays the widget's accessible name; the tooltip its description.
//
// Set the role before the widget is first read (a name or value set while a
// screen reader listens already reads it): Qt keeps the element it made
// first for the widget's life; a role set later is still read, but only a
// widget given a role before it is first read is read this way at all.

#include <QAccessible>
#include <QString>

#include <functional>

class QComboBox;
class QWidget;

namespace vantorell::AccessibleElement {

// Every widget of the class `className` (as its meta-object names it) reads
// this way, with `role` until setRole gives another. Call it before the first
// widget of the class is made, e.g. from a constructor function.
void registerClass(const char *className, QAccessible::Role role);
// The role, read as one element (its children hidden) unless `children`.
void setRole(QWidget *widget, QAccessible::Role role, bool children = false);
// The role setRole gave `widget`; NoRole when none was given.
QAccessible::Role givenRole(const QWidget *widget);
// The value read after the name ("3 new items", "12 GB free"); empty for none.
void setValue(QWidget *widget, const QString &value);
QString value(const QWidget *widget);
// Whether the element shows as selected, and as expandable (and expanded).
void setSelected(QWidget *widget, bool selected);
void setExpanded(QWidget *widget, bool expandable, bool expanded);
// Whether a check box is ticked, unticked or partly ticked.
void setChecked(QWidget *widget, Qt::CheckState checked);
// Whether the element is a heading (its text names what follows).
void setHeading(QWidget *widget);
// The element's default action (its click); screen readers offer it as
// "press".
void setPress(QWidget *widget, std::function<void()> press);
// Tells a screen reader that the element (an alert, a notice) has something
// new to say: its name and what it holds are read out.
void announce(QWidget *widget);
// Tests hear each announcement here too (none: nobody).
void setAnnounceProbe(std::function<void(QWidget *)> probe);
// Tells a screen reader of an event this application makes itself (the
// focus on an item a view draws); tests hear each here too, also where no
// screen reader listens (offscreen, Qt tells none). `listening` answers
// whether anyone would hear one, so that none is made for nobody.
bool listening();
void tell(QAccessibleEvent &event);
void setTellProbe(std::function<void(QAccessibleEvent &)> probe);
// Tells a screen reader of the new choice of a combo box changed with the
// keys (Up, Down, a letter) while its list is closed: the choice in its list
// takes the focus, as a screen reader here reads a changed choice; the box
// itself is read again only when the focus comes back to it.
void tellChoice(QComboBox *box);

// A popover a person reads (an item's facts, the transfers): Qt leaves popup
// windows out of the application's windows as a screen reader walks them;
// while it shows, this one is among them, read as a dialog named `name`
// whose children are read on their own.
// It is read inside the window it opens from: its parent's, else that of
// `from` (a popover made without a parent).
void setPopover(QWidget *popover, const QString &name, QWidget *from = nullptr);
// Makes the application list the popovers among its windows, and the
// elements here come before those Qt makes for its own widgets (a combo box
// read by its name, then its choice). Call it at start, once the application
// exists and before a screen reader first asks for it (the element Qt makes
// first is kept); setPopover calls it too.
void install();

} // namespace vantorell::AccessibleElement
