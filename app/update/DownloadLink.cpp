/*
 * Builds a flat button in the theme's accent colour that hands its clicks to the updater, which
 * opens the download page.
 */
#include "update/DownloadLink.h"

#include "update/UpdateConfig.h"
#include "update/Updater.h"
#include "views/design/PaletteFollower.h"
#include "views/design/PlainText.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"

#include <QPointer>

namespace vantorell {

DownloadLink::DownloadLink(Updater *updater, const QString &text, QWidget *parent) : QPushButton(parent) {
  const bool labelled = text.isEmpty();
  setText(labelled ? QStringLiteral("Download from ") + UpdateConfig::siteHost() : text);
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  setAutoDefault(false);
  followPalette(this, [this, labelled] {
    setOwnColors(this, {{QPalette::ButtonText, Theme::accent(this)}});
    if (labelled)
      setIcon(Symbols::icon(QStringLiteral("arrow.down.circle"), Theme::accent(this)));
  });
  setToolTip(plainToolTip(Updater::withoutUserInfo(Updater::downloadPage())));
  // Becomes null once the updater is destroyed, so a later click does nothing instead of reaching
  // a dead object; the button doesn't own the updater.
  QPointer<Updater> target(updater);
  connect(this, &QPushButton::clicked, this, [target] {
    if (target)
      target->openDownloadPage();
  });
}

} // namespace vantorell
