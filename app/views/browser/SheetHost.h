#pragma once
// Shows a browser window's `sheet`: one per window. Every set of the model's
// `sheet` is looked at: a value with a new identity closes the shown sheet
// (leaving `sheet` as it is) and opens the router's dialog for the value,
// window-modal on the window; the same identity hands the new value to the
// shown sheet, which keeps its own fields; no value closes the shown sheet.
// A sheet that closes by itself clears `sheet` only while `sheet` still
// names it. Once no sheet shows any more, the keyboard is back where it
// was before, in the window made active again.
//
//   auto *host = new SheetHost(model, window); // owned by the window

#include <QObject>
#include <QPointer>

class QWidget;

namespace vantorell {

class BrowserModel;
class SheetDialog;

class SheetHost : public QObject {
  Q_OBJECT

public:
  // Watches `model`; sheets open over `window`, which owns the host.
  SheetHost(BrowserModel *model, QWidget *window);
  ~SheetHost() override;

  // The sheet shown now, if any.
  SheetDialog *shown() const { return m_shown; }

Q_SIGNALS:
  // A sheet was opened or closed.
  void shownChanged();

private:
  void sheetChanged();
  void closeShown();
  void closed(SheetDialog *dialog);

  QPointer<BrowserModel> m_model;
  QPointer<QWidget> m_window;
  QPointer<SheetDialog> m_shown;
  // Where the keys were before the first of the sheets shown in a row
  // opened: they go back there, in the window made active again, once the
  // last has closed.
  QPointer<QWidget> m_before;
};

} // namespace vantorell
