/*
 * Keeps the questions of one copy and turns the answers into a transfer. Each change replaces the
 * queue as a whole through setQuestions(), which tells the listeners. When answer() empties the
 * pending list, it calls `close` first and then starts the copy in the direction the queue holds.
 */
#include "model/browser/CopyQuestions.h"

#include "model/jobs/TransferCenterInterface.h"
#include "model/phone/PhoneCenter.h"
#include "task/Observable.h"

#include <QHash>

namespace vantorell {

CopyQuestions::CopyQuestions(QObject *window, PhoneCenter &center, QObject *parent)
    : QObject(parent), m_window(window), m_center(center) {}

CopyQuestions::~CopyQuestions() = default;

void CopyQuestions::setQuestions(const ConflictQueue &questions) {
  setAlways(this, m_questions, questions, &CopyQuestions::questionsChanged);
}

void CopyQuestions::answer(SameNames choice, const std::function<void()> &close) {
  // The rest works on this local copy, so the answers and settings last even if close() leads to
  // forgetQuestions().
  ConflictQueue queue = m_questions;
  if (queue.pending.empty())
    return;
  queue.answer(choice);
  setQuestions(queue);
  if (!queue.pending.empty())
    return;
  close();
  QHash<QString, SameNames> perFile;
  for (auto it = queue.perFile.cbegin(); it != queue.perFile.cend(); ++it)
    perFile.insert(it.key(), it.value());
  // The answers are dropped without a transfer when the window is gone or another phone, or none,
  // is connected by now.
  if (const std::optional<ConflictQueue::ToPhone> &copy = queue.toPhone) {
    // Files without a question keep both, as on the way to the computer.
    if (copy->phone && m_window && m_center.phone() == copy->phone)
      TransferCenterInterface::shared().copyToPhone(copy->files, copy->phone, copy->storage, copy->folder,
                                                    SameNames::keepBoth, perFile);
    return;
  }
  if (!queue.destination)
    return;
  TransferCenterInterface::shared().copyToComputer({.items = queue.entries,
                                                    .into = *queue.destination,
                                                    .sameNames = SameNames::keepBoth,
                                                    .perFile = perFile,
                                                    .deleteAfter = queue.deleteAfter,
                                                    .reveal = queue.reveal});
}

void CopyQuestions::setApplyToAll(bool on) {
  ConflictQueue queue = m_questions;
  // setQuestions() tells its listeners even of an equal value, so an unchanged toggle stops here.
  if (queue.applyToAll == on)
    return;
  queue.applyToAll = on;
  setQuestions(queue);
}

void CopyQuestions::forgetQuestions() { setQuestions(ConflictQueue{}); }

} // namespace vantorell
