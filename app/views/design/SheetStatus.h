#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

namespace vantorell {

class ElidedLabel;
class SpokenNotice;
class SymbolView;

// The status line of a sheet's footer: the error in red after a warning
// triangle when there is one (even an empty one), else the note as plain
// text, else nothing. Wrapped in full, however many lines it takes: a
// refusal says why and what to do, and its end is as needed as its start.
// An error is said to a screen reader as it comes, once its window is
// active: the button it disables is out of the keys' reach, and a sheet
// that opens with it would otherwise not tell why.
class SheetStatus : public QWidget {
  Q_OBJECT

public:
  explicit SheetStatus(std::optional<QString> error = std::nullopt, std::optional<QString> note = std::nullopt,
                       QWidget *parent = nullptr);

  void set(std::optional<QString> error, std::optional<QString> note);
  // What shows: the error, else the note, else nothing.
  bool showsError() const { return m_error.has_value(); }
  QString shownText() const;
  ElidedLabel *textLabel() const { return m_text; }
  SymbolView *symbolView() const { return m_symbol; }

protected:
  void changeEvent(QEvent *event) override;

private:
  void refresh();
  // Says the error shown, unless it was said last: once the sheet shows in
  // the active window.
  void sayError();

  std::optional<QString> m_error;
  std::optional<QString> m_note;
  SymbolView *m_symbol;
  ElidedLabel *m_text;
  SpokenNotice *m_news;
  QString m_said; // the error said last; empty after none
};

} // namespace vantorell
