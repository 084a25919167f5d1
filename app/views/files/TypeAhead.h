#pragma once
// Selecting by typing a name: letters, digits and punctuation typed within a
// second of each other build a prefix (a space too, once a name is being
// typed), and the first shown entry whose name starts with
// it (in any letter case) becomes the selection. One prefix serves every
// window. Time is read from the shared clock, so a test's fake clock drives
// the pause.

#include "bridge/Entry.h"
#include "task/Clock.h"

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace vantorell {

class BrowserModel;

class TypeAhead {
public:
  // A longer pause than this starts a new prefix.
  static constexpr std::chrono::milliseconds kPause{1000};

  TypeAhead() = default;

  // The application's one prefix. Main thread.
  static TypeAhead &shared();

  // Adds `characters` to the prefix (a new prefix after a pause over a
  // second) and selects the first of the model's visible entries that
  // matches; with no match the selection stays.
  void type(const QString &characters, BrowserModel &model);
  // The same over `shown`, the visible entries a view already holds, in the
  // order shown.
  void type(const QString &characters, BrowserModel &model, const std::vector<Entry> &shown);

  // The first of `shown` whose name starts with the prefix once `characters`
  // are added to it (a new prefix after a pause over a second); none when
  // none does. Selects nothing.
  std::optional<Entry> match(const QString &characters, const std::vector<Entry> &shown);

  // Whether a name is being typed: a prefix was typed less than a second
  // ago, so a space is part of it rather than a key of its own.
  bool typing() const;

  // The lower-cased prefix typed so far.
  const QString &typed() const { return m_typed; }

private:
  QString m_typed;
  std::optional<Clock::Instant> m_last;
};

} // namespace vantorell
