/*
 * Keeps the posts from all three posting calls in one list, in call order, with the fields a call
 * doesn't carry left empty. Dismissals go to a list of their own and leave the posts in place, so
 * a test can check both.
 */
#pragma once
// Records the notices posted; installed as the shared notices for its
// lifetime.

#include "model/notices/ToastsInterface.h"

#include <vector>

namespace vantorell::testing {

class FakeToasts final : public ToastsInterface {
public:
  struct Posted {
    QString symbol;
    QString title;
    ToastTone tone;
    std::optional<QString> id;
    QString detail;
    QList<QUrl> reveal;
  };

  // The instance in place is read before this one replaces it, so nested fakes must end in reverse
  // order for each to put back the right one.
  FakeToasts() : m_previous(&ToastsInterface::shared()) { ToastsInterface::setShared(this); }
  ~FakeToasts() override { ToastsInterface::setShared(m_previous); }

  void post(const QString &symbol, const QString &title, ToastTone tone, const std::optional<QString> &id) override {
    posted.push_back({symbol, title, tone, id, {}, {}});
  }
  void postWithDetail(const QString &symbol, const QString &title, const QString &detail, ToastTone tone,
                      const std::optional<QString> &id) override {
    posted.push_back({symbol, title, tone, id, detail, {}});
  }

  void postRevealing(const QString &symbol, const QString &title, ToastTone tone, const QList<QUrl> &items) override {
    posted.push_back({symbol, title, tone, std::nullopt, {}, items});
  }

  void dismiss(const QString &id) override { dismissed.push_back(id); }

  std::vector<Posted> posted;
  std::vector<QString> dismissed;

private:
  ToastsInterface *m_previous;
};

} // namespace vantorell::testing
