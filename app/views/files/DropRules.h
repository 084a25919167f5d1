#pragma once
// What a drag over a folder of the phone would do, and doing it on release.
//
// Two payloads arrive. Phone items dragged inside this application (the
// PhonePromiseProvider of a drag that started in this process) are moved or
// copied on the phone through the window's model. Files and folders of this
// computer, from any program, arrive as file URLs and become a copy to the
// phone through the transfer center. The private entry type is trusted only on
// a drag that started in this process; another program's drag is judged by its
// file URLs alone.
//
// The copy modifier is Ctrl or Alt, taken from the drag event.
//
//   const auto [operation, hint] = DropRules::evaluate(event->mimeData(), event->modifiers(), target, model, false);
//   event->setDropAction(operation);
//   ...
//   DropRules::perform(event->mimeData(), event->modifiers(), target, model);
//
// Main thread only.

#include "bridge/Entry.h"
#include "model/browser/DropHint.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <Qt>

#include <cstdint>
#include <optional>

class QMimeData;

namespace vantorell {

class BrowserModel;

class DropRules {
public:
  DropRules() = delete;

  // The folder that receives a drop. None stands for a place that cannot
  // take files, such as a shortcut.
  struct Target {
    std::uint32_t storage = 0;
    QString path; // "/" for the storage root
    QString name; // shown in the hint
    friend bool operator==(const Target &, const Target &) = default;
  };

  struct Decision {
    Qt::DropAction operation = Qt::IgnoreAction;
    DropHint hint;
  };

  // Whether `modifiers` ask for a copy instead of a move (Ctrl or Alt).
  static bool copyModifier(Qt::KeyboardModifiers modifiers);

  // What dropping `data` on `target` would do: the drag operation (ignore,
  // copy or move) and the hint; `framesFiles` is passed into the hint. Changes
  // nothing.
  static Decision evaluate(const QMimeData *data, Qt::KeyboardModifiers modifiers, const std::optional<Target> &target,
                           const BrowserModel &model, bool framesFiles);

  // Takes the drop: clears the model's drop hint, then moves or copies phone
  // items on the phone (after reading each again and keeping only the objects
  // that are still the ones dragged) or queues a copy of the files to the
  // phone. False when nothing was taken: no target, no phone open, or nothing
  // usable on the drag.
  static bool perform(const QMimeData *data, Qt::KeyboardModifiers modifiers, const std::optional<Target> &target,
                      BrowserModel &model);

  // The files and folders of this computer on `data`, in order; other URLs
  // are dropped.
  static QList<QUrl> fileURLs(const QMimeData *data);

  // The folder a drag rests on, for the spring-loaded opening: none when it
  // is none, or when it is itself one of the phone items dragged (a folder
  // never springs open under its own drag).
  static std::optional<Entry> springFolder(const QMimeData *data, const std::optional<Entry> &folder);
};

} // namespace vantorell
