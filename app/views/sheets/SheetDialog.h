#pragma once
// The base of every sheet of a browser window: a window-modal dialog that
// holds the window's model and the sheet value it was opened for, lays out a
// SheetScaffold, and owns the keys. No button is ever an auto-default; only
// the button given as the default action answers Return, and Escape (or the
// window's close button) runs the button given as the cancel action, or
// nothing when there is none: reject() never closes a sheet by itself.
//
// A sheet closes itself with dismiss(); the SheetHost that opened it then
// clears the model's `sheet` while it still names this sheet.

#include "model/browser/BrowserModel.h"
#include "model/browser/BrowserSheet.h"
#include "views/design/DynamicColor.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QHBoxLayout;
class QPushButton;

namespace vantorell {

class SheetHeader;
class SheetScaffold;

class SheetDialog : public QDialog {
  Q_OBJECT

public:
  // What a sheet's scaffold shows above and around its content.
  struct Setup {
    QString title;
    std::optional<QString> subtitle;
    QString symbol;
    qreal width = 560;
    qreal maxContentHeight = 600;
    // The content scrolls when the screen is too short for the whole sheet
    // (a big font, a scale): the header and the footer stay in sight.
    bool scrollsWhenShort = false;
  };

  SheetDialog(BrowserModel *model, BrowserSheet sheet, QWidget *parent = nullptr);
  ~SheetDialog() override;

  BrowserModel *model() const { return m_model; }
  // The value the sheet shows; its id is the sheet's identity.
  const BrowserSheet &sheet() const { return m_sheet; }
  // The sheet was set again with the same identity: the new value, the
  // sheet's own fields kept. The base only stores it.
  virtual void take(const BrowserSheet &sheet);

  // Closes the sheet.
  void dismiss();
  // Escape and the window's close button: the cancel action, if any.
  void reject() override;

  QPushButton *defaultAction() const { return m_defaultAction; }
  QPushButton *cancelAction() const { return m_cancelAction; }
  SheetScaffold *scaffold() const { return m_scaffold; }
  // The header as shown now (setHeader replaces it).
  SheetHeader *header() const { return m_header; }
  // The header's texts as shown now.
  QString title() const;
  std::optional<QString> subtitle() const;

  // The amber of the copy, import, conflict, failures and backup sheets, and
  // the fill of their prominent buttons.
  static DynamicColor amber();
  static DynamicColor amberFill();
  // `text` for a button or check box label, with no character taken as a
  // keyboard mnemonic.
  static QString buttonText(const QString &text);

protected:
  // Lays the sheet out in a scaffold with `setup`; the dialog owns the rest.
  void build(const Setup &setup, QWidget *content, QWidget *status);
  // A footer button, in the order added; never an auto-default.
  QPushButton *addAction(const QString &text);
  // The button that answers Return (none: nothing answers it), drawn
  // prominent in the amber fill when `prominent`.
  void setDefaultAction(QPushButton *button, bool prominent = true);
  // The button Escape runs (none: Escape does nothing).
  void setCancelAction(QPushButton *button);
  // Replaces the header's texts; the header is rebuilt only when they change.
  void setHeader(const QString &title, const std::optional<QString> &subtitle);
  // The title wraps onto up to `lines` lines (one unless a sheet asks).
  void setTitleLines(int lines);
  // The words a screen reader names the sheet by, where the shown title is
  // shortened (empty: the title as shown).
  void setSpokenTitle(const QString &title);
  // Gives the footer's status the height its text needs at its width (a
  // dialog of fixed size does not ask for height for width by itself).
  void fitStatus();
  void showEvent(QShowEvent *event) override;
  // Tab and Shift+Tab meet the footer's controls last, left to right.
  bool focusNextPrevChild(bool next) override;
  // Puts the footer's controls, in the row's order, after everything else in
  // the focus chain: content made after them (a screen built again, rows
  // that come with a scan) would otherwise follow them.
  void keepActionsLast();

public:
  // Keeps the sheet wholly on the screen's available area: its scrolling
  // parts shorten when it is taller, and it moves inside when it reaches
  // past an edge.
  void fitOnScreen();

private:
  // On its first show, once its size is known: centres the sheet over the
  // window it belongs to.
  void placeOverWindow();
  // On its first show, before the window manager frames it: moves the sheet
  // so that its frame, as the window manager will draw it, lies inside the
  // screen's available area.
  void placeFramedInside();
  // The sheet is named by its title (its question) for a screen reader.
  void nameByTitle();
  QPointer<BrowserModel> m_model;
  BrowserSheet m_sheet;
  SheetScaffold *m_scaffold = nullptr;
  SheetHeader *m_header = nullptr;
  QString m_symbol;
  DynamicColor m_tint;
  QString m_title;
  std::optional<QString> m_subtitle;
  int m_titleLines = 1;
  QString m_spokenTitle;
  QWidget *m_status = nullptr;
  QWidget *m_actions = nullptr;
  QHBoxLayout *m_actionsRow = nullptr;
  QPushButton *m_defaultAction = nullptr;
  QPushButton *m_cancelAction = nullptr;
};

} // namespace vantorell
