/*
 * Serves application lookups from a map keyed by process id that the test fills through add(). The
 * handle add() returns is the one stored in the map, so quit requests made through a looked-up
 * copy show in the test's count.
 */
#pragma once
// Running applications a test chooses, with quit handles that only count the
// requests they get.

#include "bridge/RunningApps.h"

#include <map>

namespace vantorell::testing {

class CountingQuitHandle final : public QuitHandle {
public:
  // Reports success but removes nothing: the application stays listed until the test erases it
  // from `apps`.
  bool requestQuit() override {
    ++requests;
    return true;
  }
  int requests = 0;
};

class FakeRunningApplications final : public RunningApps {
public:
  // Adds a running application and answers its quit handle.
  std::shared_ptr<CountingQuitHandle> add(std::int64_t pid, const QString &name, bool regular) {
    auto handle = std::make_shared<CountingQuitHandle>();
    apps[pid] = RunningApplication{pid, name, regular, handle};
    return handle;
  }

  QStringList regularApplicationNames() const override {
    QStringList names;
    for (const auto &[pid, app] : apps)
      names << app.name;
    return names;
  }
  std::optional<RunningApplication> application(std::int64_t pid) const override {
    // Counted before the search, so misses count too.
    ++lookups;
    const auto found = apps.find(pid);
    if (found == apps.end())
      return std::nullopt;
    return found->second;
  }
  std::vector<RunningApplication> applicationsNamed(const QStringList &names) const override {
    std::vector<RunningApplication> found;
    // Results follow the order of `names`, then process id; a name given twice yields its
    // applications twice.
    for (const QString &name : names)
      for (const auto &[pid, app] : apps)
        if (app.regular && app.name == name)
          found.push_back(app);
    return found;
  }

  std::map<std::int64_t, RunningApplication> apps;
  mutable int lookups = 0;
};

} // namespace vantorell::testing
