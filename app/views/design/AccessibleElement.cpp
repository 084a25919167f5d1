#include "views/design/AccessibleElement.h"

#include "model/text/ShownText.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace vantorell::AccessibleElement {

namespace {

constexpr const char *kRole = "vantorell.accessibleRole";
constexpr const char *kChildren = "vantorell.accessibleChildren";
constexpr const char *kValue = "vantorell.accessibleValue";
constexpr const char *kSelected = "vantorell.accessibleSelected";
constexpr const char *kExpandable = "vantorell.accessibleExpandable";
constexpr const char *kExpanded = "vantorell.accessibleExpanded";
constexpr const char *kHeading = "vantorell.accessibleHeading";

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

QAccessibleInterface *elementFactory(const QString &className, QObject *object) {
  auto *widget = qobject_cast<QWidget *>(object);
  if (!widget)
    return nullptr;
  const QVariant role = widget->property(kRole);
  if (role.isValid())
    return new Element(widget, static_cast<QAccessible::Role>(role.toInt()));
  if (const auto known = registeredClasses().constFind(className); known != registeredClasses().cend())
    return new Element(widget, static_cast<QAccessible::Role>(*known));
  return nullptr;
}

void installOnce() {
  static const bool installed = [] {
    QAccessible::installFactory(elementFactory);
    return true;
  }();
  (void)installed;
}

} // namespace

void registerClass(const char *className, QAccessible::Role role) {
  installOnce();
  registeredClasses().insert(QString::fromLatin1(className), static_cast<int>(role));
}

void setRole(QWidget *widget, QAccessible::Role role, bool children) {
  installOnce();
  widget->setProperty(kRole, static_cast<int>(role));
  widget->setProperty(kChildren, children);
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

void announce(QWidget *widget) {
  if (!widget)
    return;
  if (announceProbe())
    announceProbe()(widget);
  if (!QAccessible::isActive())
    return;
  QAccessibleEvent alert(widget, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}

} // namespace vantorell::AccessibleElement
