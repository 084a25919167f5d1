/*
 * Asks the file manager over the session bus to select items, and opens the first item's folder
 * through a URL opener when that call fails. An installed implementation takes precedence over the
 * static desktop one, and installing does not transfer ownership.
 */
#include "platform/Reveal.h"

#include "platform/SessionCall.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

namespace vantorell {

Q_LOGGING_CATEGORY(lcReveal, "vantorell.reveal")

namespace {

const QString revealService = QStringLiteral("org.freedesktop.FileManager1");

// Opens `folder` with `open`; false when nothing opens it.
bool revealFolder(const std::function<bool(const QUrl &)> &open, const QUrl &folder) {
  if (open(folder))
    return true;
  qCInfo(lcReveal, "no file manager opened %s", qUtf8Printable(folder.toString()));
  return false;
}

class DesktopReveal final : public Reveal {
public:
  explicit DesktopReveal(std::function<bool(const QUrl &)> open) : m_open(std::move(open)) {}

  void showItems(const QList<QUrl> &items, Unopened unopened) override {
    // An empty list sends nothing and never calls `unopened`; the code below relies on a first
    // item.
    if (items.isEmpty())
      return;
    QStringList uris;
    for (const QUrl &item : items.mid(0, kMaxItems))
      uris << item.toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(revealService, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       revealService, QStringLiteral("ShowItems"));
    // The second argument is the startup id, left empty.
    call << uris << QString();
    // Sent whatever the file manager's state (activation starts it); the
    // folder is opened instead only when the call fails.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(items.first().toLocalFile()).path());
    // The callback owns copies of the opener and the folder, because the answer may come after
    // this object is gone. For /home/a/b.txt the folder is /home/a; items from other folders do
    // not count here.
    sendSessionCall(QDBusConnection::sessionBus(), call, [open = m_open, folder, unopened = std::move(unopened)] {
      if (!revealFolder(open, folder) && unopened)
        unopened(folder);
    });
  }

  bool openFolder(const QUrl &folder) override { return revealFolder(m_open, folder); }

private:
  std::function<bool(const QUrl &)> m_open;
};

DesktopReveal desktopReveal([](const QUrl &url) { return QDesktopServices::openUrl(url); });
Reveal *installedReveal = nullptr;

} // namespace

Reveal &Reveal::shared() { return installedReveal ? *installedReveal : desktopReveal; }

void Reveal::setShared(Reveal *reveal) { installedReveal = reveal; }

// The result is not installed; whoever passes it to setShared() must keep it alive meanwhile.
std::unique_ptr<Reveal> Reveal::desktop(std::function<bool(const QUrl &)> open) {
  return std::make_unique<DesktopReveal>(std::move(open));
}

} // namespace vantorell
