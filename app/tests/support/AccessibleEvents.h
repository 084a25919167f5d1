#pragma once
// What a screen reader is told while a test runs: every accessibility event
// the widgets send, as the desktop's bridge would receive it (offscreen Qt
// has no bridge, so the events are heard here instead), with the role and
// name of the element each is about. While one lives, accessibility is on.

#include <QAccessible>
#include <QPointer>
#include <QString>

#include <vector>

namespace vantorell::testing {

struct AccessibleEventHeard {
  QAccessible::Event type = QAccessible::InvalidEvent;
  QAccessible::Role role = QAccessible::NoRole;
  QString name;
  QPointer<QObject> object; // the widget, or the view holding the item
};

class AccessibleEvents {
public:
  AccessibleEvents() {
    QAccessible::setActive(true);
    m_before = QAccessible::installUpdateHandler(&AccessibleEvents::hear);
    current() = this;
  }
  ~AccessibleEvents() {
    current() = nullptr;
    QAccessible::installUpdateHandler(m_before);
    QAccessible::setActive(false);
  }
  AccessibleEvents(const AccessibleEvents &) = delete;
  AccessibleEvents &operator=(const AccessibleEvents &) = delete;

  const std::vector<AccessibleEventHeard> &heard() const { return m_heard; }
  void clear() { m_heard.clear(); }
  // The names of the elements that events of `type` were about, in order.
  QStringList names(QAccessible::Event type) const {
    QStringList out;
    for (const AccessibleEventHeard &event : m_heard)
      if (event.type == type)
        out << event.name;
    return out;
  }
  // The events of `type` about `object` (or an item it holds).
  int count(QAccessible::Event type, const QObject *object) const {
    int n = 0;
    for (const AccessibleEventHeard &event : m_heard)
      n += event.type == type && event.object == object ? 1 : 0;
    return n;
  }

private:
  static AccessibleEvents *&current() {
    static AccessibleEvents *listening = nullptr;
    return listening;
  }
  static void hear(QAccessibleEvent *event) {
    AccessibleEvents *self = current();
    if (!self)
      return;
    AccessibleEventHeard heard;
    heard.type = event->type();
    if (QAccessibleInterface *element = event->accessibleInterface()) {
      heard.role = element->role();
      heard.name = element->text(QAccessible::Name);
      QAccessibleInterface *holder = element;
      while (holder && !holder->object())
        holder = holder->parent();
      heard.object = holder ? holder->object() : nullptr;
    }
    self->m_heard.push_back(heard);
  }

  QAccessible::UpdateHandler m_before = nullptr;
  std::vector<AccessibleEventHeard> m_heard;
};

} // namespace vantorell::testing
