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

class DesktopReveal final : public Reveal {
public:
  void showItems(const QList<QUrl> &items) override {
    if (items.isEmpty())
      return;
    QStringList uris;
    for (const QUrl &item : items.mid(0, kMaxItems))
      uris << item.toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(revealService, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       revealService, QStringLiteral("ShowItems"));
    call << uris << QString();
    // Sent whatever the file manager's state (activation starts it); the
    // folder is opened instead only when the call fails.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(items.first().toLocalFile()).path());
    sendSessionCall(QDBusConnection::sessionBus(), call, [this, folder] { openFolder(folder); });
  }

  void openFolder(const QUrl &folder) override {
    if (!QDesktopServices::openUrl(folder))
      qCInfo(lcReveal, "no file manager opened %s", qUtf8Printable(folder.toString()));
  }
};

DesktopReveal desktopReveal;
Reveal *installedReveal = nullptr;

} // namespace

Reveal &Reveal::shared() { return installedReveal ? *installedReveal : desktopReveal; }

void Reveal::setShared(Reveal *reveal) { installedReveal = reveal; }

} // namespace vantorell
