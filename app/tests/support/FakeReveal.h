#pragma once
// Records what was revealed; installed as the shared reveal for its lifetime.
// A folder "opens" unless `opens` says otherwise.

#include "platform/Reveal.h"

#include <vector>

namespace vantorell::testing {

class FakeReveal final : public Reveal {
public:
  FakeReveal() { Reveal::setShared(this); }
  ~FakeReveal() override { Reveal::setShared(nullptr); }
  FakeReveal(const FakeReveal &) = delete;
  FakeReveal &operator=(const FakeReveal &) = delete;

  void showItems(const QList<QUrl> &items, Unopened unopened) override {
    shown.push_back(items);
    lastUnopened = std::move(unopened);
  }
  bool openFolder(const QUrl &folder) override {
    opened.push_back(folder);
    return opens;
  }

  std::vector<QList<QUrl>> shown;
  std::vector<QUrl> opened;
  bool opens = true;
  // What the last showItems() was told to call when its folder did not open.
  Unopened lastUnopened;
};

} // namespace vantorell::testing
