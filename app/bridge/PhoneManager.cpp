/*
 * Starts the core's manager, real or mock, and owns its handle. The ways to create one end in
 * adopt(), which turns a status and a raw pointer into a shared PhoneManager. An opened
 * PhoneDevice holds the manager in turn, and watch() keeps the box of the current handler in
 * `watchContext_`.
 */
#include "bridge/PhoneManager.h"

#include "qx.h"

#include "bridge/Bridge.h"
#include "bridge/CallbackBox.h"
#include "bridge/CoreCall.h"
#include "bridge/DecodingCall.h"
#include "bridge/PhoneDevice.h"

namespace vantorell {

namespace {

std::shared_ptr<PhoneManager> adopt(std::int32_t status, QXManager *raw, CoreCall &call, bool isMock) {
  // Checked first, so that the core's own error is the one thrown; the test below is for a success
  // that came without a handle.
  call.check(status);
  if (!raw)
    throw Bridge::invalidArgument(QStringLiteral("Vantorell couldn't start"));
  return std::make_shared<PhoneManager>(raw, isMock);
}

} // namespace

std::shared_ptr<PhoneManager> PhoneManager::create() {
  CoreCall call;
  QXManager *raw = nullptr;
  const std::int32_t status = qx_manager_new(&raw, call.error());
  return adopt(status, raw, call, false);
}

std::shared_ptr<PhoneManager> PhoneManager::createMock(const std::optional<QString> &fixture) {
  return createMockFromUtf8(fixture ? std::optional<QByteArray>(fixture->toUtf8()) : std::nullopt);
}

std::shared_ptr<PhoneManager> PhoneManager::createMockFromUtf8(const std::optional<QByteArray> &fixture) {
  CoreCall call;
  QXManager *raw = nullptr;
  // No fixture is passed as a null pointer, which differs from an empty one.
  const std::int32_t status = qx_manager_new_mock(fixture ? fixture->constData() : nullptr, &raw, call.error());
  return adopt(status, raw, call, true);
}

PhoneManager::PhoneManager(QXManager *raw, bool isMock) : raw_(raw), isMock_(isMock) {}

PhoneManager::~PhoneManager() {
  // The watch ends while the handle still lives, and the box goes last, when the core no longer
  // has its pointer.
  qx_manager_watch(raw_, nullptr, nullptr, nullptr);
  qx_manager_free(raw_);
  CallbackBox::releaseLater(watchContext_);
}

std::vector<DeviceSummary> PhoneManager::devices() {
  CoreCall call;
  call.check(qx_manager_devices(raw_, call.result(), call.error()));
  return call.decode<std::vector<DeviceSummary>>();
}

std::shared_ptr<PhoneDevice> PhoneManager::open(const QString &id) {
  CoreCall call;
  QXDevice *device = nullptr;
  const QByteArray text = id.toUtf8();
  const std::int32_t status = qx_manager_open(raw_, text.constData(), &device, call.error());
  call.check(status);
  if (!device)
    throw Bridge::invalidArgument(QStringLiteral("The phone didn't open"));
  // shared_from_this() needs a manager that a shared_ptr already holds, as adopt() makes it.
  return std::make_shared<PhoneDevice>(device, shared_from_this());
}

void PhoneManager::watch(Handler handler) {
  void *context = CallbackBox::registerCall(decodingCall<ManagerEvent>(std::move(handler), "A device-list event"));
  CoreCall call;
  try {
    call.check(qx_manager_watch(raw_, &CallbackBox::trampoline, context, call.error()));
  } catch (...) {
    CallbackBox::releaseNow(context);
    throw;
  }
  // The old box goes only once the core has taken the new one; when that fails, `watchContext_`
  // still names the old box.
  CallbackBox::releaseLater(std::exchange(watchContext_, context));
}

void PhoneManager::mockCommand(const QString &command) {
  CoreCall call;
  const QByteArray text = command.toUtf8();
  call.check(qx_manager_mock_command(raw_, text.constData(), call.error()));
}

} // namespace vantorell
