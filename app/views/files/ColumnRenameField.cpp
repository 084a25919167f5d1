#include "views/files/ColumnRenameField.h"
#include "model/text/ShownText.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryEdits.h"
#include "views/design/PaletteFollower.h"
#include "views/design/Theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace vantorell {

ColumnRenameField::ColumnRenameField(BrowserModel &model, const Entry &entry, QWidget *parent)
    : QWidget(parent), m_model(&model), m_entry(entry), m_edit(new QLineEdit(this)), m_caption(new QLabel(this)) {
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(1);
  stack->addWidget(m_edit);
  stack->addWidget(m_caption);

  m_edit->setPlaceholderText(QStringLiteral("Name"));
  m_edit->setAccessibleName(QStringLiteral("New name for ") + ShownText::visible(entry.name));
  m_edit->installEventFilter(this);

  m_caption->setTextFormat(Qt::PlainText);
  m_caption->setWordWrap(true);
  m_caption->setFont(Theme::font(TextStyle::caption));
  // Inside a column the label would take the view's text role, drawn in
  // the text colour: it keeps its own role, red in both.
  keepColors(m_caption, [this] {
    return OwnColors{{QPalette::WindowText, Theme::red(this)}, {QPalette::Text, Theme::red(this)}};
  });
  m_caption->setForegroundRole(QPalette::WindowText);
  // At most two lines.
  m_caption->setMaximumHeight(QFontMetrics(m_caption->font()).lineSpacing() * 2 + 2);
  m_caption->hide();
  setAutoFillBackground(true);

  connect(m_edit, &QLineEdit::textChanged, this, &ColumnRenameField::textChanged);
  connect(&model.edits(), &EntryEdits::renameProblemChanged, this, &ColumnRenameField::showProblem);
  connect(&model.edits(), &EntryEdits::renameNoteChanged, this, &ColumnRenameField::showProblem);
  // Coming on screen: the whole name, which also clears an old message.
  m_edit->setText(entry.name);
  textChanged(m_edit->text());
  showProblem();
}

void ColumnRenameField::focus() {
  const QPointer<QLineEdit> edit(m_edit);
  // The name New Folder made up is typed over; a name of the person's own
  // is kept whole, the cursor at its end.
  const bool madeUp = m_model && m_model->edits().renamingMadeFolder() && m_model->edits().renaming() == m_entry.id();
  QTimer::singleShot(0, this, [edit, madeUp] {
    if (edit) {
      edit->setFocus(Qt::OtherFocusReason);
      if (madeUp) {
        edit->selectAll();
        return;
      }
      edit->deselect();
      edit->end(false);
    }
  });
}

void ColumnRenameField::textChanged(const QString &text) {
  if (m_model)
    m_model->edits().checkRename(m_entry, text);
}

void ColumnRenameField::submit() {
  if (m_model)
    m_model->edits().commitRename(m_entry, m_edit->text()); // a refused name keeps the field with its message
}

void ColumnRenameField::showProblem() {
  // The problem, else what the name will do.
  std::optional<QString> problem = m_model ? m_model->edits().renameProblem() : std::nullopt;
  if (!problem && m_model)
    problem = m_model->edits().renameNote();
  m_caption->setText(problem.value_or(QString()));
  m_caption->setVisible(problem.has_value());
  m_edit->setAccessibleDescription(problem.value_or(QString()));
  // The row lays the field out again from its size hint; until then it
  // grows downwards on its own.
  resize(width(), sizeHint().height());
}

bool ColumnRenameField::eventFilter(QObject *watched, QEvent *event) {
  // Return names the entry and goes no further: the line edit would pass
  // it on to the column, which (the field gone by then) would open the
  // entry just named.
  if (watched == m_edit && event->type() == QEvent::KeyPress &&
      (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return ||
       static_cast<QKeyEvent *>(event)->key() == Qt::Key_Enter)) {
    event->accept();
    submit();
    return true;
  }
  if (watched == m_edit && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
    if (m_model) {
      const QPointer<BrowserModel> model = m_model;
      model->edits().setRenaming(std::nullopt);
      if (model)
        model->edits().setRenameProblem(std::nullopt);
    }
    event->accept();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

} // namespace vantorell
