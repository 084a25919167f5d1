/*
 * Gives the tile grid its object name and accessible name; TileGridView does the rest.
 */
#include "views/files/IconBrowser.h"
#include "model/browser/BrowserModel.h"

namespace vantorell {

IconBrowser::IconBrowser(BrowserModel *model, QWidget *parent) : TileGridView(model, parent) {
  setObjectName(QStringLiteral("IconBrowser"));
  setAccessibleName(QStringLiteral("Files"));
}

} // namespace vantorell
