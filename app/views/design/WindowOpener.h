#pragma once
// Lets code outside any window open a window by its identifier ("browser",
// "transfers", "help"). Every browser window sets the opener when it first
// shows; it is never cleared. Until one is set, asking opens nothing.
// Main thread only.

#include <QString>

#include <functional>

namespace vantorell {

class WindowOpener {
public:
  using OpenById = std::function<void(const QString &id)>;

  static WindowOpener &shared();

  const OpenById &openById() const { return m_openById; }
  void setOpenById(OpenById open) { m_openById = std::move(open); }
  // Calls the opener when one is set; answers whether one was.
  bool open(const QString &id) const;

private:
  OpenById m_openById;
};

} // namespace vantorell
