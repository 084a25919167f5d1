/*
 * Runs a list of check sections in order and keeps one tally of passed and failed checks for the
 * whole run. Each outcome goes through record(), which counts it and prints a line only for a
 * failure; an exception that leaves a section body is turned into one failure by section(), so the
 * next section still runs. The run folder is made before the first section, since bodies read its
 * path through folder(), and removed after the summary. The result is true only while the failure
 * count is still zero.
 */
#include "selftest/SelfTest.h"

#include "bridge/Bridge.h"
#include "bridge/PhoneError.h"
#include "selftest/SelfTestSections.h"
#include "update/UpdateError.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace vantorell {

SelfTest::SelfTest(Printer print) : m_print(std::move(print)) {}

void SelfTest::print(const QString &line) const {
  if (m_print) {
    m_print(line);
    return;
  }
  const QByteArray bytes = line.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
  std::fflush(stdout);
}

void SelfTest::record(const QString &name, bool ok, const QString &errorText) {
  if (ok) {
    ++m_passed;
    return;
  }
  ++m_failed;
  // A null text means the condition simply came out false; a text that is empty but not null still
  // gets its parentheses.
  print(errorText.isNull() ? QStringLiteral("FAILED: ") + name
                           : QStringLiteral("FAILED: %1 (%2)").arg(name, errorText));
}

QString SelfTest::errorText(const std::exception_ptr &error) {
  try {
    // The first matching handler wins, so the application's own error types stand ahead of
    // std::exception.
    std::rethrow_exception(error);
  } catch (const PhoneError &e) {
    return e.message;
  } catch (const UpdateError &e) {
    return e.message();
  } catch (const UpdatePlatformError &e) {
    return e.description();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return QStringLiteral("unknown error");
}

void SelfTest::sectionFailed(const QString &label, const std::exception_ptr &error) {
  ++m_failed;
  print(QStringLiteral("FAILED: %1: %2").arg(label, errorText(error)));
}

void SelfTest::section(const QString &label, const std::function<void()> &body) {
  try {
    body();
  } catch (...) {
    sectionFailed(label, std::current_exception());
  }
}

std::vector<SelfTest::Section> SelfTest::standardSections() {
  using namespace SelfTestSections;
  return {
      {QStringLiteral("bridge"), [](SelfTest &t) { bridge(t, t.folder()); }},
      {QStringLiteral("rules"), [](SelfTest &t) { rules(t); }},
      {QStringLiteral("touch"), [](SelfTest &t) { touch(t); }},
      {QStringLiteral("manifest"), [](SelfTest &t) { manifestRules(t); }},
      {QStringLiteral("verification"), [](SelfTest &t) { verification(t); }},
      {QStringLiteral("install"), [](SelfTest &t) { install(t); }},
      {QStringLiteral("backup rules"), [](SelfTest &t) { backupRules(t); }},
      {QStringLiteral("backup words"), [](SelfTest &t) { backupWords(t); }},
      {QStringLiteral("backup bridge"), [](SelfTest &t) { backupThroughTheCore(t, t.folder()); }},
      {QStringLiteral("keep awake"), [](SelfTest &t) { backupAwake(t); }},
  };
}

bool SelfTest::run() { return run(standardSections()); }

bool SelfTest::run(const std::vector<Section> &sections) {
  m_folder = SelfTestFolder::make(QStringLiteral("vantorell-selftest-%1").arg(QCoreApplication::applicationPid()));

  check(QStringLiteral("ABI version is 1"), [] { return Bridge::abiVersion() == 1; });
  check(QStringLiteral("version string"), [] {
    const char *text = Bridge::coreVersion();
    return text && std::strlen(text) > 0;
  });

  // Guards against counting the two checks twice: they follow the first section, and the call
  // after the loop covers only an empty list of sections.
  bool constantsCounted = false;
  const auto countConstants = [&] {
    if (constantsCounted)
      return;
    constantsCounted = true;
    // Two checks that always hold, after the bridge.
    check(QStringLiteral("the self-test runs"), true);
    check(QStringLiteral("the self-test counts"), true);
  };
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const Section &one = sections[i];
    section(one.label, [&] { one.body(*this); });
    if (i == 0)
      countConstants();
  }
  countConstants();

  print(QStringLiteral("Self-test: %1 passed, %2 failed").arg(m_passed).arg(m_failed));
  // Settled before the folder is removed, so the removal has no part in the result.
  const bool ok = m_failed == 0;
  m_folder.remove();
  return ok;
}

} // namespace vantorell
