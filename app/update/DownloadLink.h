#pragma once
// The link to the manual download page: "Download from " and the update
// site's host (fixed text), or a text of the caller's; its tooltip is the
// page's address without user name or password. Clicking it opens the page
// through the updater.

#include <QPushButton>

namespace vantorell {

class Updater;

class DownloadLink : public QPushButton {
  Q_OBJECT

public:
  // With an empty `text`: "Download from " + the site's host, with the
  // "arrow.down.circle" symbol.
  explicit DownloadLink(Updater *updater, const QString &text = {}, QWidget *parent = nullptr);
};

} // namespace vantorell
