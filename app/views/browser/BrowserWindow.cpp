#include "views/browser/BrowserWindow.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/PhoneSearch.h"
#include "model/phone/PhoneCenter.h"
#include "views/browser/BrowserContent.h"
#include "views/browser/ContentHeader.h"
#include "views/browser/SheetHost.h"
#include "views/design/BarSegment.h"
#include "views/design/CommandKeys.h"
#include "views/design/ScreenFit.h"
#include "views/design/SpokenNews.h"
#include "views/design/Theme.h"
#include "views/sheets/SheetDialog.h"
#include "views/transfers/BrowserToolbar.h"

#include <QAction>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <functional>

namespace vantorell {

namespace {

// Down, Return or Enter in the search field runs `go` (it moves to the
// results), unless a completer's list has them.
class SearchToResults final : public QObject {
public:
  SearchToResults(QObject *parent, std::function<bool()> go) : QObject(parent), m_go(std::move(go)) {}

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::KeyPress)
      return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier ||
        (key->key() != Qt::Key_Down && key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter))
      return false;
    (void)watched;
    return m_go();
  }

private:
  std::function<bool()> m_go;
};

} // namespace

BrowserWindow::BrowserWindow(QWidget *parent) : BrowserWindow(PhoneCenter::shared(), parent) {}

BrowserWindow::BrowserWindow(PhoneCenter &center, QWidget *parent)
    : QMainWindow(parent), m_center(center), m_model(new BrowserModel(center, this)),
      m_content(new BrowserContent(*m_model, center, this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  // "browser-1", "browser-2", … in the order the windows are made.
  static int browserWindowsMade = 0;
  setObjectName(QStringLiteral("browser-%1").arg(++browserWindowsMade));
  setCentralWidget(m_content);
  resize(kDefaultWidth, kDefaultHeight);
  makeToolbar();
  // Within the screen's available area at any scale.
  fitToScreen(*this);
  // The model's sheet shows over this window, window-modal.
  new SheetHost(m_model, this);

  auto *find = new QShortcut(QKeySequence::Find, this);
  connect(find, &QShortcut::activated, this, &BrowserWindow::focusSearch);

  connect(m_content, &BrowserContent::titleChanged, this, &BrowserWindow::updateTitle);
  updateTitle();
}

BrowserWindow::~BrowserWindow() = default;

void BrowserWindow::makeToolbar() {
  m_toolbar = addToolBar(QStringLiteral("Toolbar"));
  m_toolbar->setObjectName(QStringLiteral("toolbar"));
  m_toolbar->setMovable(false);
  m_toolbar->setFloatable(false);
  m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  BrowserModel &model = *m_model;
  m_toolbarItems = new BrowserToolbar(m_toolbar, model, this);

  m_search = new QLineEdit;
  m_search->setObjectName(QStringLiteral("search"));
  // The prompt says what a search covers: the folder, or with the scope on
  // the whole phone, the phone (a screen reader reads it with the field).
  const auto prompt = [this, &model] {
    m_search->setPlaceholderText(model.search().searchWholePhone() ? QStringLiteral("Search the whole phone")
                                                                   : QStringLiteral("Search this folder"));
  };
  prompt();
  connect(&model.search(), &PhoneSearch::searchWholePhoneChanged, m_search, prompt);
  Theme::keepSecondary(m_search);
  m_search->setAccessibleName(QStringLiteral("Search"));
  m_search->setClearButtonEnabled(true);
  m_search->setMaximumWidth(260);
  m_toolbar->addWidget(m_search);
  connect(m_search, &QLineEdit::textEdited, &model,
          [&model](const QString &text) { model.arrangement().setQuery(text); });
  connect(&model.arrangement(), &EntryArrangement::queryTextChanged, m_search, [this, &model] {
    if (m_search->text() != model.arrangement().query())
      m_search->setText(model.arrangement().query());
  });
  // Escape in the field ends the search and goes back to the folder's files.
  auto *endSearch = new QAction(m_search);
  endSearch->setShortcut(Qt::Key_Escape);
  endSearch->setShortcutContext(Qt::WidgetShortcut);
  static_cast<QWidget *>(m_search)->addAction(endSearch);
  connect(endSearch, &QAction::triggered, this, [this, &model] {
    // The focus leaves the field before its text goes: a screen reader then
    // reads the row the keys come back to, not the text's deletion.
    if (QWidget *files = m_content->fileView())
      files->setFocus(Qt::ShortcutFocusReason);
    model.arrangement().setQuery(QString());
    m_search->clear();
  });
  // Down or Return in the field goes to the results, on the first one.
  m_search->installEventFilter(new SearchToResults(m_search, [this] { return m_content->focusFiles(); }));
  m_search->installEventFilter(this);
  // Tab goes from the field to where it looks (shown while a search is
  // typed), and Shift+Tab from there back to the field.
  if (auto *header = m_content->findChild<ContentHeader *>()) {
    QWidget::setTabOrder(m_search, header->scopeFolder());
    QWidget::setTabOrder(header->scopeFolder(), header->scopeWhole());
  }
}

void BrowserWindow::focusSearch() {
  // A toolbar too narrow for all its items keeps the last ones behind its
  // "»" button: the field comes out, and goes back once the focus leaves it.
  // It comes out at once, not slid open, so that it can take the focus now.
  if (!m_search->isVisible())
    if (auto *more = m_toolbar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
        more && more->isVisible()) {
      const bool animated = isAnimated();
      setAnimated(false);
      more->click();
      setAnimated(animated);
      m_searchBroughtOut = m_search->isVisible();
    }
  // Selected before the focus comes: a screen reader reads the field with
  // its whole text selected, not a selection that grew after it looked.
  // An empty field is left alone, and isn't told that a key brought the
  // focus (it would select its nothing as the focus comes): a caret that
  // moves before the focus makes a screen reader take the field as read,
  // and with no text nothing at all is read.
  const bool empty = m_search->text().isEmpty();
  if (!empty)
    m_search->selectAll();
  m_search->setFocus(empty ? Qt::OtherFocusReason : Qt::ShortcutFocusReason);
}

bool BrowserWindow::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_search && event->type() == QEvent::FocusOut && m_searchBroughtOut &&
      static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) {
    m_searchBroughtOut = false;
    // Once the focus has settled: the button's click moves it.
    QTimer::singleShot(0, this, [this] {
      if (m_search->hasFocus())
        return;
      if (auto *more = m_toolbar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
          more && more->isVisible() && m_search->isVisible())
        more->click();
    });
  }
  return QMainWindow::eventFilter(watched, event);
}

QString BrowserWindow::titleText() const {
  QString title = m_center.title();
  if (m_center.state().is(PhoneState::Kind::ready)) {
    const QString subtitle = m_model->subtitle();
    if (!subtitle.isEmpty())
      title += QStringLiteral(" — ") + subtitle;
  }
  return title;
}

void BrowserWindow::updateTitle() { setWindowTitle(titleText()); }

void BrowserWindow::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  if (m_shown)
    return;
  m_shown = true;
  Q_EMIT firstShown();
  // Again with the menu bar in place, once the window manager has framed it.
  QTimer::singleShot(0, this, [this] { fitToScreen(*this); });
  // The content's appearance hooks run after this step.
  QMetaObject::invokeMethod(
      m_content, [content = m_content] { content->appeared(); }, Qt::QueuedConnection);
}

void BrowserWindow::keyPressEvent(QKeyEvent *event) {
  // Properties shows one item: with several selected its command is off,
  // and its keys would do nothing, unheard.
  const QKeySequence pressed(event->keyCombination());
  if (CommandKeys::windowKeys(QStringLiteral("getInfo")).contains(pressed) && m_model->selection().ids().size() >= 2 &&
      m_model->selection().selectedEntries().size() >= 2) {
    sayNews(m_content, QStringLiteral("Properties shows one item at a time. Select one item to see its properties."));
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void BrowserWindow::changeEvent(QEvent *event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow())
    Q_EMIT activated();
}

} // namespace vantorell
