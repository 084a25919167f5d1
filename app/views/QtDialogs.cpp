#include "views/QtDialogs.h"
#include "views/design/KeyboardReturn.h"
#include "views/design/PlainText.h"

#include "model/text/ShownText.h"

#include <qcoro/qcorosignal.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QTreeView>

namespace vantorell {

namespace {

constexpr const char *kQtDialogsButtonIndex = "vantorellButtonIndex";

QMessageBox::Icon iconForQtDialogs(Alert::Style style) {
  switch (style) {
  case Alert::Style::informational: return QMessageBox::Information;
  case Alert::Style::warning: return QMessageBox::Warning;
  case Alert::Style::critical: return QMessageBox::Critical;
  }
  return QMessageBox::Warning;
}

QMessageBox::ButtonRole roleForQtDialogs(const QString &text) {
  if (text == QStringLiteral("Cancel"))
    return QMessageBox::RejectRole;
  if (text == QStringLiteral("Delete"))
    return QMessageBox::DestructiveRole;
  return QMessageBox::AcceptRole;
}

// A non-native file dialog that confirms with whatever is selected, files and
// folders alike; a folder is opened only by double-clicking it.
// Desktops that open items with one click would make a click on a folder
// enter it, so it could never be chosen: in the panel one click selects.
class QtDialogsSelectingStyle final : public QProxyStyle {
public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                QStyleHintReturn *returned) const override {
    if (hint == QStyle::SH_ItemView_ActivateItemOnSingleClick)
      return 0;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

class QtDialogsFilePanel final : public QFileDialog {
public:
  explicit QtDialogsFilePanel(QWidget *parent) : QFileDialog(parent) {}

  QList<QUrl> chosen;

  // Called once the panel's widgets exist (after the non-native option).
  void selectWithOneClick() {
    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(findChild<QListView *>(QStringLiteral("listView"))),
          static_cast<QAbstractItemView *>(findChild<QTreeView *>(QStringLiteral("treeView")))})
      if (view) {
        auto *style = new QtDialogsSelectingStyle;
        style->setParent(view);
        view->setStyle(style);
      }
  }

  // For a panel that chooses files and folders alike: the file dialog's own
  // button turns into "Open" when a folder is selected, yet confirming here
  // takes the folder. So the confirming button is one of ours that always
  // reads `prompt`, and a folder opens by a double click or Return in the
  // list, as in every file dialog.
  void confirmWith(const QString &prompt) {
    auto *buttons = findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    if (!buttons)
      return;
    // Only Cancel of the dialog's own buttons stays: it looks its confirming
    // button up each time and leaves it alone when there is none.
    buttons->setStandardButtons(QDialogButtonBox::Cancel);
    confirm = buttons->addButton(prompt.isEmpty() ? QStringLiteral("Choose") : prompt, QDialogButtonBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setDefault(true);
  }

  QPushButton *confirm = nullptr;

  void accept() override {
    chosen.clear();
    // The list or the detail view, whichever shows.
    QAbstractItemView *view = findChild<QListView *>(QStringLiteral("listView"));
    if (auto *tree = findChild<QTreeView *>(QStringLiteral("treeView")); tree && tree->isVisibleTo(this))
      view = tree;
    if (view && view->selectionModel()) {
      for (const QModelIndex &index : view->selectionModel()->selectedRows()) {
        const QString path = index.data(QFileSystemModel::FilePathRole).toString();
        if (!path.isEmpty())
          chosen << QUrl::fromLocalFile(path);
      }
    }
    if (!chosen.isEmpty()) {
      QDialog::accept();
      return;
    }
    // Nothing selected: a typed name, handled the usual way.
    QFileDialog::accept();
    if (result() == QDialog::Accepted)
      chosen = selectedUrls();
  }
};

} // namespace

std::unique_ptr<QMessageBox> QtDialogs::messageBox(const Alert &alert, QWidget *window) {
  auto box = std::make_unique<QMessageBox>(window);
  box->setTextFormat(Qt::PlainText);
  box->setIcon(iconForQtDialogs(alert.style));
  // Questions and alerts quote the phone's names and the core's sentences.
  box->setText(ShownText::sentence(alert.message));
  box->setInformativeText(ShownText::sentence(alert.informativeText));
  // Named by its question for a screen reader (the box has no title here).
  box->setAccessibleName(box->text());
  // QMessageBox keeps informative text in a label of its own; keep it plain too.
  for (QLabel *label : box->findChildren<QLabel *>())
    label->setTextFormat(Qt::PlainText);
  const QStringList buttons = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
  for (qsizetype i = 0; i < buttons.size(); ++i) {
    QPushButton *button = box->addButton(plainActionText(buttons[i]), roleForQtDialogs(buttons[i]));
    button->setProperty(kQtDialogsButtonIndex, static_cast<int>(alert.buttons.isEmpty() ? -1 : i));
    if (i == 0)
      box->setDefaultButton(button);
    if (buttons[i] == QStringLiteral("Cancel"))
      box->setEscapeButton(button);
  }
  if (!alert.suppressionText.isEmpty())
    box->setCheckBox(new QCheckBox(alert.suppressionText, box.get()));
  box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
  return box;
}

AlertAnswer QtDialogs::answerOf(const QMessageBox &box, const Alert &) {
  AlertAnswer answer;
  if (QAbstractButton *clicked = box.clickedButton()) {
    const QVariant index = clicked->property(kQtDialogsButtonIndex);
    answer.button = index.isValid() ? index.toInt() : -1;
  }
  answer.suppressed = box.checkBox() && box.checkBox()->isChecked();
  return answer;
}

// A sheet belongs to its window, which may close and take it along while the
// user has not answered yet: the box is held weakly and counts as dismissed
// then.
QCoro::Task<AlertAnswer> QtDialogs::alert(Alert alert, QWidget *window) {
  const QPointer<QWidget> before = QApplication::focusWidget();
  const QPointer<QMessageBox> shown = messageBox(alert, window).release();
  shown->open();
  auto closed = qCoro(shown.data(), &QMessageBox::finished);
  co_await closed;
  if (!shown)
    co_return AlertAnswer{};
  const AlertAnswer answer = answerOf(*shown, alert);
  shown->hide();
  shown->deleteLater();
  giveKeyboardBack(before);
  co_return answer;
}

AlertAnswer QtDialogs::runModal(const Alert &alert) {
  const std::unique_ptr<QMessageBox> box = messageBox(alert, nullptr);
  box->exec();
  return answerOf(*box, alert);
}

std::unique_ptr<QFileDialog> QtDialogs::filePanel(const OpenPanelOptions &options, QWidget *window) {
  auto panel = std::make_unique<QtDialogsFilePanel>(window);
  panel->setOption(QFileDialog::DontUseNativeDialog, true);
  panel->selectWithOneClick();
  panel->setOption(QFileDialog::ReadOnly, !options.canCreateDirectories);
  panel->setAcceptMode(QFileDialog::AcceptOpen);
  if (options.chooseDirectories && !options.chooseFiles)
    panel->setFileMode(QFileDialog::Directory);
  else
    panel->setFileMode(options.allowsMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  // The file dialog has no place for a message: it goes into the title bar,
  // which ends without a full stop.
  QString title = options.message.isEmpty() ? options.title : options.message;
  if (title.endsWith(QLatin1Char('.')) && !title.endsWith(QStringLiteral("..")))
    title.chop(1);
  panel->setWindowTitle(title);
  if (!options.prompt.isEmpty())
    panel->setLabelText(QFileDialog::Accept, options.prompt);
  if (options.chooseFiles && options.chooseDirectories)
    panel->confirmWith(options.prompt);
  // The folder asked for, or the nearest one above it that exists (one not
  // made yet, a drive not mounted): never the program's working folder,
  // where a file dialog starts when its folder is missing.
  QString start = options.directory.isLocalFile() ? QDir::cleanPath(options.directory.toLocalFile()) : QString();
  if (QDir::isRelativePath(start))
    start.clear();
  while (!start.isEmpty() && !QFileInfo(start).isDir() && start != QDir::rootPath())
    start = QFileInfo(start).path();
  panel->setDirectory(start.isEmpty() || !QFileInfo(start).isDir() ? QDir::homePath() : start);
  panel->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
  return panel;
}

QList<QUrl> QtDialogs::chosenUrls(const QFileDialog &panel) {
  if (panel.result() != QDialog::Accepted)
    return {};
  if (const auto *ours = dynamic_cast<const QtDialogsFilePanel *>(&panel))
    return ours->chosen;
  return panel.selectedUrls();
}

QCoro::Task<QList<QUrl>> QtDialogs::openPanel(OpenPanelOptions options, QWidget *window) {
  const QPointer<QWidget> before = QApplication::focusWidget();
  // A panel for no window in particular still belongs to the window it is
  // opened from: the window manager gives that window the keyboard back as
  // the panel closes, where a panel of no window can leave no window
  // active at all, every key unheard.
  QWidget *from = window ? window : QApplication::activeWindow();
  const QPointer<QFileDialog> shown = filePanel(options, from).release();
  if (!window)
    shown->setWindowModality(Qt::ApplicationModal);
  shown->open();
  auto closed = qCoro(shown.data(), &QFileDialog::finished);
  co_await closed;
  if (!shown)
    co_return QList<QUrl>{};
  const QList<QUrl> chosen = chosenUrls(*shown);
  shown->hide();
  shown->deleteLater();
  giveKeyboardBack(before);
  co_return chosen;
}

void QtDialogs::beep() { QApplication::beep(); }

} // namespace vantorell
