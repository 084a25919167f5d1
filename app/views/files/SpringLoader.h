#pragma once
// Spring-loaded folders: a drag that rests on a folder for 0.8 s opens it, and
// one that rests on the Back button for 0.8 s goes back, so that a deeper
// folder can be reached without dropping. One loader serves every window and
// holds at most one pending opening; it waits through the shared clock, so a
// test's fake clock drives it.
//
// The file views call hover() on every drag move with the entry under the
// pointer, and cancel() when the drag leaves them or drops; the Back button
// calls hoverBack().

#include "bridge/Entry.h"
#include "task/CancelToken.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <optional>

namespace vantorell {

class BrowserModel;

class SpringLoader final : public QObject {
  Q_OBJECT
public:
  // How long a drag rests on a folder or on Back before it acts.
  static constexpr std::chrono::milliseconds kDelay{800};
  // The target while the Back button is hovered.
  static constexpr std::uint64_t kBackMarker = ~std::uint64_t{0};

  explicit SpringLoader(QObject *parent = nullptr);
  ~SpringLoader() override;

  // The application's one loader. Main thread.
  static SpringLoader &shared();

  // A drag moved over `entry` (none: over no entry). Hovering the pending
  // folder again changes nothing; another folder starts its own 0.8 s; a
  // file or no entry stops the pending opening.
  void hover(const std::optional<Entry> &entry, BrowserModel &model);
  // A drag is over the Back button (`on`) or left it. Goes back after 0.8 s
  // when the window has somewhere to go back to.
  void hoverBack(bool on, BrowserModel &model);
  // Stops the pending opening, if any.
  void cancel();

  // The folder entry's id being waited on, kBackMarker for Back, none when
  // nothing is pending.
  const std::optional<std::uint64_t> &target() const { return m_target; }

private:
  // Starts the wait for `target`; the model is held weakly.
  void schedule(std::uint64_t target, BrowserModel &model, std::optional<Entry> folder);

  std::optional<std::uint64_t> m_target;
  std::optional<CancelToken> m_work;
};

} // namespace vantorell
