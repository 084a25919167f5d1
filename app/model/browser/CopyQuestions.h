#pragma once
// The same-name questions of one copy between the phone and this computer,
// owned by that copy: the questions still open, the answers given so far and
// the copy's settings (a ConflictQueue), and the copy started with the
// answers once the last question is answered. A copy to the computer is a
// CopySheetModel (model/transfer), which builds on this; a copy to the phone
// asks with one of these itself. The window's sheet host (WindowSheets)
// keeps the copies it started and asks one copy's questions at a time.
//
// A QObject on the main thread; `questionsChanged` tells of every set of the
// questions, also of an equal value.

#include "model/SameNames.h"
#include "model/browser/ConflictQueue.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace vantorell {

class PhoneCenter;

class CopyQuestions : public QObject {
  Q_OBJECT
public:
  // The copy of the window `window` (or of a part of it; none: no window),
  // which reads its phone from `center`: a copy to the phone starts only
  // while the window is there and `center`'s phone is still the copy's.
  CopyQuestions(QObject *window, PhoneCenter &center, QObject *parent = nullptr);
  ~CopyQuestions() override;

  const ConflictQueue &questions() const { return m_questions; }
  void setQuestions(const ConflictQueue &questions);
  // The answer for the shown question (for all of them with the toggle on);
  // after the last one, calls `close` and starts the copy with the answers.
  void answer(SameNames choice, const std::function<void()> &close);
  // Whether the next answer goes to every question left.
  void setApplyToAll(bool on);
  // The questions were closed unanswered: they and their copy are forgotten.
  void forgetQuestions();

  // Between filling in its questions and opening their dialog: a newer copy
  // waits for these questions (WindowSheets::mustHold()).
  bool handingOver() const { return m_handingOver; }
  void setHandingOver(bool on) { m_handingOver = on; }

Q_SIGNALS:
  void questionsChanged();

private:
  QPointer<QObject> m_window;
  PhoneCenter &m_center;
  ConflictQueue m_questions;
  bool m_handingOver = false;
};

} // namespace vantorell
