#pragma once
// Phone items dragged out of a browser window: one PhonePromiseProvider per
// drag. It offers the private type "com.kelvra.vantorell.entry" first, then
// "text/uri-list".
//
// The private type is filled at once, one line per item (EntryPayload), and is
// all that drops inside the application read (entries()), so they start no
// copy. The uri-list is filled only when a drop target asks for it: each item
// is copied from the phone on the one-thread pool "vantorell.promises"
// through TransferCenter fulfil into a fresh folder of the temporary folder,
// while a nested event loop keeps the main thread turning (the copy's job
// needs it). The answer, made once per drag, is the file URLs of the copies
// that arrived (a folder whole); they stay until the application quits. An
// item whose copy fails is left out and logged.
//
// A target may ask for the uri-list while the drag only passes over it: a
// drag that ends without a drop is cancelled, which stops its copies and
// removes what they wrote.

#include "bridge/Entry.h"
#include "model/EntryPayload.h"

#include <QList>
#include <QMimeData>
#include <QUrl>

#include <memory>

class QEventLoop;

namespace vantorell {

class PhonePromiseProvider final : public QMimeData {
  Q_OBJECT
public:
  static constexpr char internalType[] = "com.kelvra.vantorell.entry";
  static constexpr char uriListType[] = "text/uri-list";

  // The drag of `entries`, in order. Main thread.
  explicit PhonePromiseProvider(QList<Entry> entries);
  ~PhonePromiseProvider() override;

  const QList<Entry> &promised() const { return m_entries; }

  // The drag ended without a drop: stops the copies still running, removes
  // those that arrived, and answers an empty uri-list from now on. Main
  // thread.
  void cancel();
  // Removes the copies of every drag of this run; the application's quit
  // steps call it. Main thread.
  static void removeCopies();
  // Removes the drag copies that an earlier run left in the temporary
  // folder (its process has ended). Main thread, at start.
  static void sweepLeftovers();

  // The MIME type promised for `entry`: "inode/directory" for a folder, else
  // the type the extension of its name maps to, else
  // "application/octet-stream".
  static QString promisedType(const Entry &entry);
  // The name the copy of `entry` gets on this computer: its own name, with
  // "/" and NUL made "_", and "_" for an empty name, "." or "..".
  static QString fileName(const Entry &entry);

  // The phone items that `data` names under the private type, in order;
  // items that do not read are skipped. Never asks for the uri-list.
  static QList<DraggedEntry> entries(const QMimeData *data);

  QStringList formats() const override;
  bool hasFormat(const QString &mimeType) const override;

protected:
  QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
  struct Run;
  QByteArray uriList() const;

  QList<Entry> m_entries;
  QByteArray m_payload;
  mutable std::shared_ptr<Run> m_run;
};

} // namespace vantorell
