#include "platform/DragRequests.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace vantorell {

Q_LOGGING_CATEGORY(lcDragRequests, "vantorell.drag")

namespace {

// Where requests are not served here: Qt answers them from the drag's data.
class NoDragRequests final : public DragRequests {
public:
  bool serves() const override { return false; }
  quint64 begin(const QString &, Handler) override { return 0; }
  void end(quint64) override {}
};

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, false, static_cast<uint16_t>(qstrlen(name)), name);
  xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
  std::free(reply);
  return atom;
}

// The X11 side. The drag source window is the window Qt makes the owner of
// the XdndSelection when a drag starts, so its Direct Save property is set
// once the drag runs. Requests for the XdndSelection of the two types are
// taken from Qt's event stream before Qt sees them; every other event goes on.
class X11DragRequests final : public DragRequests, public QAbstractNativeEventFilter {
public:
  // How often and how long the start of a drag is looked for.
  static constexpr int kLookEveryMs = 20;
  static constexpr int kLooks = 100;

  explicit X11DragRequests(xcb_connection_t *connection) : m_connection(connection) {
    m_xdndSelection = internAtom(connection, "XdndSelection");
    m_uriList = internAtom(connection, "text/uri-list");
    m_directSave = internAtom(connection, directSaveType);
    m_textPlain = internAtom(connection, "text/plain");
    QCoreApplication::instance()->installNativeEventFilter(this);
  }

  bool serves() const override { return true; }

  quint64 begin(const QString &fileName, Handler handler) override {
    m_fileName = fileName.toUtf8();
    ++m_drag;
    // Qt takes the selection for the drag with the time of the last event
    // it saw, the press's move that starts the drag: so does this.
    m_served.push_back({m_drag, std::move(handler), m_lastTime});
    // Qt takes the selection when the drag runs, after this returns: the
    // first look comes from inside the drag's own event loop.
    offerName(m_drag, 0);
    return m_drag;
  }

  void end(quint64 drag) override {
    std::erase_if(m_served, [drag](const Served &each) { return each.drag == drag; });
  }

  bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
    if (eventType != "xcb_generic_event_t")
      return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    switch (event->response_type & 0x7f) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY:
      // These share their layout up to the time.
      m_lastTime = reinterpret_cast<const xcb_button_press_event_t *>(event)->time;
      return false;
    case XCB_SELECTION_REQUEST: break;
    default: return false;
    }
    if (m_served.empty())
      return false;
    const auto request = *reinterpret_cast<const xcb_selection_request_event_t *>(event);
    if (request.selection != m_xdndSelection || (request.target != m_uriList && request.target != m_directSave))
      return false;
    const Kind kind = request.target == m_uriList ? Kind::fileList : Kind::directSave;
    const QString address = kind == Kind::directSave ? readAddress(request.owner) : QString();
    qCInfo(lcDragRequests, "a target asks for %s%s%s", kind == Kind::fileList ? "the file list" : "a direct save",
           address.isEmpty() ? "" : " to ", qUtf8Printable(address));
    // The answer may come long after: it holds the request, and the
    // connection lives as long as the application.
    const auto pending = std::make_shared<Pending>(this, request);
    std::vector<std::uint32_t> began;
    for (const Served &each : m_served)
      began.push_back(each.began);
    const std::optional<std::size_t> drag = dragOf(began, request.time);
    if (!drag) {
      qCInfo(lcDragRequests, "the request is for a drag that is over; refused");
      pending->answer(std::nullopt);
      return true;
    }
    Handler handler = m_served[*drag].handler;
    handler(kind, address, [pending](const std::optional<QByteArray> &data) { pending->answer(data); });
    return true;
  }

private:
  // A request handed to the handler, answered once: an answer dropped
  // unanswered (its drag gone before its copies ended) refuses it, so the
  // target never waits for a reply that can't come.
  class Pending {
  public:
    Pending(X11DragRequests *requests, const xcb_selection_request_event_t &request)
        : m_requests(requests), m_request(request) {}
    ~Pending() {
      // Not once the application is gone, and its connection with it.
      if (QCoreApplication::instance())
        answer(std::nullopt);
    }
    Pending(const Pending &) = delete;
    Pending &operator=(const Pending &) = delete;

    void answer(const std::optional<QByteArray> &data) {
      if (m_answered)
        return;
      m_answered = true;
      m_requests->reply(m_request, data);
    }

  private:
    X11DragRequests *m_requests;
    xcb_selection_request_event_t m_request;
    bool m_answered = false;
  };

  // Puts the file name on the window that owns the drag's selection, once
  // the drag has taken it; looks again a little later until it has.
  void offerName(quint64 drag, int look) {
    QTimer::singleShot(look == 0 ? 0 : kLookEveryMs, qApp, [this, drag, look] {
      if (drag != m_drag)
        return;
      const xcb_get_selection_owner_cookie_t cookie = xcb_get_selection_owner(m_connection, m_xdndSelection);
      xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(m_connection, cookie, nullptr);
      const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
      std::free(reply);
      if (owner == XCB_NONE) {
        if (look + 1 < kLooks)
          offerName(drag, look + 1);
        return;
      }
      xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, owner, m_directSave, m_textPlain, 8,
                          static_cast<uint32_t>(m_fileName.size()), m_fileName.constData());
      xcb_flush(m_connection);
    });
  }

  // What the target wrote into the Direct Save property of `window`: the
  // address it wants, usually a "file://" URI (some add a closing NUL).
  QString readAddress(xcb_window_t window) const {
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(m_connection, false, window, m_directSave, XCB_GET_PROPERTY_TYPE_ANY, 0, 16384);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(m_connection, cookie, nullptr);
    QByteArray value;
    if (reply && reply->format == 8)
      value =
          QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    while (value.endsWith('\0'))
      value.chop(1);
    // The name this drag offered is not an address: the target wrote none.
    if (value == m_fileName)
      return {};
    return QString::fromUtf8(value);
  }

  void reply(const xcb_selection_request_event_t &request, std::optional<QByteArray> data) {
    // An old-style requestor names no property: the target's name is used.
    const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
    // What fits one request; more would need the incremental transfer,
    // which no drag of phone items comes near.
    const qsizetype most = qsizetype(xcb_get_maximum_request_length(m_connection)) * 4 - 64;
    if (data && data->size() > most) {
      qCWarning(lcDragRequests, "an answer of %lld bytes is too big to send; refused", qlonglong(data->size()));
      data.reset();
    }
    if (data)
      xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                          static_cast<uint32_t>(data->size()), data->constData());
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = data ? property : XCB_NONE;
    xcb_send_event(m_connection, false, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&notify));
    xcb_flush(m_connection);
    qCInfo(lcDragRequests, "answered %s", data ? "with data" : "with a refusal");
  }

  xcb_connection_t *m_connection;
  xcb_atom_t m_xdndSelection = XCB_NONE;
  xcb_atom_t m_uriList = XCB_NONE;
  xcb_atom_t m_directSave = XCB_NONE;
  xcb_atom_t m_textPlain = XCB_NONE;
  // The drags whose data the platform still holds, oldest first.
  struct Served {
    quint64 drag = 0;
    Handler handler;
    std::uint32_t began = 0;
  };
  std::vector<Served> m_served;
  std::uint32_t m_lastTime = 0;
  QByteArray m_fileName;
  quint64 m_drag = 0;
};

DragRequests *installedDragRequests = nullptr;

} // namespace

DragRequests &DragRequests::shared() {
  if (installedDragRequests)
    return *installedDragRequests;
  static NoDragRequests none;
  // Made once and kept for the whole run: answers may come at any time.
  static X11DragRequests *x11 = nullptr;
  if (!x11) {
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *native = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!native || !native->connection())
      return none;
    x11 = new X11DragRequests(native->connection());
  }
  return *x11;
}

void DragRequests::setShared(DragRequests *requests) { installedDragRequests = requests; }

std::optional<std::size_t> DragRequests::dragOf(const std::vector<std::uint32_t> &began, std::uint32_t time) {
  if (began.empty())
    return std::nullopt;
  if (time == 0)
    return began.size() - 1;
  for (std::size_t k = began.size(); k-- > 0;)
    if (static_cast<std::int32_t>(time - began[k]) >= 0)
      return k;
  return std::nullopt;
}

} // namespace vantorell
