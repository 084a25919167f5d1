#include "views/files/RenameField.h"
#include "model/text/ShownText.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryEdits.h"
#include "views/design/PaletteFollower.h"
#include "views/design/SpokenNews.h"
#include "views/design/Theme.h"

#include <QKeyEvent>
#include <QTimer>

namespace vantorell {

namespace {

// How long after Return the rename is said: after the view that takes the
// keyboard back has been read.
constexpr int kSaidAfterMilliseconds = 300;

} // namespace

RenameField::RenameField(const Entry &entry, BrowserModel &model, QWidget *parent)
    : QLineEdit(parent), m_entry(entry), m_model(&model) {
  setText(entry.name);
  setFrame(true);
  setAccessibleName(QStringLiteral("New name for ") + ShownText::visible(entry.name));
  connect(this, &QLineEdit::textEdited, this, &RenameField::typed);
  connect(&model.edits(), &EntryEdits::renameProblemChanged, this, &RenameField::updateColor);
  // What the name will do is read with the field.
  connect(&model.edits(), &EntryEdits::renameNoteChanged, this, [this] {
    setAccessibleDescription(m_model ? m_model->edits().renameNote().value_or(QString()) : QString());
  });
  followPalette(this, [this] { updateColor(); });
}

RenameField::~RenameField() {
  // Removed while still editing: the edit ends as a loss of focus ends it.
  if (!m_finished && hasFocus())
    endEditing();
}

qsizetype RenameField::stemLength(const QString &name, bool isFolder) {
  if (isFolder)
    return name.size();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0 || dot == name.size() - 1)
    return name.size();
  return dot;
}

void RenameField::focus() {
  const QPointer<RenameField> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self)
      return;
    if (self->window())
      self->setFocus(Qt::OtherFocusReason);
    self->setSelection(0, static_cast<int>(stemLength(self->text(), self->m_entry.isFolder)));
    // A screen reader reads a field inside a view by its text alone: what
    // the field is for is said.
    sayNews(self, QStringLiteral("Rename “") + ShownText::visible(self->m_entry.name) +
                      QStringLiteral("”: type the new name, then Return"));
  });
}

void RenameField::typed(const QString &text) {
  if (m_finished)
    return;
  if (m_model)
    m_model->edits().checkRename(m_entry, text);
  updateColor();
}

void RenameField::updateColor() {
  const bool refused = m_model && m_model->edits().renameProblem().has_value();
  setOwnColors(this, {{QPalette::Text, refused ? Theme::red(this) : Theme::label(this)}});
}

void RenameField::keyPressEvent(QKeyEvent *event) {
  if (m_finished) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
  case Qt::Key_Escape:
    m_finished = true;
    if (m_model) {
      m_model->edits().setRenaming(std::nullopt);
      m_model->edits().setRenameProblem(std::nullopt);
    }
    event->accept();
    return;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    // Handled either way: a refused name keeps the field open with its text.
    // Finished before the commit, whose end of the rename removes the field.
    if (m_model) {
      m_finished = true;
      m_finished = m_model->edits().commitRename(m_entry, text());
      // What Return did is said, once the field is gone and the view it
      // leaves the keyboard to has been read.
      if (m_finished) {
        const QString words = text() != m_entry.name
                                  ? QStringLiteral("Renaming to “") + ShownText::visible(text()) + QStringLiteral("”")
                                  : QStringLiteral("Name kept: “") + ShownText::visible(text()) + QStringLiteral("”");
        QWidget *shown = window();
        QTimer::singleShot(kSaidAfterMilliseconds, shown, [shown, words] { sayNews(shown, words); });
      }
    }
    event->accept();
    return;
  default: QLineEdit::keyPressEvent(event);
  }
}

void RenameField::focusOutEvent(QFocusEvent *event) {
  QLineEdit::focusOutEvent(event);
  // A context menu or another window taking the keyboard for a while does
  // not end the edit.
  if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
    return;
  if (!m_finished)
    endEditing();
}

void RenameField::removedByModel() {
  if (!m_finished)
    endEditing();
}

void RenameField::endEditing() {
  m_finished = true;
  if (!m_model)
    return;
  // A refused name is given up, but only a rename that is still this one's
  // is ended: the model may have moved on to another.
  if (!m_model->edits().commitRename(m_entry, text()) && m_model->edits().renaming() == m_entry.id()) {
    m_model->edits().setRenaming(std::nullopt);
    m_model->edits().setRenameProblem(std::nullopt);
  }
}

} // namespace vantorell
