/*
 * Gives rich tooltips a plain spoken description and reads menu items by name and key apart.
 * install() sets two hooks: an event filter on the application that follows tooltip changes, and a
 * factory that QAccessible asks for an element when it meets an action. The filter takes its words
 * from plainWords(); the menu elements take theirs from menuItemName() and menuItemKey() at each
 * read, so a changed action text shows at once. A tooltip set before install() gets no description
 * until it changes again.
 */
#include "views/design/AccessibleWords.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QWidget>

namespace vantorell::AccessibleWords {

namespace {

// The description this filter last gave a widget from its tooltip.
constexpr const char *kGivenDescription = "vantorell.descriptionFromToolTip";

// Sits on the application, so it sees the events of every widget on the main thread. The property
// on each widget is its only memory of what it wrote there.
class DescriptionFilter final : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // Both paths return false: the filter only listens, and the widget still gets its event.
    if (event->type() != QEvent::ToolTipChange || !watched->isWidgetType())
      return false;
    // Once the widget is made: a description set while it is made would
    // have a screen reader read it before its owner gives it its role.
    QMetaObject::invokeMethod(
        this, [widget = QPointer<QWidget>(static_cast<QWidget *>(watched))] { follow(widget); }, Qt::QueuedConnection);
    return false;
  }

private:
  static void follow(QWidget *widget) {
    // The call was queued, so the widget may have been deleted in between; the guarded pointer is
    // null then.
    if (!widget)
      return;
    const QString own = widget->accessibleDescription();
    const QVariant given = widget->property(kGivenDescription);
    // A description that differs from the recorded one belongs to the widget's owner and stays. If
    // the filter gave "Copy" and the owner then set "Copies the file", the next tooltip change
    // finds the two unequal and leaves here.
    if (!own.isEmpty() && (!given.isValid() || given.toString() != own))
      return;
    // Empty for a plain tooltip: Qt reads the tooltip itself then.
    const QString tip = widget->toolTip();
    const QString words = Qt::mightBeRichText(tip) ? plainWords(tip) : QString();
    // Recorded even when empty: a tooltip going from rich to plain yields empty words, which
    // differ from the old description and so clear it.
    widget->setProperty(kGivenDescription, words);
    if (words != own)
      widget->setAccessibleDescription(words);
  }
};

// A menu item whose text carries the key its menu shows after a tab.
class MenuItemWords final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
  MenuItemWords(QMenu *menu, QAction *action) : m_menu(menu), m_action(action) {}

  // Either object can be destroyed while a screen reader still holds this element. The pointers
  // turn null by themselves then, so each method checks what it needs before it reads through
  // them.
  bool isValid() const override { return m_menu && m_action; }
  QObject *object() const override { return m_action; }
  QWindow *window() const override { return m_menu ? m_menu->windowHandle() : nullptr; }
  QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_menu.data()); }
  QAccessibleInterface *child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface *) const override { return -1; }
  QAccessibleInterface *childAt(int, int) const override { return nullptr; }
  QAccessibleInterface *focusChild() const override { return nullptr; }

  QString text(QAccessible::Text kind) const override {
    if (!m_action)
      return {};
    switch (kind) {
    case QAccessible::Name: return menuItemName(m_action->text());
    case QAccessible::Accelerator: return menuItemKey(*m_action);
    // A screen reader here reads no item's accelerator: the key is read
    // after the name as its description.
    case QAccessible::Description: return menuItemKey(*m_action);
    default: return {};
    }
  }
  void setText(QAccessible::Text, const QString &) override {}
  QAccessible::Role role() const override { return QAccessible::MenuItem; }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    if (!m_menu->isVisible() || !m_action->isVisible())
      state.invisible = true;
    // A disabled item reports neither focusable nor focused, even while it is the menu's active
    // action.
    if (!m_action->isEnabled()) {
      state.disabled = true;
    } else {
      state.focusable = true;
      if (m_menu->activeAction() == m_action) {
        state.focused = true;
        state.hotTracked = true;
      }
    }
    if (m_action->isCheckable()) {
      state.checkable = true;
      state.checked = m_action->isChecked();
    }
    return state;
  }
  QRect rect() const override {
    if (!isValid())
      return {};
    // The menu gives the item's place in its own coordinates, while a screen reader expects global
    // ones.
    const QRect local = m_menu->actionGeometry(m_action);
    return QRect(m_menu->mapToGlobal(local.topLeft()), local.size());
  }
  void *interface_cast(QAccessible::InterfaceType type) override {
    // The class has two interface bases, so the cast must pick the right one; a plain void pointer
    // to this object would not point at the action part.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
  }

  QStringList actionNames() const override {
    return isValid() && m_action->isEnabled() ? QStringList{pressAction()} : QStringList();
  }
  void doAction(const QString &name) override {
    if (name == pressAction() && isValid() && m_action->isEnabled()) {
      // The menu closes first, so whatever the action starts does not run under an open popup.
      m_menu->hide();
      m_action->trigger();
    }
  }
  QStringList keyBindingsForAction(const QString &name) const override {
    const QString key = m_action && name == pressAction() ? menuItemKey(*m_action) : QString();
    return key.isEmpty() ? QStringList() : QStringList{key};
  }

private:
  QPointer<QMenu> m_menu;
  QPointer<QAction> m_action;
};

QAccessibleInterface *wordsFactory(const QString &className, QObject *object) {
  // Qt asks the factory again for each base class of an object, so subclasses of QAction arrive
  // under this name too.
  if (className != QLatin1String("QAction"))
    return nullptr;
  auto *action = qobject_cast<QAction *>(object);
  // Every plain item of a menu: a submenu and a separator are Qt's own.
  if (!action || action->isSeparator() || action->menu())
    return nullptr;
  // An action placed in several menus is read as an item of the first one found. One that is in no
  // menu gets null, which leaves it to Qt.
  for (QObject *owner : action->associatedObjects())
    if (auto *menu = qobject_cast<QMenu *>(owner))
      return new MenuItemWords(menu, action);
  return nullptr;
}

} // namespace

void install() {
  // The static's initialiser runs once, so the first call settles everything: the application must
  // exist by then, or the filter is left out and later calls do not add it.
  static const bool installed = [] {
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
      app->installEventFilter(new DescriptionFilter(app));
    QAccessible::installFactory(wordsFactory);
    return true;
  }();
  (void)installed;
}

QString plainWords(const QString &text) {
  // Plain text comes back untouched, its outer spaces included; only converted text is trimmed.
  if (!Qt::mightBeRichText(text))
    return text;
  QString words = QTextDocumentFragment::fromHtml(text).toPlainText();
  words.replace(QChar::Nbsp, QLatin1Char(' '));
  return words.trimmed();
}

QString menuItemName(const QString &text) {
  const qsizetype tab = text.indexOf(QLatin1Char('\t'));
  const QString words = tab < 0 ? text : text.left(tab);
  // "&&" is a shown ampersand; a single one marks the item's key.
  QString name;
  name.reserve(words.size());
  // "Cut && &Paste" becomes "Cut & Paste": the pair adds one ampersand and skips its second half,
  // and the single one before P is dropped. The length check lets a lone ampersand at the very end
  // drop as well.
  for (qsizetype k = 0; k < words.size(); ++k) {
    if (words[k] == QLatin1Char('&')) {
      if (k + 1 < words.size() && words[k + 1] == QLatin1Char('&')) {
        name += QLatin1Char('&');
        ++k;
      }
      continue;
    }
    name += words[k];
  }
  return name;
}

QString menuItemKey(const QAction &action) {
  const QString text = action.text();
  const qsizetype tab = text.indexOf(QLatin1Char('\t'));
  // The text after the tab wins over the action's shortcut, since it is what the menu shows. With
  // neither, the key is empty.
  if (tab >= 0)
    return text.mid(tab + 1);
  return action.shortcut().toString(QKeySequence::NativeText);
}

} // namespace vantorell::AccessibleWords
