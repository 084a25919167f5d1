#pragma once
// What the browser model's tests share: a way into its blocking calls (seen,
// held or failed), and a phone center over the simulated phone with one
// window's model wired to it as a window wires it.

#include "model/phone/PhoneCenterSupport.h"

#include "bridge/PhoneError.h"
#include "model/AppPaths.h"
#include "model/Prefs.h"
#include "model/browser/BrowserModel.h"
#include "model/browser/ColumnListings.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryList.h"
#include "model/browser/FolderListing.h"
#include "model/browser/NewPhotoMarks.h"
#include "model/browser/PhoneSearch.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/ImportRecord.h"

#include "support/Listed.h"

#include <QSignalSpy>

#include <ctime>
#include <deque>
#include <vector>

namespace vantorell::testing {

// Sees every blocking call of a model before it is made: records its name,
// holds the calls named by hold() on their pool thread until release(), and
// makes the calls named by fail() throw the given error instead (checked
// after the hold).
class BrowserCalls {
public:
  std::function<void(std::string_view)> probe() {
    return [state = m_state](std::string_view call) {
      std::unique_lock lock(state->mutex);
      state->seen.emplace_back(call);
      if (state->holding == call) {
        ++state->waiting;
        state->changed.wait(lock, [&] { return state->holding != call; });
        --state->waiting;
      }
      if (const auto failure = state->failures.find(std::string(call)); failure != state->failures.end())
        throw failure->second;
    };
  }
  void hold(const std::string &call) {
    std::lock_guard lock(m_state->mutex);
    m_state->holding = call;
  }
  void release() {
    {
      std::lock_guard lock(m_state->mutex);
      m_state->holding.clear();
    }
    m_state->changed.notify_all();
  }
  void fail(const std::string &call, const PhoneError &error) {
    std::lock_guard lock(m_state->mutex);
    m_state->failures[call] = error;
  }
  void clearFailures() {
    std::lock_guard lock(m_state->mutex);
    m_state->failures.clear();
  }
  int waiting() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->waiting;
  }
  // The calls made so far, in order.
  std::vector<std::string> seen() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->seen;
  }
  int count(const std::string &call) const {
    std::lock_guard lock(m_state->mutex);
    return static_cast<int>(std::count(m_state->seen.begin(), m_state->seen.end(), call));
  }
  void forget() {
    std::lock_guard lock(m_state->mutex);
    m_state->seen.clear();
  }

private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string holding;
    int waiting = 0;
    std::vector<std::string> seen;
    std::map<std::string, PhoneError> failures;
  };
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

struct BrowserModelAccess {
  static void setProbe(BrowserModel &model, std::function<void(std::string_view)> probe) {
    model.rows().setProbe(probe);
    model.m_ioProbe = std::move(probe);
  }
  // States that only loads and searches make, set directly for the texts.
  // They are the location's listing, as its load makes them.
  static void setEntries(BrowserModel &model, const std::vector<Entry> &entries) {
    if (model.m_location)
      model.listing().takePage(*model.m_location, std::make_shared<std::vector<Entry>>(entries), nullptr);
    else
      model.rows().takeItems(std::make_shared<std::vector<Entry>>(entries));
    model.rows().arrangeNow(); // the rows follow, as they would on the next turn
  }
  // A listing that begins with the one the model holds, as a load's next page
  // makes it.
  static void extendEntries(BrowserModel &model, const std::vector<Entry> &entries) {
    auto items = std::make_shared<std::vector<Entry>>(entries);
    if (model.m_location)
      model.listing().takePage(*model.m_location, std::move(items), model.rows().items());
    else
      model.rows().takeItems(std::move(items), model.rows().items());
    model.rows().arrangeNow();
  }
  static void setShowReading(BrowserModel &model, bool show) { model.listing().setShowReading(show); }
  static void setSearchingWhole(BrowserModel &model, bool searching) { model.search().setSearchingWhole(searching); }
  static void setWholeResults(BrowserModel &model, const std::vector<Entry> &results) {
    model.search().setWholeResults(results);
  }
  static void setNewKeys(BrowserModel &model, const QSet<QString> &keys) { model.newPhotos().setNewKeys(keys); }
  // Listings of `entries` entries or more are arranged on the worker.
  static void arrangeOnWorkerFrom(BrowserModel &model, size_t entries) { model.rows().setArrangeOnWorkerFrom(entries); }
};

// One window's model over the simulated phone, in UTC, with its reactions
// connected the way the window connects them.
class BrowserModelTest : public PhoneCenterTest {
protected:
  BrowserModelTest() : m_zone("TZ", QByteArray("UTC")) { tzset(); }
  ~BrowserModelTest() override { tzset(); }

  void TearDown() override {
    calls.release();
    model.reset();
    PhoneCenterTest::TearDown();
  }

  // Starts the phone and a window on it; the window lands on the first
  // storage's root once the phone is ready.
  void openWindow(const QByteArray &fixture = kFixture) {
    startReady(fixture);
    model = std::make_unique<BrowserModel>(*center);
    BrowserModelAccess::setProbe(*model, calls.probe());
    // The model follows the phone center and its query itself.
    model->listing().phoneChanged();
    settle();
  }

  // Turns the event loop a few times without waiting for the pool, for while
  // a call is held (settle() would wait for it).
  static void spin() { vantorell::testing::settle(); }

  // The entry named `name` that the window lists.
  Entry listed(const QString &name) const { return vantorell::testing::listed(*model, name); }

  std::uint32_t firstStorage() const { return center->phone()->storages.front().id; }
  Location folder(const QString &path) const { return Location::folder(firstStorage(), path); }

  // Whether the phone holds something at `path` of the first storage.
  bool onPhone(const QString &path) const {
    try {
      center->phone()->device->stat(firstStorage(), path);
      return true;
    } catch (const PhoneError &) {
      return false;
    }
  }

  static QStringList namesOf(const std::vector<Entry> &entries) {
    QStringList names;
    for (const Entry &entry : entries)
      names << entry.name;
    return names;
  }

  // Whether every one of `names` is listed in `entries` (a bare phone also
  // has its standard folders at the root).
  static bool listsAll(const std::vector<Entry> &entries, const QStringList &names) {
    const QStringList listed = namesOf(entries);
    return std::all_of(names.begin(), names.end(), [&](const QString &name) { return listed.contains(name); });
  }

  // A fixture with the given files (path and size 1 each) on a bare phone.
  static QByteArray fixtureWith(const QStringList &paths, bool sdCard = false) {
    QByteArray json = R"({"bare":true,"model":"Test Phone","manufacturer":"Maker",)";
    if (sdCard)
      json += R"("sd_card":true,)";
    json += R"("files":[)";
    for (qsizetype i = 0; i < paths.size(); ++i) {
      QString path = paths[i];
      QByteArray storage;
      if (path.startsWith(QStringLiteral("sd:"))) {
        path = path.mid(3);
        storage = R"(,"storage":"sd")";
      }
      json += (i ? "," : "") + QByteArray(R"({"path":")") + path.toUtf8() + R"(","size":1)" + storage + "}";
    }
    return json + "]}";
  }

  BrowserCalls calls;
  std::unique_ptr<BrowserModel> model;

private:
  ScopedEnv m_zone;
};

} // namespace vantorell::testing
