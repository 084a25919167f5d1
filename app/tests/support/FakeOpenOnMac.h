#pragma once
// Records what opening a phone file asks of the desktop; installed as the
// shared outlet for its lifetime.

#include "model/transfer/OpenOnMac.h"

#include <QList>
#include <QStringList>
#include <QUrl>

namespace vantorell::testing {

class FakeOpenOnMac final : public OpenOnMac {
public:
  FakeOpenOnMac() { OpenOnMac::setShared(this); }
  ~FakeOpenOnMac() override { OpenOnMac::setShared(nullptr); }
  FakeOpenOnMac(const FakeOpenOnMac &) = delete;
  FakeOpenOnMac &operator=(const FakeOpenOnMac &) = delete;

  void dismissNotice(const QString &key) override { dismissed << key; }
  void open(const QUrl &file) override { opened << file; }
  void preview(const QUrl &file) override { previewed << file; }

  QStringList dismissed;
  QList<QUrl> opened;
  QList<QUrl> previewed;
};

} // namespace vantorell::testing
