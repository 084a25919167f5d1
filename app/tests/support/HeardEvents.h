#pragma once
// An accessibility listener: what the desktop's screen reader bridge would
// be told while one lives, in order, with each element's role, name and
// description as they were then. Offscreen Qt tells no bridge anything, so
// this one hears where the events come from: a widget read as a
// notification coming into sight (Qt tells a bridge each widget that
// shows), the focus landing on a widget (read once the widget has taken
// it, as Qt tells it after the focus-in), and what the application tells
// itself (its announcements of an element in sight, the focus on an item a
// view draws). It takes the application's announcement and tell probes for
// its lifetime. One at a time.

#include "views/design/AccessibleElement.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace vantorell::test {

class HeardEvents final : public QObject {
public:
  struct Heard {
    QAccessible::Event type;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    QPointer<QObject> object;
  };

  HeardEvents() {
    qApp->installEventFilter(this);
    AccessibleElement::setAnnounceProbe([this](QWidget *widget) {
      // An element in sight comes into sight again with its new words; one
      // not yet shown is heard as it shows.
      if (widget && widget->isVisible())
        m_events.push_back(read(QAccessible::ObjectShow, widget));
    });
    AccessibleElement::setTellProbe([this](QAccessibleEvent &event) {
      Heard heard{event.type(), QAccessible::NoRole, {}, {}, event.object()};
      if (QAccessibleInterface *element = event.accessibleInterface(); element && element->isValid()) {
        heard.role = element->role();
        heard.name = element->text(QAccessible::Name);
        heard.description = element->text(QAccessible::Description);
      }
      m_events.push_back(heard);
    });
  }
  ~HeardEvents() override {
    AccessibleElement::setAnnounceProbe({});
    AccessibleElement::setTellProbe({});
    qApp->removeEventFilter(this);
  }
  HeardEvents(const HeardEvents &) = delete;
  HeardEvents &operator=(const HeardEvents &) = delete;

  const std::vector<Heard> &events() const { return m_events; }
  void clear() { m_events.clear(); }

  // What a screen reader here reads out as news: a notification coming into
  // sight (also one shown again), by its name at that moment; a nameless
  // one reads as the bare word "notification".
  QStringList notifications() const {
    QStringList said;
    for (const Heard &heard : m_events)
      if (heard.type == QAccessible::ObjectShow && heard.role == QAccessible::Notification)
        said << heard.name;
    return said;
  }
  // The names the focus landed on, in order.
  QStringList focused() const {
    QStringList said;
    for (const Heard &heard : m_events)
      if (heard.type == QAccessible::Focus)
        said << heard.name;
    return said;
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
      return false;
    if (event->type() == QEvent::Show) {
      if (QAccessibleInterface *element = QAccessible::queryAccessibleInterface(widget);
          element && element->role() == QAccessible::Notification)
        m_events.push_back(read(QAccessible::ObjectShow, widget));
    } else if (event->type() == QEvent::FocusIn) {
      // Read once the widget has taken the focus (its own handlers done).
      const std::size_t at = m_events.size();
      m_events.push_back(Heard{QAccessible::Focus, QAccessible::NoRole, {}, {}, widget});
      QMetaObject::invokeMethod(
          this,
          [this, at, widget = QPointer<QWidget>(widget)] {
            if (widget && at < m_events.size())
              m_events[at] = read(QAccessible::Focus, widget);
          },
          Qt::QueuedConnection);
    }
    return false;
  }

private:
  static Heard read(QAccessible::Event type, QWidget *widget) {
    Heard heard{type, QAccessible::NoRole, {}, {}, widget};
    if (QAccessibleInterface *element = QAccessible::queryAccessibleInterface(widget); element && element->isValid()) {
      heard.role = element->role();
      heard.name = element->text(QAccessible::Name);
      heard.description = element->text(QAccessible::Description);
    }
    return heard;
  }

  std::vector<Heard> m_events;
};

} // namespace vantorell::test
