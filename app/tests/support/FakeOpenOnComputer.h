#pragma once
// Records what opening a phone file asks of the desktop; installed as the
// shared outlet for its lifetime.

#include "model/transfer/OpenOnComputer.h"

#include <QList>
#include <QStringList>
#include <QUrl>

namespace vantorell::testing {

class FakeOpenOnComputer final : public OpenOnComputer {
public:
  FakeOpenOnComputer() { OpenOnComputer::setShared(this); }
  ~FakeOpenOnComputer() override { OpenOnComputer::setShared(nullptr); }
  FakeOpenOnComputer(const FakeOpenOnComputer &) = delete;
  FakeOpenOnComputer &operator=(const FakeOpenOnComputer &) = delete;

  void dismissNotice(const QString &key) override { dismissed << key; }
  void open(const QUrl &file) override { opened << file; }
  void preview(const QUrl &file) override { previewed << file; }
  bool mayOpen(const QString &name) override {
    asked << name;
    return opensKinds;
  }

  QStringList dismissed;
  QList<QUrl> opened;
  QList<QUrl> previewed;
  QStringList asked;      // the names mayOpen() was asked about
  bool opensKinds = true; // what it answers
};

} // namespace vantorell::testing
