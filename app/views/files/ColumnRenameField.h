#pragma once
// The column view's field for a name being edited in place: a line edit with
// the placeholder "Name" and, while the window's model finds a problem with
// the typed name, that message in red under it. Unlike RenameField it shows
// the whole name with nothing preselected, keeps the message as a caption
// line, and ignores the loss of focus: it stays open, with its text, until
// Return is accepted, Escape is pressed, or the model ends the rename.
// Every decision is the model's.

#include "bridge/Entry.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace vantorell {

class BrowserModel;

class ColumnRenameField final : public QWidget {
  Q_OBJECT
public:
  ColumnRenameField(BrowserModel &model, const Entry &entry, QWidget *parent = nullptr);

  const Entry &entry() const { return m_entry; }
  QLineEdit *lineEdit() const { return m_edit; }
  QLabel *caption() const { return m_caption; }

  // On the next turn of the event loop: takes the keyboard focus.
  void focus();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void textChanged(const QString &text);
  void submit();
  void showProblem();

  QPointer<BrowserModel> m_model;
  const Entry m_entry;
  QLineEdit *m_edit;
  QLabel *m_caption;
};

} // namespace vantorell
