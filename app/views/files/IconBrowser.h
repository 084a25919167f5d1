#pragma once
// The icon view the browser window shows in the icons mode: a TileGridView
// over the window's model. The window makes it with its model and owns it as
// any child widget:
//
//   auto *icons = new IconBrowser(model, fileArea);

#include "views/files/TileGridView.h"

namespace vantorell {

class IconBrowser final : public TileGridView {
  Q_OBJECT
public:
  IconBrowser(BrowserModel *model, QWidget *parent = nullptr);
};

} // namespace vantorell
