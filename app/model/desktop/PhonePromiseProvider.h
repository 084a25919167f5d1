#pragma once
// Phone items dragged out of a browser window: one PhonePromiseProvider per
// drag. It offers the private type "com.kelvra.vantorell.entry" first, then
// "text/uri-list", and, where targets are served through DragRequests (X11),
// the Direct Save type "XdndDirectSave0" with the first item's name.
//
// The private type is filled at once, one line per item (EntryPayload), and is
// all that drops inside the application read (entries()), so they start no
// copy.
//
// A Direct Save target names the place at the drop: a folder (an address
// ending in "/") or a file. The first item is saved under the name the
// target wrote, or its own in a named folder, and the others beside it under
// their own names; each copy is moved to its name only once whole, and a
// notice shows their progress. The target is answered "S" once all are
// there, "E" when one could not be (a notice says why): no place here, a
// name already taken there (left alone), a failed copy. A program that took
// the drop and is done with it without asking for anything gets a notice.
//
// The uri-list is filled only when a drop target asks for it: each item
// is copied from the phone on the one-thread pool "vantorell.promises"
// through TransferCenter fulfil into a fresh folder of the temporary folder,
// while the main thread keeps turning (the copy's job needs it): a request
// served through DragRequests is answered when the copies have ended, one
// that Qt asks itself waits in a nested event loop. The answer, made once per
// drag, is the file URLs of the copies that arrived (a folder whole); they
// stay until the application quits. Items whose copy failed are left out and
// a notice names them; when none arrived, a served request is refused rather
// than answered with an empty list.
//
// A target may ask for the uri-list while the drag only passes over it (GTK's
// file managers do, and accept the drop only once they have it). Let go over
// such a target before the copies end, the drop is held (where requests are
// served through DragRequests): the release of the button is kept from the
// drag while a notice shows the copies' progress, and goes on once they
// end and the target has had its answer and a look at the drop again, so a
// quick drop lands like a slow one. Copies that can't end within the
// target's patience (kTargetPatience from its first request, judged by
// their speed) are not held, or no longer: the target is refused and a
// notice says why. A drag that ends without a drop is cancelled, which stops
// its copies, removes what they wrote and refuses the requests still
// waiting; one let go over a target still waiting for the copies, and not
// held, gets a notice: it did not drop. The notices of a drop share one id,
// and the next drag out removes the last.
//
// The platform owns the drag once it runs, and deletes it (and this provider
// with it) when it sees fit: on X11 a cancelled drag is deleted at once, even
// from inside the wait for the copies, and a dropped one only when the target
// is done with it. So nothing of a drag outlives it but its copies and the
// requests of its targets, and the drag source ends it through ender(),
// never through the provider. Requests still waiting when nothing holds the
// copies any more are refused.

#include "bridge/Entry.h"
#include "model/desktop/EntryPayload.h"
#include "platform/DragRequests.h"

#include <QList>
#include <QMimeData>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QEventLoop;

namespace vantorell {

class PhonePromiseProvider final : public QMimeData {
  Q_OBJECT
public:
  static constexpr char internalType[] = "com.kelvra.vantorell.entry";
  static constexpr char uriListType[] = "text/uri-list";
  // How long a drop target waits for the files it asked for, from its first
  // request: GTK's selection retrieval (pcmanfm, Thunar, Nautilus) gives up
  // after 30 s; the rest is room for the drop's own round trips.
  static constexpr std::chrono::milliseconds kTargetPatience{25000};
  // How long a target is given to look at a held drop again, once it has
  // the files, before the release goes on.
  static constexpr std::chrono::milliseconds kTargetLooksAgain{250};
  // The id of the notices about a drop out: a held drop's progress, and what
  // became of it. A new drag out removes the last one.
  static constexpr char kDropNoticeId[] = "drop";

  // The drag of `entries`, in order. Main thread.
  explicit PhonePromiseProvider(QList<Entry> entries);
  ~PhonePromiseProvider() override;

  const QList<Entry> &promised() const { return m_entries; }

  // The drag ended without a drop: stops the copies still running, removes
  // those that arrived, and answers an empty uri-list from now on. Main
  // thread.
  void cancel();
  // The place a Direct Save target's address names: an existing folder of
  // this computer (a local "file:" URI: no host, "localhost" or this
  // computer's name), and the file name written after it, empty for a
  // folder's address (ending in "/").
  struct DirectSavePlace {
    QString folder;
    QString name;
  };
  static std::optional<DirectSavePlace> directSavePlace(const QString &address);

  // What cancel() does, callable after this provider is gone: the drag
  // source takes it before the drag runs. Main thread.
  std::function<void()> canceller() const;
  // Called when the drag ended without a drop because the button was let
  // go (not Escape), before the canceller: when a target had asked for the
  // files and their copies had not ended, a notice says the items were not
  // dropped. Callable after this provider is gone. Main thread.
  std::function<void()> letGo() const;
  // What the drag source calls once the drag ran, with the action it ended
  // in and whether the drop went to another program: when no drop took the
  // items, letGo() if the left button was let go (after Escape it is still
  // held), then cancel(). Callable after this provider is gone. Main thread.
  std::function<void(Qt::DropAction, bool outside)> ender() const;
  // Sends the requests of drop targets for this drag to it (through
  // DragRequests, where they are served); the drag source calls it just
  // before the drag runs. Main thread.
  void serveTargets();

  // Removes the copies of every drag of this run; the application's quit
  // steps call it. Main thread.
  static void removeCopies();
  // Removes the copies that an earlier run left in the temporary folder
  // (its process has ended): those of drags ("drag-…"), of their hand-overs
  // ("promise-…"), of previews ("preview-…") and of files opened in other
  // applications ("open-…"). Main thread, at start.
  static void sweepLeftovers();

  // The MIME type promised for `entry`: "inode/directory" for a folder, else
  // the type the extension of its name maps to, else
  // "application/octet-stream".
  static QString promisedType(const Entry &entry);
  // The name the copy of `entry` gets on this computer: the core's local
  // name of it, as every copy to this computer writes it ("/" and NUL made
  // "_", "_" for an empty name, "." or "..", a name too long for the file
  // system shortened).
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
  struct DirectSave;
  class Hold;
  QByteArray uriList() const;
  static void start(const std::shared_ptr<Run> &run);
  static void cancelRun(Run &run);
  // The file URLs of the copies that arrived, one a line.
  static QByteArray listOf(const Run &run);
  static void answerFileList(const std::shared_ptr<Run> &run, const DragRequests::Answer &answer);
  static void saveDirectly(const std::shared_ptr<Run> &run, const QString &address, const DragRequests::Answer &answer);

  QList<Entry> m_entries;
  QByteArray m_payload;
  // Shared with the waits for the copies, which may outlive this provider.
  std::shared_ptr<Run> m_run;
  // The drag as DragRequests knows it, once served there.
  std::optional<quint64> m_served;
};

} // namespace vantorell
