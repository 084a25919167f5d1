#include "views/design/AccessibleElement.h"

#include "model/text/ShownText.h"

#include <QAbstractItemView>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <vector>

namespace vantorell::AccessibleElement {

namespace {

constexpr const char *kRole = "vantorell.accessibleRole";
constexpr const char *kChildren = "vantorell.accessibleChildren";
constexpr const char *kValue = "vantorell.accessibleValue";
constexpr const char *kSelected = "vantorell.accessibleSelected";
constexpr const char *kExpandable = "vantorell.accessibleExpandable";
constexpr const char *kExpanded = "vantorell.accessibleExpanded";
constexpr const char *kHeading = "vantorell.accessibleHeading";
constexpr const char *kChecked = "vantorell.accessibleChecked";

// The window each popover opens from, while both live.
QHash<const QWidget *, QPointer<QWidget>> &popoverWindows() {
  static QHash<const QWidget *, QPointer<QWidget>> windows;
  return windows;
}

QWidget *popoverWindow(const QWidget *popover) {
  const auto found = popoverWindows().constFind(popover);
  return found == popoverWindows().cend() || !*found ? nullptr : (*found)->window();
}

// The presses, by widget; dropped with the widget.
class Press final : public QObject {
public:
  Press(QWidget *widget, std::function<void()> run) : QObject(widget), run(std::move(run)) {
    setObjectName(QStringLiteral("vantorell.accessiblePress"));
  }
  std::function<void()> run;
};

Press *pressOf(const QWidget *widget) {
  return widget->findChild<Press *>(QStringLiteral("vantorell.accessiblePress"), Qt::FindDirectChildrenOnly);
}

// The classes read as elements, with their first role.
QHash<QString, int> &registeredClasses() {
  static QHash<QString, int> classes;
  return classes;
}

// The label whose buddy `control` is, in its window; null for none.
QLabel *labelOf(const QWidget *control) {
  const QWidget *window = control->window();
  if (!window)
    return nullptr;
  for (QLabel *label : window->findChildren<QLabel *>())
    if (label->buddy() == control)
      return label;
  return nullptr;
}

class Element final : public QAccessibleWidget {
public:
  Element(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role), m_role(role) {}

  // Read each time: an owner may give the role after the element was first
  // asked for (a name set while the widget is made already asks).
  QAccessible::Role role() const override {
    const QVariant given = widget()->property(kRole);
    return given.isValid() ? static_cast<QAccessible::Role>(given.toInt()) : m_role;
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value)
      return value(widget());
    return QAccessibleWidget::text(kind);
  }

  // A popover is read inside the window it opens from: the focus going back
  // there is a move within that window, not to another window.
  QAccessibleInterface *parent() const override {
    if (QWidget *from = widget()->isWindow() ? popoverWindow(widget()) : nullptr)
      return QAccessible::queryAccessibleInterface(from);
    return QAccessibleWidget::parent();
  }

  int childCount() const override { return leaf() ? 0 : QAccessibleWidget::childCount(); }
  QAccessibleInterface *child(int index) const override { return leaf() ? nullptr : QAccessibleWidget::child(index); }
  int indexOfChild(const QAccessibleInterface *child) const override {
    return leaf() ? -1 : QAccessibleWidget::indexOfChild(child);
  }
  QAccessibleInterface *childAt(int x, int y) const override {
    return leaf() ? nullptr : QAccessibleWidget::childAt(x, y);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    const QWidget *w = widget();
    const bool item = role() == QAccessible::ListItem || role() == QAccessible::TreeItem;
    if (item && w->property(kSelected).isValid()) {
      state.selectable = true;
      state.selected = w->property(kSelected).toBool();
    }
    if (const QVariant checked = w->property(kChecked); checked.isValid()) {
      state.checkable = true;
      state.checked = checked.toInt() == Qt::Checked;
      state.checkStateMixed = checked.toInt() == Qt::PartiallyChecked;
    }
    if (w->property(kExpandable).toBool()) {
      state.expandable = true;
      state.expanded = w->property(kExpanded).toBool();
      state.collapsed = !state.expanded;
    }
    return state;
  }

  QStringList actionNames() const override {
    QStringList names;
    if (pressOf(widget()))
      names << pressAction();
    return names + QAccessibleWidget::actionNames();
  }
  void doAction(const QString &name) override {
    if (name == pressAction()) {
      if (Press *press = pressOf(widget()); press && widget()->isEnabled())
        press->run();
      return;
    }
    QAccessibleWidget::doAction(name);
  }

private:
  bool leaf() const { return !widget()->property(kChildren).toBool(); }

  QAccessible::Role m_role;
};

// A combo box read by its name (the label of its row: "Same names"), the
// label that names it (the row's label, whose buddy it is), and its value
// (the choice: "Ask what to do"), as a value and as its text: a screen reader
// on this desktop reads a combo box's choice from its text, and Qt's own
// element offers none. The list it opens is its one child.
class ComboElement final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
  explicit ComboElement(QComboBox *box) : QAccessibleWidget(box, QAccessible::ComboBox) {
    addControllingSignal(QStringLiteral("activated(int)"));
  }

  void *interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface)
      return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text kind) const override {
    switch (kind) {
    case QAccessible::Name:
      if (const QString name = box()->accessibleName(); !name.isEmpty())
        return name;
      if (QLabel *label = labelOf(box()))
        return label->text().remove(QLatin1Char('&'));
      return box()->currentText();
    case QAccessible::Value: return box()->currentText();
    default: return QAccessibleWidget::text(kind);
    }
  }

  QList<std::pair<QAccessibleInterface *, QAccessible::Relation>>
  relations(QAccessible::Relation match) const override {
    QList<std::pair<QAccessibleInterface *, QAccessible::Relation>> found = QAccessibleWidget::relations(match);
    if (!(match & QAccessible::Label))
      return found;
    QLabel *label = labelOf(box());
    if (!label)
      return found;
    QAccessibleInterface *labelElement = QAccessible::queryAccessibleInterface(label);
    for (const auto &relation : std::as_const(found))
      if (relation.first == labelElement && (relation.second & QAccessible::Label))
        return found;
    if (labelElement)
      found.append({labelElement, QAccessible::Label});
    return found;
  }

  int childCount() const override { return 1; }
  QAccessibleInterface *child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface *child) const override {
    return child && child->object() == box()->view() ? 0 : -1;
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.expanded = box()->view()->isVisible();
    state.collapsed = !state.expanded;
    return state;
  }

  QStringList actionNames() const override { return {showMenuAction()}; }
  void doAction(const QString &name) override {
    if (name == showMenuAction() || name == pressAction())
      box()->showPopup();
  }

  // The choice as read-only text, with no caret or selection of its own.
  void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int startOffset, int endOffset) const override {
    const QString shown = box()->currentText();
    if (endOffset < 0 || endOffset > shown.size())
      endOffset = int(shown.size());
    startOffset = std::clamp(startOffset, 0, endOffset);
    return shown.mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return int(box()->currentText().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint &) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int *startOffset, int *endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

private:
  QComboBox *box() const { return static_cast<QComboBox *>(widget()); }
};

// The popovers made readable, while they live.
QList<QPointer<QWidget>> &popovers() {
  static QList<QPointer<QWidget>> made;
  return made;
}

QList<QWidget *> shownPopovers() {
  QList<QWidget *> shown;
  popovers().removeAll(nullptr);
  for (const QPointer<QWidget> &popover : std::as_const(popovers()))
    if (popover->isVisible())
      shown << popover.data();
  return shown;
}

// A popover grabs the keyboard, and with it the platform takes the focus
// from the window under it and gives it back as the popover closes; a screen
// reader hears that as the window opened anew ("… frame") before the item the
// focus returns to. The window stays what the keys are in: while a popover
// of it shows, and as it comes back soon after, the window's own focus
// changes are not passed on (the focus inside it still moves and is read).
// It filters the application's events ahead of the filters installed before
// it, so it is put first again each time a popover shows.
class PopoverWindowHold final : public QObject {
public:
  static PopoverWindowHold &shared() {
    static auto *hold = new PopoverWindowHold(qApp);
    return *hold;
  }
  void watch() {
    if (m_watching)
      return;
    m_watching = true;
    qApp->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::Hide) {
      if (auto *popover = qobject_cast<QWidget *>(watched); popover && popover->isWindow())
        if (QWidget *under = popoverWindow(popover))
          popoverShown(under, type == QEvent::Show);
      return false;
    }
    // The window's own focus is what tells a screen reader that the window
    // was left or came back.
    if ((type != QEvent::FocusIn && type != QEvent::FocusOut) || !event->spontaneous() || !watched->isWindowType())
      return false;
    const auto held = std::find_if(m_held.begin(), m_held.end(), [watched](const Held &h) {
      return h.window && h.window->windowHandle() == watched;
    });
    if (held == m_held.end())
      return false;
    if (type == QEvent::FocusOut) {
      if (!held->shown)
        return false;
      held->left = true;
      return true;
    }
    // Back from the popover: kept back only when its leaving was, and only
    // soon after the popover went (not back from another application).
    const bool swallow = held->left && (held->shown || !held->until.hasExpired());
    if (!held->shown)
      m_held.erase(held);
    else
      held->left = false;
    return swallow;
  }

private:
  struct Held {
    QPointer<QWidget> window;
    bool shown = true;    // a popover of it shows
    bool left = false;    // its leaving was kept back
    QDeadlineTimer until; // once the popover has gone: held until then
  };
  explicit PopoverWindowHold(QObject *parent) : QObject(parent) {}

  void popoverShown(QWidget *window, bool shown) {
    m_held.erase(std::remove_if(m_held.begin(), m_held.end(),
                                [](const Held &h) { return !h.window || (!h.shown && h.until.hasExpired()); }),
                 m_held.end());
    auto held = std::find_if(m_held.begin(), m_held.end(), [window](const Held &h) { return h.window == window; });
    if (shown) {
      if (held == m_held.end())
        m_held.push_back(Held{window, true, false, {}});
      else
        held->shown = true;
      // Once this event is through the filters.
      QMetaObject::invokeMethod(
          this,
          [this] {
            qApp->removeEventFilter(this);
            qApp->installEventFilter(this);
          },
          Qt::QueuedConnection);
      return;
    }
    if (held == m_held.end())
      return;
    if (!held->left) {
      m_held.erase(held);
      return;
    }
    held->shown = false;
    held->until = QDeadlineTimer(kHeldAfterMilliseconds);
  }

  // How long after a popover has gone its window's return is waited for.
  static constexpr qint64 kHeldAfterMilliseconds = 2000;
  std::vector<Held> m_held;
  bool m_watching = false;
};

// The application: its windows as Qt lists them, then the popovers shown.
class Application final : public QAccessibleApplication {
public:
  int childCount() const override { return QAccessibleApplication::childCount() + int(shownPopovers().size()); }
  QAccessibleInterface *child(int index) const override {
    const int windows = QAccessibleApplication::childCount();
    if (index < windows)
      return QAccessibleApplication::child(index);
    const QList<QWidget *> shown = shownPopovers();
    return index - windows < shown.size() ? QAccessible::queryAccessibleInterface(shown[index - windows]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface *child) const override {
    if (const int index = QAccessibleApplication::indexOfChild(child); index >= 0)
      return index;
    const int at = child ? int(shownPopovers().indexOf(qobject_cast<QWidget *>(child->object()))) : -1;
    return at < 0 ? -1 : QAccessibleApplication::childCount() + at;
  }
  QAccessibleInterface *focusChild() const override {
    if (QWidget *popup = QApplication::activePopupWidget(); popup && shownPopovers().contains(popup))
      return QAccessible::queryAccessibleInterface(popup);
    return QAccessibleApplication::focusChild();
  }
};

QAccessibleInterface *elementFactory(const QString &className, QObject *object) {
  if (object && object == qApp && className == QLatin1String(object->metaObject()->className()))
    return new Application;
  auto *widget = qobject_cast<QWidget *>(object);
  if (!widget)
    return nullptr;
  if (className == QLatin1String("QComboBox"))
    if (auto *box = qobject_cast<QComboBox *>(widget); box && !box->isEditable())
      return new ComboElement(box);
  const QVariant role = widget->property(kRole);
  if (role.isValid())
    return new Element(widget, static_cast<QAccessible::Role>(role.toInt()));
  if (const auto known = registeredClasses().constFind(className); known != registeredClasses().cend())
    return new Element(widget, static_cast<QAccessible::Role>(*known));
  return nullptr;
}

// Qt asks the factories installed last first. The application installs the
// one for Qt's own widgets as it starts: ours goes after it, so that a plain
// frame made a popover reads as a dialog and a combo box by its name. Before
// the application exists it is installed all the same (for the classes of
// ours made at start) and moved once the application is there.
void installOnce() {
  static bool afterApplication = false;
  if (afterApplication)
    return;
  QAccessible::removeFactory(elementFactory);
  QAccessible::installFactory(elementFactory);
  afterApplication = qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

} // namespace

void install() { installOnce(); }

void setPopover(QWidget *popover, const QString &name, QWidget *from) {
  setRole(popover, QAccessible::Dialog, true);
  // An element a screen reader had Qt make for the frame while it was being
  // made is kept for its life: it goes, and the next one asked for is ours.
  if (QAccessible::isActive())
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(popover);
        made && made->role() != QAccessible::Dialog)
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  popover->setAccessibleName(name);
  if (QWidget *opener = popover->parentWidget() ? popover->parentWidget() : from) {
    popoverWindows().insert(popover, opener);
    QObject::connect(popover, &QObject::destroyed, qApp,
                     [popover] { popoverWindows().remove(static_cast<const QWidget *>(popover)); });
  }
  if (!popovers().contains(popover)) {
    popovers() << popover;
    PopoverWindowHold::shared().watch();
  }
}

void registerClass(const char *className, QAccessible::Role role) {
  installOnce();
  registeredClasses().insert(QString::fromLatin1(className), static_cast<int>(role));
}

void setRole(QWidget *widget, QAccessible::Role role, bool children) {
  installOnce();
  widget->setProperty(kRole, static_cast<int>(role));
  widget->setProperty(kChildren, children);
}

QAccessible::Role givenRole(const QWidget *widget) {
  const QVariant role = widget->property(kRole);
  return role.isValid() ? static_cast<QAccessible::Role>(role.toInt()) : QAccessible::NoRole;
}

void setValue(QWidget *widget, const QString &text) {
  const QString value = ShownText::sentence(text);
  if (widget->property(kValue).toString() == value && widget->property(kValue).isValid())
    return;
  widget->setProperty(kValue, value);
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent note(widget, value);
    QAccessible::updateAccessibility(&note);
  }
}

QString value(const QWidget *widget) { return widget->property(kValue).toString(); }

void setSelected(QWidget *widget, bool selected) {
  const QVariant before = widget->property(kSelected);
  widget->setProperty(kSelected, selected);
  if (before.isValid() && before.toBool() != selected && QAccessible::isActive()) {
    QAccessible::State change;
    change.selected = true;
    QAccessibleStateChangeEvent note(widget, change);
    QAccessible::updateAccessibility(&note);
  }
}

void setExpanded(QWidget *widget, bool expandable, bool expanded) {
  const bool before = widget->property(kExpanded).toBool();
  widget->setProperty(kExpandable, expandable);
  widget->setProperty(kExpanded, expanded);
  if (before != expanded && QAccessible::isActive()) {
    QAccessible::State change;
    change.expanded = true;
    change.collapsed = true;
    QAccessibleStateChangeEvent note(widget, change);
    QAccessible::updateAccessibility(&note);
  }
}

void setChecked(QWidget *widget, Qt::CheckState checked) {
  const QVariant before = widget->property(kChecked);
  widget->setProperty(kChecked, int(checked));
  if (before.isValid() && before.toInt() != int(checked) && QAccessible::isActive()) {
    QAccessible::State change;
    change.checked = true;
    change.checkStateMixed = true;
    QAccessibleStateChangeEvent note(widget, change);
    QAccessible::updateAccessibility(&note);
  }
}

void setHeading(QWidget *widget) { setRole(widget, QAccessible::Heading); }

void setPress(QWidget *widget, std::function<void()> press) {
  delete pressOf(widget);
  if (press)
    new Press(widget, std::move(press));
}

std::function<void(QWidget *)> &announceProbe() {
  static std::function<void(QWidget *)> probe;
  return probe;
}

void setAnnounceProbe(std::function<void(QWidget *)> probe) { announceProbe() = std::move(probe); }

std::function<void(QAccessibleEvent &)> &tellProbe() {
  static std::function<void(QAccessibleEvent &)> probe;
  return probe;
}

bool listening() { return QAccessible::isActive() || bool(tellProbe()); }

void tell(QAccessibleEvent &event) {
  if (tellProbe())
    tellProbe()(event);
  if (QAccessible::isActive())
    QAccessible::updateAccessibility(&event);
}

void setTellProbe(std::function<void(QAccessibleEvent &)> probe) { tellProbe() = std::move(probe); }

void tellChoice(QComboBox *box) {
  if (!box || !listening() || !box->hasFocus() || box->view()->isVisible() || box->currentIndex() < 0)
    return;
  // The choice in the box's list: the row of the current index, in the
  // list's only column.
  QAccessibleInterface *list = QAccessible::queryAccessibleInterface(box->view());
  const QModelIndex current = box->view()->model()->index(box->currentIndex(), box->modelColumn());
  QAccessibleInterface *choice = nullptr;
  if (auto *table = list ? list->tableInterface() : nullptr)
    choice = table->cellAt(current.row(), 0);
  if (!choice && list)
    choice = list->child(current.row());
  if (!choice)
    return;
  QAccessibleEvent focus(choice, QAccessible::Focus);
  tell(focus);
}

void announce(QWidget *widget) {
  if (!widget)
    return;
  if (announceProbe())
    announceProbe()(widget);
  if (!QAccessible::isActive())
    return;
  QAccessibleEvent alert(widget, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
  // The desktop's bridge reads an alert when it comes into sight; one in
  // sight already comes into sight again, with its new words. One not yet
  // shown is read when it shows.
  if (widget->isVisible()) {
    QAccessibleEvent shown(widget, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
  }
}

} // namespace vantorell::AccessibleElement
