#pragma once
// What a screen reader finds in a window: every element of its accessibility
// tree, as Qt gives it to the desktop's accessibility bus, with its role,
// name and value, and the shown, focusable ones among them that have no
// name (a screen reader announces nothing for those).

#include <QAccessible>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

namespace vantorell::testing {

struct AccessibleElementSeen {
  QAccessibleInterface *element = nullptr;
  QAccessible::Role role = QAccessible::NoRole;
  QString name;
  QString value;
  QString className; // of the widget behind it; empty for a child of a view
  bool focusable = false;
  bool shown = false;
};

inline std::vector<AccessibleElementSeen> accessibleWalk(QWidget *window) {
  std::vector<AccessibleElementSeen> seen;
  std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *at, int depth) {
    if (!at || !at->isValid() || depth > 40)
      return;
    const QAccessible::State state = at->state();
    AccessibleElementSeen element;
    element.element = at;
    element.role = at->role();
    element.name = at->text(QAccessible::Name);
    element.value = at->text(QAccessible::Value);
    element.className = at->object() ? QString::fromLatin1(at->object()->metaObject()->className()) : QString();
    element.focusable = state.focusable;
    element.shown = !state.invisible && !state.offscreen;
    seen.push_back(element);
    if (state.invisible)
      return;
    const int count = at->childCount();
    for (int k = 0; k < count; ++k)
      walk(at->child(k), depth + 1);
  };
  walk(QAccessible::queryAccessibleInterface(window), 0);
  return seen;
}

// The shown, focusable elements without a name, each as "Class (role)".
inline QStringList namelessControls(QWidget *window) {
  QStringList nameless;
  for (const AccessibleElementSeen &element : accessibleWalk(window))
    if (element.focusable && element.shown && element.name.trimmed().isEmpty())
      nameless << QStringLiteral("%1 (role %2)").arg(element.className).arg(static_cast<int>(element.role), 0, 16);
  return nameless;
}

// The first element whose name is `name`, or null.
inline const AccessibleElementSeen *accessibleNamed(const std::vector<AccessibleElementSeen> &seen,
                                                    const QString &name) {
  for (const AccessibleElementSeen &element : seen)
    if (element.name == name)
      return &element;
  return nullptr;
}

} // namespace vantorell::testing
