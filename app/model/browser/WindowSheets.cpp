/*
 * Holds what one browser window presents over its files and decides whose same-name questions it
 * asks. A copy is first kept, which parents it and connects its signal, and then asked, which
 * makes it the source of the questions. A caller with a newer copy can wait on the hold rule,
 * which is checked again whenever the questions or the sheet change.
 */
#include "model/browser/WindowSheets.h"

#include "model/Dialogs.h"
#include "model/StorageInfoAlertInterface.h"
#include "model/browser/CopyQuestions.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "model/text/ShownText.h"
#include "task/Observable.h"
#include "task/WakeUp.h"

#include <algorithm>

namespace vantorell {

WindowSheets::WindowSheets(const WindowPlace &window) : m_window(window) {}

WindowSheets::~WindowSheets() = default;

void WindowSheets::setSheet(const std::optional<Sheet> &sheet) {
  setAlways(this, m_sheet, sheet, &WindowSheets::sheetChanged);
}

void WindowSheets::setDropHint(const std::optional<DropHint> &hint) {
  setIfChanged(this, m_dropHint, hint, &WindowSheets::dropHintChanged);
}

void WindowSheets::setInfoEntry(const std::optional<Entry> &entry) {
  setIfChanged(this, m_infoEntry, entry, &WindowSheets::infoEntryChanged);
}

void WindowSheets::showLocationInfo() {
  assertMainThread();
  if (!m_window.location())
    return;
  // Answered before the phone is looked at, so a shortcut's folders can be told with no phone
  // connected.
  if (const std::optional<Shortcut> shortcut = m_window.location()->shortcutCase()) {
    Alert alert;
    alert.style = Alert::Style::informational;
    alert.message = title(*shortcut) + QStringLiteral(" gathers files from these folders on every storage");
    alert.informativeText = includedText(*shortcut);
    alert.buttons = {QStringLiteral("OK")};
    Dialogs::shared().runModal(alert);
    return;
  }
  const std::shared_ptr<ConnectedPhone> &phone = m_window.phoneCenter().phone();
  if (!phone)
    return;
  for (const Storage &storage : phone->storages)
    if (storage.id == m_window.location()->storage()) {
      StorageInfoAlertInterface::shared().show(storage);
      return;
    }
}

CopyQuestions *WindowSheets::asking() const { return m_asking; }

const ConflictQueue &WindowSheets::questions() const {
  // Static, so that the reference returned stays valid when no copy asks.
  static const ConflictQueue none;
  return m_asking ? m_asking->questions() : none;
}

void WindowSheets::keep(CopyQuestions *copy) {
  assertMainThread();
  // Copies deleted since the last call leave null pointers behind; they are dropped here so the
  // list doesn't grow with them.
  std::erase_if(m_copies, [](const QPointer<CopyQuestions> &kept) { return !kept; });
  copy->setParent(this);
  m_copies.emplace_back(copy);
  connect(copy, &CopyQuestions::questionsChanged, this, [this, copy] {
    // A kept copy that isn't the one asked now may change its questions without the window telling
    // of it.
    if (copy == m_asking)
      Q_EMIT questionsChanged();
  });
}

void WindowSheets::ask(CopyQuestions *copy) {
  assertMainThread();
  // Asking the same copy again must not delete it. The earlier one goes by deleteLater, since its
  // own code may still be running, and so stays in copies() until the event loop deletes it.
  if (m_asking && m_asking != copy)
    m_asking->deleteLater();
  m_asking = copy;
  Q_EMIT questionsChanged();
}

CopyQuestions *WindowSheets::askAbout(const ConflictQueue &questions) {
  // Kept by this part of the window, it goes with the window.
  auto *copy = new CopyQuestions(this, m_window.phoneCenter());
  // Set before the copy is connected, so that only ask() below tells of the new questions.
  copy->setQuestions(questions);
  keep(copy);
  ask(copy);
  return copy;
}

std::vector<CopyQuestions *> WindowSheets::copies() const {
  std::vector<CopyQuestions *> kept;
  for (const QPointer<CopyQuestions> &copy : m_copies)
    if (copy)
      kept.push_back(copy);
  return kept;
}

bool WindowSheets::mustHold() const {
  if (questions().pending.empty())
    return false;
  const bool shown = m_sheet && m_sheet->kind == BrowserSheet::Kind::conflict;
  const std::vector<CopyQuestions *> kept = copies();
  // Pending questions alone don't hold: with no conflict sheet up and no copy handing over, a
  // newer copy may ask.
  return shown || std::any_of(kept.begin(), kept.end(), [](const CopyQuestions *copy) { return copy->handingOver(); });
}

QCoro::Task<void> WindowSheets::waitWhile(QPointer<WindowSheets> sheets,
                                          std::function<bool(const WindowSheets &)> busy) {
  while (sheets && busy(*sheets)) {
    // Made anew each round: the watch is destroyed before the wake-up, which cuts the connections
    // before what they refer to goes. Nothing suspends between the check of busy and these
    // connections, so no change on this thread is missed.
    WakeUp changed;
    QObject watch;
    QObject::connect(sheets, &WindowSheets::questionsChanged, &watch, [&changed] { changed.fire(true); });
    QObject::connect(sheets, &WindowSheets::sheetChanged, &watch, [&changed] { changed.fire(true); });
    QObject::connect(sheets, &QObject::destroyed, &watch, [&changed] { changed.fire(false); });
    co_await changed.wait();
  }
}

} // namespace vantorell
