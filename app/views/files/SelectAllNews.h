#pragma once
// Ctrl+A in a file view selects every item shown, and no focus moves: the
// count selected is said ("12 selected"), as the status line shows it.

class QAbstractItemView;

namespace vantorell {

class BrowserModel;

// Says the count of `model`'s selection after each Select All key `view`
// takes. Lives with the view.
void sayCountAfterSelectAll(QAbstractItemView *view, BrowserModel &model);

} // namespace vantorell
