#pragma once
// The sheets and overlays of one browser window: the sheet it presents, the
// hint over the files while something is dragged over them, the item whose
// information shows, and the same-name questions of its copies. A QObject
// on the main thread, a part of the window's model (BrowserModel), made with
// the window's place. `sheet` and `questions` tell of every set, the others
// only of a real change.
//
// The copies that ask about names already taken are kept here, in the order
// they were started, each owning its questions (CopyQuestions). One copy's
// questions are asked at a time: the copy asked now (asking()) stays until a
// newer copy is asked, so its answers can still be read after the last one.

#include "bridge/Entry.h"
#include "model/browser/BrowserSheet.h"
#include "model/browser/ConflictQueue.h"
#include "model/browser/DropHint.h"
#include "model/browser/WindowPlace.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

namespace vantorell {

class CopyQuestions;

class WindowSheets : public QObject {
  Q_OBJECT
public:
  using Sheet = BrowserSheet;

  explicit WindowSheets(const WindowPlace &window);
  ~WindowSheets() override;

  const std::optional<Sheet> &sheet() const { return m_sheet; }
  const std::optional<DropHint> &dropHint() const { return m_dropHint; }
  const std::optional<Entry> &infoEntry() const { return m_infoEntry; }
  // Tells of every set, also of an equal value.
  void setSheet(const std::optional<Sheet> &sheet);
  void setDropHint(const std::optional<DropHint> &hint);
  void setInfoEntry(const std::optional<Entry> &entry);

  // The folders a shortcut gathers, or the storage of a folder.
  void showLocationInfo();

  // ---- Same-name questions ------------------------------------------------
  // The copy whose questions the window asks now (the conflict sheet shows
  // them), none before the first.
  CopyQuestions *asking() const;
  // The asking copy's questions; an empty queue when none asks.
  const ConflictQueue &questions() const;
  // Keeps `copy` among the window's copies (it becomes this part's child).
  void keep(CopyQuestions *copy);
  // Makes `copy`, one of the window's copies, the one asked now; the copy
  // asked before is let go.
  void ask(CopyQuestions *copy);
  // A copy of the window's own that holds `questions`, kept and asked now.
  CopyQuestions *askAbout(const ConflictQueue &questions);
  // The window's copies, in the order they were kept.
  std::vector<CopyQuestions *> copies() const;
  // Whether a newer copy must wait before its questions are asked: the
  // questions asked now are not all answered, and their dialog is shown or
  // about to open.
  bool mustHold() const;
  // Waits while `busy` holds for the window, waking on every change of its
  // questions or its sheet; ends at once when the window goes.
  static QCoro::Task<void> waitWhile(QPointer<WindowSheets> sheets, std::function<bool(const WindowSheets &)> busy);

Q_SIGNALS:
  void sheetChanged();
  void dropHintChanged();
  void infoEntryChanged();
  // The questions asked changed: another copy is asked, or the asking copy's
  // questions were set.
  void questionsChanged();

private:
  const WindowPlace m_window;
  std::optional<Sheet> m_sheet;
  std::optional<DropHint> m_dropHint;
  std::optional<Entry> m_infoEntry;
  std::vector<QPointer<CopyQuestions>> m_copies;
  QPointer<CopyQuestions> m_asking;
};

} // namespace vantorell
