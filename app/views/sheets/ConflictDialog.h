#pragma once
// The sheet that asks, one file at a time, what to do with a phone file
// whose place on this computer is taken: skip it, keep both, or replace what
// is there. Its questions and answers live in the window's conflict queue, so
// the sheet can be rebuilt at any time; the last answer closes it and starts
// the copy of every selected item with the answers given.
//
// Return answers the likely choice (Skip when both files have the same size
// and date, else Replace); Escape answers Skip only when they differ. There
// is no Cancel and no close button: only the last answer closes the sheet.
//
// The item on this computer is read once per question: its size, its date,
// and its picture (the format told by the file's first bytes, decoded
// scaled to the picture box under an allocation limit), so a large file that
// is no picture costs one small read.

#include "model/SameNames.h"
#include "model/browser/ConflictQueue.h"
#include "model/browser/LocaleDates.h"
#include "views/sheets/SheetDialog.h"

#include <QDateTime>
#include <QImage>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vantorell {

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
    qint64 size = 0;
    std::optional<QDateTime> date;
    QImage image; // null: the "doc" symbol shows
  };

  ConflictDialog(BrowserModel *model, BrowserSheet sheet, QWidget *parent = nullptr);
  ~ConflictDialog() override;

  // Records `choice` for the shown question (or for all with the toggle on);
  // after the last one, closes and starts the copy.
  void answer(SameNames choice);

  // The shown question's sides, and whether they count as the same file.
  const Facts &phoneFacts() const { return phone_; }
  const Facts &macFacts() const { return mac_; }
  bool sameFile() const { return same_; }
  // Whether `mac` and `phone` have the same size and dates less than 2 s
  // apart (a missing date counts as 1970-01-01).
  static bool sameSizeAndDate(const Facts &phone, const Facts &mac);
  // The facts of the item at `path` on this computer.
  static Facts readMacFacts(const QString &path, int pixels);
  // The picture in the file at `path`, decoded to fill a square of `pixels`;
  // null when the file is not a picture.
  static QImage readPicture(const QString &path, int pixels);

  QLabel *macSideTitle() const { return macTitle_; }
  QLabel *sizeLabel(bool mac) const { return mac ? macSize_ : phoneSize_; }
  QLabel *dateLabel(bool mac) const { return mac ? macDate_ : phoneDate_; }
  QLabel *timeLabel(bool mac) const { return mac ? macTime_ : phoneTime_; }
  QCheckBox *applyToAllBox() const { return applyToAll_; }
  QPushButton *skipButton() const { return skip_; }
  QPushButton *keepBothButton() const { return keepBoth_; }
  QPushButton *replaceButton() const { return replace_; }

private:
  void refresh();
  void showSide(const Facts &facts, bool mac);

  LocaleDates dayFormat_{QStringLiteral("yMMMd")};
  LocaleDates timeFormat_{QStringLiteral("jmm")};
  QString questionKey_; // the question whose facts are read
  Facts phone_;
  Facts mac_;
  bool same_ = false;
  QWidget *content_;
  QWidget *phonePicture_;
  QWidget *macPicture_;
  QLabel *phoneTitle_;
  QLabel *macTitle_;
  QLabel *phoneSize_;
  QLabel *phoneDate_;
  QLabel *phoneTime_;
  QLabel *macSize_;
  QLabel *macDate_;
  QLabel *macTime_;
  QCheckBox *applyToAll_;
  QPushButton *skip_ = nullptr;
  QPushButton *keepBoth_ = nullptr;
  QPushButton *replace_ = nullptr;
};

} // namespace vantorell
