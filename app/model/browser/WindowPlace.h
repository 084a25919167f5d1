#pragma once
// What a part of a browser window reads of the window itself, and nothing
// more: the phone center it reads the phone from, where it is, how it shows
// files, and the test seam every blocking call passes (private/CallProbe.h).
// None of the window's other parts: a part that needs one is given it when
// it is made, and the window (BrowserModel) wires what one part tells
// another. The values are the window's own, read when asked for; a part
// holds its place no longer than the window lives (the window's parts are
// made after it and gone before it).

#include "model/ViewMode.h"
#include "model/browser/Location.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string_view>

namespace vantorell {

class PhoneCenter;

class WindowPlace {
public:
  using Probe = std::function<void(std::string_view call)>;

  WindowPlace(const QObject &window, PhoneCenter &center, const std::optional<Location> &location,
              const ViewMode &viewMode, const Probe &probe)
      : m_self(window), m_center(center), m_location(location), m_viewMode(viewMode), m_probe(probe) {}

  // The window, as whoever made a change of the phone's content (the phone
  // center tells the other windows).
  const QObject &window() const { return m_self; }
  PhoneCenter &phoneCenter() const { return m_center; }
  const std::optional<Location> &location() const { return m_location; }
  ViewMode viewMode() const { return m_viewMode; }
  // Each part takes a copy when it starts a call.
  const Probe &ioProbe() const { return m_probe; }

private:
  const QObject &m_self;
  PhoneCenter &m_center;
  const std::optional<Location> &m_location;
  const ViewMode &m_viewMode;
  const Probe &m_probe;
};

} // namespace vantorell
