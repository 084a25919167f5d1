#pragma once
// Says what a key just did, where nothing the key moved the focus to says
// it: a panel opened or closed in place, rows cleared, a folder opened that
// holds nothing. A screen reader here reads neither a changed state nor a
// changed name of the element the keys are on, so the words are told as
// news of an element of no size in the window, which shows nothing.

class QString;
class QWidget;

namespace vantorell {

// Tells a screen reader `words` from `near`'s window. The element is made
// the first time a window needs one and lives with the window.
void sayNews(QWidget *near, const QString &words);
// The element the news of `near`'s window is told from (none yet: null).
QWidget *newsOf(const QWidget *near);

} // namespace vantorell
