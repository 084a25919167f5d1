#pragma once
// The state of one Copy to the Phone sheet and what its Copy button does:
// the items from this computer, the phone folders they can go to (the
// phone's storages and their top-level folders, the folder last opened in a
// window first), the chosen one, the items' measures, the names the chosen
// storage cannot hold, and handing the copy to the window, which deals with
// names already taken there as "Same names" says.
//
// The items are measured once per set of items, off the main thread; the
// summary and the refusal are known once that is done. The folder list is
// read once, from the phone open then, and the copy goes only to that phone:
// when another phone (or none) is open at the press, nothing is copied.
//
// A QObject on the main thread; `changed` follows every change of what the
// sheet shows.

#include "bridge/Storage.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantorell {

class BrowserModel;
class ConnectedPhone;
class PhoneCenter;

class CopyToPhoneSheetModel : public QObject {
  Q_OBJECT

public:
  // One destination of the picker.
  struct Folder {
    QString key; // "<storage id>:<path>"
    QString label;
    std::uint32_t storage = 0;
    QString path;
    friend bool operator==(const Folder &, const Folder &) = default;
  };
  // What measuring one item found.
  struct Measure {
    bool folder = false;
    qint64 total = 0;
    qint64 largest = 0;
  };

  // The copy of `urls` for the window of `window` (none: the shared phone
  // center's phone, straight to the transfer center).
  CopyToPhoneSheetModel(BrowserModel *window, QList<QUrl> urls, QString choice = {}, std::vector<Folder> folders = {},
                        QObject *parent = nullptr);

  const QList<QUrl> &urls() const { return m_urls; }
  // New items: they are measured again; the choice stays.
  void setUrls(QList<QUrl> urls);
  const QString &choice() const { return m_choice; }
  void setChoice(const QString &key);
  const std::vector<Folder> &folders() const { return m_folders; }

  // The open phone, if any.
  std::shared_ptr<ConnectedPhone> phone() const;
  // Reads the destinations from the open phone; once per sheet.
  QCoro::Task<void> load();
  // Measures the items off the main thread; only the latest run counts.
  QCoro::Task<void> measureItems();

  // Whether the items have been measured.
  bool measured() const { return m_measures.has_value(); }
  // "3 items · 12 MB"; none until measured.
  std::optional<QString> summary() const;
  // The names of the items the chosen storage cannot hold.
  QStringList refused() const;
  // The chosen destination's storage on the open phone.
  std::optional<Storage> chosenStorage() const;

  // The Copy button: with no folder chosen does nothing and answers false.
  // Otherwise calls `close` (the sheet closes) and, while the phone the
  // folders were read from is still open, hands the copy on.
  bool start(const std::function<void()> &close);

  // "a.jpg, b.jpg, c.jpg and 2 more".
  static QString namesLine(const QList<QUrl> &urls);
  // The last component of the item's path.
  static QString lastComponent(const QUrl &url);
  // Measures `urls` on the calling thread.
  static std::vector<Measure> measure(const QList<QUrl> &urls);

Q_SIGNALS:
  // The items, the choice, the folders, the measures or the open phone
  // changed.
  void changed();
  // The folder list or the measures arrived.
  void loaded();
  void measuredChanged();

private:
  PhoneCenter &center() const;
  // The destination chosen, if the list holds it.
  const Folder *chosenFolder() const;

  QPointer<BrowserModel> m_window;
  QList<QUrl> m_urls;
  QString m_choice;
  std::vector<Folder> m_folders;
  std::optional<std::vector<Measure>> m_measures;
  std::uint64_t m_measuring = 0;               // numbers the measure runs; only the latest counts
  std::weak_ptr<ConnectedPhone> m_listedPhone; // the phone the folder list came from
};

} // namespace vantorell
