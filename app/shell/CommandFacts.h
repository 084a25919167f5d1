#pragma once
// What the menu commands' enable and presence rules read, taken once from
// the active browser window's model and the phone center each time the
// menus are brought up to date. The selected entries are walked once: only
// how many there are (0, 1 or more) and the first of them are kept.

#include "bridge/Entry.h"
#include "model/ViewMode.h"
#include "model/browser/Location.h"

#include <optional>

namespace vantorell {

class BrowserModel;
class PhoneCenter;

struct CommandFacts {
  // The active browser window's model; none while another window (or no
  // window) is active.
  BrowserModel *model = nullptr;
  bool phoneReady = false;
  std::optional<Location> location;
  // The selection holds ids, some perhaps of entries the search hides.
  bool selectionEmpty = true;
  // The visible selected entries: 0, 1, or 2 for two or more.
  int selectedCount = 0;
  std::optional<Entry> firstSelected;
  bool backEmpty = true;
  bool forwardEmpty = true;
  bool wholePhoneSearch = false;
  // Month groups exist: only in the Photos & Videos shortcut.
  bool hasGroups = false;
  // The window's view: icons, list or columns.
  std::optional<ViewMode> viewMode;

  bool folderLocation() const { return location && location->isFolder(); }

  static CommandFacts read(BrowserModel *model, const PhoneCenter &center);
};

} // namespace vantorell
