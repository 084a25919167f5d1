/*
 * Gives the command sets their common tools: output that a sink can take over, escaping, strict
 * number reading and pauses. An argument is split by words, each piece is read by number, and
 * seconds or sizeOf holds the result in range. pollUntil waits through pause, so the main thread
 * stays free between checks.
 */
#include "automation/AutomationContext.h"

#include "model/UnicodeText.h"
#include "task/Clock.h"

#include <QByteArray>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace vantorell::automation {

namespace {

std::function<void(const QString &)> &printSink() {
  static std::function<void(const QString &)> sink;
  return sink;
}

constexpr double kLongestPause = 86400;

} // namespace

void print(const QString &text) {
  if (printSink()) {
    printSink()(text);
    return;
  }
  const QByteArray line = QByteArrayLiteral("automation: ") + text.toUtf8() + '\n';
  std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
  std::fflush(stdout);
}

void setPrintSink(std::function<void(const QString &)> sink) { printSink() = std::move(sink); }

QString stringList(const QStringList &items) {
  QString out = QStringLiteral("[");
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (i > 0)
      out += QStringLiteral(", ");
    out += QLatin1Char('"');
    for (const QChar c : items.at(i)) {
      switch (c.unicode()) {
      case '"': out += QStringLiteral("\\\""); break;
      case '\\': out += QStringLiteral("\\\\"); break;
      case '\n': out += QStringLiteral("\\n"); break;
      case '\r': out += QStringLiteral("\\r"); break;
      case '\t': out += QStringLiteral("\\t"); break;
      default:
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
          out += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
        else
          out += c;
      }
    }
    out += QLatin1Char('"');
  }
  return out + QLatin1Char(']');
}

QStringList words(const QString &text) { return text.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

std::optional<double> number(const QString &word) {
  if (word.isEmpty())
    return std::nullopt;
  const QByteArray bytes = word.toUtf8();
  // strtod skips leading white space; a word with any does not count whole.
  if (bytes.front() == ' ' || bytes.front() == '\t' || bytes.front() == '\n' || bytes.front() == '\r' ||
      bytes.front() == '\v' || bytes.front() == '\f')
    return std::nullopt;
  // Made once and kept for the life of the process, so that the decimal point is "." whatever
  // locale the program runs in.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  char *end = nullptr;
  const double value = strtod_l(bytes.constData(), &end, cLocale);
  // For "12px" the reading stops at "p", short of the end, so the word is no number.
  if (end != bytes.constData() + bytes.size())
    return std::nullopt;
  return value;
}

std::vector<double> numbers(const QString &text) {
  std::vector<double> found;
  for (const QString &word : words(text))
    if (const std::optional<double> value = number(word))
      found.push_back(*value);
  return found;
}

double seconds(std::optional<double> value, double fallback) {
  if (!value || std::isnan(*value))
    return fallback;
  // Infinities end at the bounds: "inf" gives 86400 and "-inf" gives 0.
  return std::clamp(*value, 0.0, kLongestPause);
}

int sizeOf(double value) {
  if (std::isnan(value))
    return 1;
  // Clamped before the cast, since a double too large for an int has no defined conversion; 0.4
  // gives 1 and 800.9 gives 800.
  return int(std::clamp(value, 1.0, 16384.0));
}

bool same(const QString &a, const QString &b) { return sameText(a, b); }

Task<void> pause(double seconds) {
  // Written as a negation so that nan returns here too.
  if (!(seconds > 0))
    co_return;
  const auto duration = std::chrono::milliseconds(std::llround(std::min(seconds, kLongestPause) * 1000));
  // A sleep cut short ends the pause as a full one would.
  co_await Clock::shared().sleepFor(duration);
}

Task<void> pollUntil(int checks, double interval, std::function<bool()> met) {
  // The condition is asked before each pause, so one already met costs no time; after the last
  // pause it is not asked again.
  for (int check = 0; check < checks && !met(); ++check)
    co_await pause(interval);
}

} // namespace vantorell::automation
