/*
 * Answers a widget's drag and drop events and shows the outcome through the drop hint kept in the
 * model's sheets. handle() first looks at what the drag carries: phone items go to
 * handlePhoneItems(), which leaves the decision to DropRules, while local files are offered as a
 * copy and passed to the model's edits on release. The hint outlives the single event, so leaving
 * the target or refusing a drop has to clear it.
 */
#include "views/browser/FileManagerDrop.h"
#include "model/text/ShownText.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/DropHint.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/WindowSheets.h"
#include "model/desktop/PhonePromiseProvider.h"
#include "views/files/DropRules.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

namespace vantorell {

FileManagerDrop::FileManagerDrop(BrowserModel &model, std::optional<std::uint32_t> storage,
                                 std::optional<QString> folder)
    : m_model(model), m_storage(storage), m_folder(std::move(folder)) {}

namespace {

bool dropCarriesPhoneItems(const QMimeData *data) {
  // The cast recognises a provider object living in this process; the format also recognises phone
  // items that come from another process, where the object itself is not available.
  return data && (qobject_cast<const PhonePromiseProvider *>(data) ||
                  data->hasFormat(QString::fromLatin1(PhonePromiseProvider::internalType)));
}

// Proposes `operation` for the drag, or refuses it with Qt::IgnoreAction: a
// refused enter is still accepted, so that the refusal hint stays up.
void answerDrag(QDragMoveEvent *drag, Qt::DropAction operation) {
  drag->setDropAction(operation);
  if (operation != Qt::IgnoreAction || drag->type() == QEvent::DragEnter)
    drag->accept();
  else
    drag->ignore();
}

} // namespace

QList<QUrl> FileManagerDrop::fileUrls(const QMimeData *data) {
  QList<QUrl> files;
  // Asking a drag of phone items for its files copies them from the phone.
  if (!data || dropCarriesPhoneItems(data) || !data->hasUrls())
    return files;
  // A mixed drag keeps what can be copied: of a file, a web link and a second file, the two files
  // remain.
  for (const QUrl &url : data->urls())
    if (url.isValid() && url.isLocalFile() && !url.toLocalFile().isEmpty())
      files.append(url);
  return files;
}

bool FileManagerDrop::allowed() const {
  // A folder given at construction is accepted as it is. Without one, the window's location is
  // read at each call, so the answer follows the window when it goes elsewhere.
  if (m_folder)
    return true;
  const auto &location = m_model.location();
  return location && location->isFolder();
}

bool FileManagerDrop::validate(const QMimeData *data) const { return !fileUrls(data).isEmpty() && allowed(); }

QString FileManagerDrop::targetName() const {
  if (!m_folder)
    return m_model.locationTitle();
  const QString trimmed = *m_folder;
  // The root is returned as it stands because it has no last segment. Empty segments are skipped,
  // so "/DCIM/Camera/" gives "Camera" in spite of its trailing slash.
  return trimmed == QLatin1String("/")
             ? trimmed
             : ShownText::name(trimmed.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty));
}

DropHint FileManagerDrop::hint() const {
  if (!allowed())
    return {QStringLiteral("Shortcuts can't take files. Drop on a folder."), QStringLiteral("nosign"), true, true};
  const QString name = targetName();
  return {QStringLiteral("Copy to ") + (name.isEmpty() ? QStringLiteral("the phone") : name),
          QStringLiteral("arrow.up.to.line"), true, false};
}

void FileManagerDrop::entered() { m_model.sheets().setDropHint(hint()); }

void FileManagerDrop::exited() { m_model.sheets().setDropHint(std::nullopt); }

bool FileManagerDrop::perform(const QMimeData *data) {
  m_model.sheets().setDropHint(std::nullopt);
  const QList<QUrl> files = fileUrls(data);
  if (!files.isEmpty())
    m_model.edits().copyToPhone(files, m_storage, m_folder);
  return true;
}

bool FileManagerDrop::handlePhoneItems(QEvent *event) {
  // Stays empty when a folder was given without its storage, or when the window itself is not at a
  // folder; DropRules then gets no target.
  std::optional<DropRules::Target> target;
  if (m_folder && m_storage)
    target = DropRules::Target{*m_storage, *m_folder, targetName()};
  else if (!m_folder && allowed())
    target = DropRules::Target{m_model.location()->storage(), m_model.location()->path(), m_model.locationTitle()};
  switch (event->type()) {
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    auto *drag = static_cast<QDragMoveEvent *>(event);
    // Another process's phone items name nothing here.
    if (!qobject_cast<const PhonePromiseProvider *>(drag->mimeData())) {
      drag->ignore();
      return true;
    }
    // Decided anew on each event, as the modifier keys can change while the drag hovers.
    const DropRules::Decision decision =
        DropRules::evaluate(drag->mimeData(), drag->modifiers(), target, m_model, !m_folder);
    // Move events arrive in quick succession, so the hint is only set when it differs from the one
    // already there.
    if (m_model.sheets().dropHint() != decision.hint)
      m_model.sheets().setDropHint(decision.hint);
    // The mask is tested before the choice is made, so an operation the source does not offer
    // becomes a refusal: a move is refused if the source offers only a copy.
    answerDrag(drag, drag->possibleActions() & decision.operation ? decision.operation : Qt::IgnoreAction);
    return true;
  }
  case QEvent::Drop: {
    auto *drop = static_cast<QDropEvent *>(event);
    // Evaluated again and not remembered from the last move, so the keys held at release decide.
    const Qt::DropAction operation =
        qobject_cast<const PhonePromiseProvider *>(drop->mimeData())
            ? DropRules::evaluate(drop->mimeData(), drop->modifiers(), target, m_model, !m_folder).operation
            : Qt::IgnoreAction;
    // The order matters: perform() runs only once an operation is known and the source offers it.
    // If any of the three fails, the hint is cleared and the drop refused.
    if (operation == Qt::IgnoreAction || !(drop->possibleActions() & operation) ||
        !DropRules::perform(drop->mimeData(), drop->modifiers(), target, m_model)) {
      exited();
      drop->ignore();
      return true;
    }
    drop->setDropAction(operation);
    drop->accept();
    return true;
  }
  default: return false;
  }
}

bool FileManagerDrop::handle(QEvent *event) {
  // Enter and move events derive from QDropEvent, which makes the cast valid for all three. A
  // leave event carries no data, so it is handled below for both kinds of drag.
  if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop)
    if (dropCarriesPhoneItems(static_cast<QDropEvent *>(event)->mimeData()))
      return handlePhoneItems(event);
  switch (event->type()) {
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    auto *drag = static_cast<QDragMoveEvent *>(event);
    if (!drag->mimeData() || !drag->mimeData()->hasUrls()) {
      drag->ignore();
      return true;
    }
    // Once per hover is enough, as hint() depends on the target and not on the pointer or the
    // keys.
    if (event->type() == QEvent::DragEnter)
      entered();
    // Only ever a copy: a move would let the source delete its files.
    const bool copies = validate(drag->mimeData()) && (drag->possibleActions() & Qt::CopyAction);
    answerDrag(drag, copies ? Qt::CopyAction : Qt::IgnoreAction);
    return true;
  }
  case QEvent::DragLeave: exited(); return true;
  case QEvent::Drop: {
    auto *drop = static_cast<QDropEvent *>(event);
    // Checked again at release, because the window's location may have changed since the last
    // move.
    if (!validate(drop->mimeData()) || !(drop->possibleActions() & Qt::CopyAction)) {
      exited();
      drop->ignore();
      return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    // Clears the hint itself, so this path needs no call to exited().
    perform(drop->mimeData());
    return true;
  }
  default: return false;
  }
}

} // namespace vantorell
