#pragma once
// The field that edits an entry's name in place, in tiles and list rows. It
// checks the name while it is typed, commits with Return, cancels with
// Escape, and commits (or gives up on a refused name) when it loses focus. It
// renames nothing itself: the window's model owns the rename in progress, the
// problem text the status bar shows, and the rename on the phone.
//
// The host makes the field while the model's `renaming` holds its entry's id,
// sets its font and geometry, calls focus(), and removes it when the id goes
// (with deleteLater(): removing a field that still edits commits its text,
// which clears `renaming` again).
// Once finished (committed, cancelled or given up) the field ignores
// everything, so no name is committed twice.

#include "bridge/Entry.h"

#include <QLineEdit>
#include <QPointer>

namespace vantorell {

class BrowserModel;

class RenameField final : public QLineEdit {
  Q_OBJECT
public:
  RenameField(const Entry &entry, BrowserModel &model, QWidget *parent = nullptr);
  ~RenameField() override;

  const Entry &entry() const { return m_entry; }
  bool finished() const { return m_finished; }

  // The host removes the field because the model ended or moved the rename
  // (another rename, a new folder, another folder shown): an edit still open
  // commits what was typed, as a loss of focus does.
  void removedByModel();

  // On the next turn of the event loop: takes the keyboard focus and selects
  // the stem of the name.
  void focus();

  // The part of `name` selected when editing starts, as a length in UTF-16
  // units: the name without its last extension; the whole name for a folder,
  // or when that would leave nothing.
  static qsizetype stemLength(const QString &name, bool isFolder);

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

private:
  void typed(const QString &text);
  void updateColor();
  void endEditing();

  const Entry m_entry;
  QPointer<BrowserModel> m_model;
  bool m_finished = false;
};

} // namespace vantorell
