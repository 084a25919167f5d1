#pragma once
// One job of the transfers list: its symbol, title and detail, its progress
// with the facts and time-left lines, and its buttons (a backup's come from
// BackupRowButtons), with the divider under it. The row follows its own
// job's signals and the open phone, and updates only what changed, so a
// snapshot repaints this row alone, and a row scrolled out of sight waits
// until it is seen. Pause and Resume go straight to the lane's core queue; the other
// buttons go to the transfer center or to a window's sheet. Main thread only.

#include "views/transfers/RowButton.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace vantorell {

class BrowserModel;
class ElidedLabel;
class PacedProgressBar;
class PhoneCenter;
class ProgressLine;
class SymbolView;
class TransferJob;
class TransfersFeed;

class TransferRow : public QWidget {
  Q_OBJECT
public:
  // `model` is the window whose popover holds the list; none in the
  // transfers window.
  TransferRow(std::shared_ptr<TransferJob> job, BrowserModel *model, PhoneCenter &center, TransfersFeed &feed,
              QWidget *parent = nullptr);
  ~TransferRow() override;

  // The buttons for `job`; `openPhoneId` is the id of the open phone, if any.
  static std::vector<RowButton> buttons(const TransferJob &job, const std::optional<QString> &openPhoneId);
  // The job symbol and whether it is tinted amber, green or orange.
  enum class Tint { amber, green, orange };
  static std::pair<QString, Tint> symbol(const TransferJob &job);
  // "25 percent, 3 of 12 files"; empty without a done fraction.
  static QString accessibleValue(const TransferJob &job);

  const std::shared_ptr<TransferJob> &job() const { return m_job; }
  // What the row shows, for tests and the automation.
  QString symbolName() const;
  QString titleText() const;
  QString detailText() const; // empty when hidden
  bool detailProblem() const; // the detail in the primary style, up to 6 lines
  enum class Progress { none, scanning, bar };
  Progress progressShown() const;
  int barSteps() const;         // 0 to TransferLook::kBarScale
  QString factsText() const;    // empty when hidden
  QString timeLeftText() const; // empty when hidden
  const std::vector<RowButton> &shownButtons() const { return m_shown; }
  QPushButton *button(const QString &title) const;
  QString value() const { return m_value; }

  // Brings the row up to date with its job. A row inside a shown scroll
  // area but scrolled out of `viewport` only notes that it is behind, and
  // catches up in refreshIfBehind() when it is scrolled into view.
  void refresh();
  void refreshIfBehind();
  void setViewport(QWidget *viewport) { m_viewport = viewport; }
  bool behind() const { return m_behind; }
  // Runs a button's action.
  void press(const RowButton &button);

  // What a screen reader reads the row, its bar and its buttons by: the
  // title, then `suffix`, which the list gives rows whose titles are alike.
  void setNameSuffix(const QString &suffix);
  QString spokenName() const;
  QList<QPushButton *> buttonWidgets() const { return {m_buttons.begin(), m_buttons.end()}; }
  // The row itself is a Tab stop: it has no buttons.
  bool isStop() const;
  PacedProgressBar *bar() const { return m_bar; }

Q_SIGNALS:
  void titleChanged();
  // Buttons came or went: the list puts them in the order of the rows.
  void buttonsChanged();

protected:
  void paintEvent(QPaintEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // What the button at `index` is read with: a paused job's "Paused", and,
  // when `steps`, the facts and time-left lines as they show.
  QString buttonDescription(std::size_t index, bool steps) const;
  bool offScreen() const;
  void setButtons(std::vector<RowButton> buttons);
  void nameParts();
  void tellSteps();

  std::shared_ptr<TransferJob> m_job;
  QPointer<BrowserModel> m_model;
  bool m_hadModel;
  PhoneCenter &m_center;
  TransfersFeed &m_feed;
  SymbolView *m_symbol;
  QLabel *m_title;
  ElidedLabel *m_detail;
  PacedProgressBar *m_bar;
  ProgressLine *m_facts;
  ProgressLine *m_timeLeft;
  QWidget *m_buttonBox;
  QHBoxLayout *m_buttonRow;
  std::vector<RowButton> m_shown;
  std::vector<QPushButton *> m_buttons;
  Progress m_progress = Progress::none;
  QString m_value;
  QString m_suffix;
  QString m_titleBefore;
  bool m_stepping = false;  // running: its steps are read at the pace
  bool m_stepsTold = false; // the steps of this run were told once
  QPointer<QWidget> m_viewport;
  bool m_behind = false;
};

} // namespace vantorell
