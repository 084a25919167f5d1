// Actions that lead from the window to the rest of the application: copying
// files of this computer to the phone, choosing them in an open panel, and
// showing a search result in its folder.

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/PhoneSearch.h"
#include "model/browser/WindowSheets.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"

#include "bridge/PhoneDevice.h"
#include "model/Dialogs.h"
#include "model/Prefs.h"
#include "model/StorageInfoAlertInterface.h"
#include "model/jobs/TransferCenterInterface.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "task/Clock.h"
#include "task/Observable.h"
#include "task/PhoneIO.h"
#include "task/Task.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace vantorell {

void BrowserModel::toggleShowHidden() {
  assertMainThread();
  Prefs::setShowHidden(!Prefs::showHidden());
  reload();
}

} // namespace vantorell
