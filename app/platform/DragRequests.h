#pragma once
// What a program that takes a drop asks of a drag that leaves the
// application, answered while the event loop keeps turning: the dragged
// files as a list of their addresses ("text/uri-list"), and, from a target
// that takes the Direct Save protocol ("XdndDirectSave0"), the copy into a
// place it names at the drop. The drag offers a file name; the target writes
// the address it wants for it into the drag source window's XdndDirectSave0
// property and then asks for that type; the answer is "S" (saved, or the
// copy has started), "F" (the target should fall back to another type) or
// "E" (an error the source has reported itself).
//
// On X11 the requests are read from the X server and answered there, each
// once and never with empty data unless the handler says so; elsewhere
// nothing is served here and Qt asks the drag's data itself. A request goes
// to the drag it belongs to by its time: a target still asking for an
// earlier drag (its drop was slow) never gets a later drag's files, and one
// whose drag is over is refused. Tests install a fake. Main thread only.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vantorell {

class DragRequests {
public:
  // The type a drag offers for the Direct Save protocol, and the property of
  // its source window that carries the file name and then the address.
  static constexpr char directSaveType[] = "XdndDirectSave0";

  enum class Kind {
    fileList,   // "text/uri-list"
    directSave, // "XdndDirectSave0", with the address the target wrote
  };
  // Answers one request, once: the data, or none to refuse the request (the
  // target learns that no data came, never an empty answer). One dropped
  // without being called refuses the request.
  using Answer = std::function<void(const std::optional<QByteArray> &data)>;
  // One request of a target: its kind, for Direct Save the address the
  // target wrote (as it wrote it, usually a "file://" URI; empty when it
  // wrote none), and how to answer.
  using Handler = std::function<void(Kind kind, const QString &address, Answer answer)>;

  virtual ~DragRequests() = default;

  // Whether requests are served here: the drag then offers Direct Save, and
  // Qt no longer asks the drag's data for the two types above.
  virtual bool serves() const = 0;
  // A drag starts (before it runs): its source window offers `fileName` to
  // Direct Save targets, and the requests of targets go to `handler` until
  // end() with the number answered here, or the next begin (they come after
  // the drag's run as well: a target asks for the data once the drop is
  // made).
  virtual quint64 begin(const QString &fileName, Handler handler) = 0;
  // The platform is done with drag `drag` (it deleted the drag's data):
  // requests no longer go to its handler, and Qt answers those of any later
  // drag that did not begin here. Requests already handed over keep their
  // answers.
  virtual void end(quint64 drag) = 0;

  // Which of the drags still served, begun at the times `began` (oldest
  // first, X server times, which wrap), a request made at `time` belongs to:
  // the newest that began at or before it; the newest for a request without
  // a time (0, CurrentTime); none when it came before all of them.
  static std::optional<std::size_t> dragOf(const std::vector<std::uint32_t> &began, std::uint32_t time);

  // The installed one, else the desktop's: X11's under X11, else one that
  // serves nothing.
  static DragRequests &shared();
  // Installs `requests` (not owned); nullptr restores the desktop's.
  static void setShared(DragRequests *requests);
};

} // namespace vantorell
