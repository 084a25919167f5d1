#pragma once
// What the thumbnail and media-fact tests share: a phone center over the
// simulated phone, fixtures of small pictures, the listing of a folder (by
// name, or whole), and a way to let the media pools and their answers run out.

#include "model/phone/PhoneCenterSupport.h"

#include "bridge/PhoneDevice.h"
#include "model/phone/ConnectedPhone.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <map>

namespace vantorell::testing {

class MediaCacheTest : public PhoneCenterTest {
protected:
  static constexpr std::uint32_t kInternal = 0x00010001;

  // A file of the simulated phone: its path, and either the picture file its
  // bytes come from or a size of sample bytes, with optional media facts.
  struct PhoneFile {
    PhoneFile(const char *path) : path(QString::fromUtf8(path)) {}
    PhoneFile(QString path, QString source) : path(std::move(path)), source(std::move(source)) {}

    QString path;
    QString source;
    qint64 size = 10;
    std::optional<qint64> taken;
    std::optional<qint64> durationMs;
    std::optional<qint64> modified;
  };

  // A small picture on this computer, saved once per name.
  QString picture(const QString &name, const QImage &image) {
    const QString path = m_pictures.filePath(name);
    if (!QFileInfo::exists(path)) {
      EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
    }
    return path;
  }
  QString smallPicture() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    return picture(QStringLiteral("small.png"), image);
  }

  static QByteArray fixture(const std::vector<PhoneFile> &files) {
    QJsonArray list;
    for (const PhoneFile &file : files) {
      QJsonObject item{{"path", file.path}};
      if (file.source.isEmpty())
        item["size"] = file.size;
      else
        item["source"] = file.source;
      if (file.taken)
        item["taken"] = *file.taken;
      if (file.durationMs)
        item["duration_ms"] = *file.durationMs;
      if (file.modified)
        item["modified"] = *file.modified;
      list.append(item);
    }
    const QJsonObject phone{{"bare", true}, {"model", "Test Phone"}, {"manufacturer", "Maker"}, {"files", list}};
    return QJsonDocument(phone).toJson(QJsonDocument::Compact);
  }

  // The entries of a folder of the open phone, all of them (a folder may
  // hold several of one name).
  std::vector<Entry> listedAll(const QString &folder) { return center->phone()->device->list(kInternal, folder); }

  // The entries of a folder of the open phone by name.
  std::map<QString, Entry> listed(const QString &folder) {
    std::map<QString, Entry> byName;
    for (const Entry &entry : center->phone()->device->list(kInternal, folder))
      byName[entry.name] = entry;
    return byName;
  }

  // Closes the open phone at the user's word and opens it again: the same
  // phone on a new session, as a new ConnectedPhone.
  void reopen() {
    const std::shared_ptr<ConnectedPhone> before = center->phone();
    center->disconnect();
    ASSERT_FALSE(center->phone());
    center->connectAgain();
    ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::ready(); }));
    settle();
    ASSERT_TRUE(center->phone());
    ASSERT_NE(center->phone(), before);
  }

  // Holds and counts the media calls by what they ask.
  CallGate calls;

private:
  QTemporaryDir m_pictureDir;
  QDir m_pictures{m_pictureDir.path()};
};

} // namespace vantorell::testing
