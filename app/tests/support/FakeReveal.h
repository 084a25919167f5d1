#pragma once
// Records what was revealed; installed as the shared reveal for its lifetime.

#include "platform/Reveal.h"

#include <vector>

namespace vantorell::testing {

class FakeReveal final : public Reveal {
public:
  FakeReveal() { Reveal::setShared(this); }
  ~FakeReveal() override { Reveal::setShared(nullptr); }
  FakeReveal(const FakeReveal &) = delete;
  FakeReveal &operator=(const FakeReveal &) = delete;

  void showItems(const QList<QUrl> &items) override { shown.push_back(items); }
  void openFolder(const QUrl &folder) override { opened.push_back(folder); }

  std::vector<QList<QUrl>> shown;
  std::vector<QUrl> opened;
};

} // namespace vantorell::testing
