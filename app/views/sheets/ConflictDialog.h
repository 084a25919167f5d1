#pragma once
// The sheet that asks, one file at a time, what to do with a file whose
// place is taken: a phone file whose name is taken on this computer, or a
// file of this computer whose name is taken in the phone folder. Both ways
// ask alike: skip it, keep both, or replace what is there. Its questions and answers live in the window's conflict
// queue, so the sheet can be rebuilt at any time. It reports each answer, and a close without one, to whoever opened it
// (the copy's model, which records the answer, closes the sheet after the last one and starts the copy of every
// selected item with the answers given).
//
// Return answers the likely choice (Skip when both files have the same size
// and date, else Replace) while no button has the focus; on a button, it
// gives that button's answer. Cancel (and Escape) closes the sheet and copies
// nothing: the copy starts only after the last answer.
//
// The item on this computer is read once per question: its size, its date,
// and its picture (the format told by the file's first bytes, decoded
// scaled to the picture box under an allocation limit), so a large file that
// is no picture costs one small read.

#include "model/SameNames.h"
#include "model/browser/ConflictQueue.h"
#include "views/sheets/SheetDialog.h"

#include <QDateTime>
#include <QImage>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vantorell {

class CopyQuestions;

class ConflictDialog : public SheetDialog {
  Q_OBJECT

public:
  // The picture box, in points.
  static constexpr int kPictureSide = 64;
  // The sheet's width, and the most lines its question takes.
  static constexpr int kWidth = 560;
  static constexpr int kTitleLines = 3;

  // What is known of one side of the question.
  struct Facts {
    std::optional<qint64> size = 0; // absent when the phone can't tell it
    std::optional<QDateTime> date;
    QImage image; // null: the "doc" symbol shows
  };

  ConflictDialog(BrowserModel *model, BrowserSheet sheet, QWidget *parent = nullptr);
  ~ConflictDialog() override;

  // Reports `choice` for the shown question.
  void answer(SameNames choice);
  // The copy whose questions show: the one the window asks now; none
  // without a window.
  CopyQuestions *questions() const;

  // The shown question's sides, and whether they count as the same file.
  const Facts &phoneFacts() const { return m_phone; }
  const Facts &computerFacts() const { return m_computer; }
  bool sameFile() const { return m_same; }
  // Whether `computer` and `phone` have the same size and dates less than 2 s
  // apart (a missing date counts as 1970-01-01).
  static bool sameSizeAndDate(const Facts &phone, const Facts &computer);
  // The facts of the item at `path` on this computer.
  static Facts readComputerFacts(const QString &path, int pixels);
  // The picture in the file at `path`, decoded to fill a square of `pixels`;
  // null when the file is not a picture.
  static QImage readPicture(const QString &path, int pixels);

  // The panels: the first shows the file being copied, the second (`computer`
  // true) the one already where it goes.
  QLabel *sideTitle(bool second) const { return second ? m_computerTitle : m_phoneTitle; }
  QLabel *computerSideTitle() const { return m_computerTitle; }
  QLabel *sizeLabel(bool computer) const { return computer ? m_computerSize : m_phoneSize; }
  QLabel *dateLabel(bool computer) const { return computer ? m_computerDate : m_phoneDate; }
  QLabel *timeLabel(bool computer) const { return computer ? m_computerTime : m_phoneTime; }
  QCheckBox *applyToAllBox() const { return m_applyToAll; }
  QLabel *replaceNoteLabel() const { return m_replaceNote; }
  QPushButton *cancelButton() const { return m_cancel; }
  QPushButton *skipButton() const { return m_skip; }
  QPushButton *keepBothButton() const { return m_keepBoth; }
  QPushButton *replaceButton() const { return m_replace; }

  // Reports that the questions go unanswered, and closes the sheet.
  void cancel();

Q_SIGNALS:
  // The user's answer to the shown question (to all of them with the toggle
  // on).
  void answered(SameNames choice);
  // The sheet closes unanswered; no copy is to start.
  void cancelled();
  // The user turned "Apply to all" on or off.
  void applyToAllToggled(bool on);

private:
  void refresh();
  void showSide(const Facts &facts, bool second);
  void nameSide(bool second);

  QString m_questionKey; // the question whose facts are read
  QString m_focusedKey;  // the question whose default answer took the focus
  Facts m_phone;
  Facts m_computer;
  bool m_same = false;
  bool m_toPhone = false; // the questions of a copy to the phone
  QWidget *m_content;
  QWidget *m_phonePicture;
  QWidget *m_computerPicture;
  QLabel *m_phoneTitle;
  QLabel *m_computerTitle;
  QLabel *m_phoneSize;
  QLabel *m_phoneDate;
  QLabel *m_phoneTime;
  QLabel *m_computerSize;
  QLabel *m_computerDate;
  QLabel *m_computerTime;
  QLabel *m_replaceNote;
  QCheckBox *m_applyToAll;
  QPushButton *m_cancel = nullptr;
  QPushButton *m_skip = nullptr;
  QPushButton *m_keepBoth = nullptr;
  QPushButton *m_replace = nullptr;
};

} // namespace vantorell
