/*
 * Turns an ICU skeleton into a locale's own date pattern and formats instants with it. The
 * constructor does the costly work in order: locale id, pattern, then a formatter for the time
 * zone. If a step fails, the formatter pointer stays null, and format() falls back to Qt's short
 * date for the same locale.
 */
#include "model/text/LocaleDates.h"

#include <QTimeZone>

#include <unicode/udat.h>
#include <unicode/udatpg.h>

#include <vector>

namespace vantorell {

namespace {

// The ICU locale id of `locale`, always with the Gregorian calendar.
QByteArray icuLocaleForDates(const QLocale &locale) {
  QByteArray id = locale.name().toUtf8();
  if (id == "C")
    id = "en_US_POSIX";
  // The keyword overrides a locale's default calendar: without it, "th_TH" would give Buddhist
  // years.
  return id + "@calendar=gregorian";
}

} // namespace

struct LocaleDates::Formatter {
  QLocale locale;
  UDateFormat *format = nullptr;
  ~Formatter() {
    if (format)
      udat_close(format);
  }
};

LocaleDates::LocaleDates(const QString &skeleton, const QLocale &locale, const QByteArray &zoneId)
    : m_formatter(std::make_unique<Formatter>()) {
  m_formatter->locale = locale;
  const QByteArray localeId = icuLocaleForDates(locale);
  UErrorCode status = U_ZERO_ERROR;
  UDateTimePatternGenerator *generator = udatpg_open(localeId.constData(), &status);
  if (U_FAILURE(status) || !generator)
    return;
  std::vector<UChar> pattern(128);
  const auto *skeletonText = reinterpret_cast<const UChar *>(skeleton.utf16());
  int32_t length = udatpg_getBestPattern(generator, skeletonText, static_cast<int32_t>(skeleton.size()), pattern.data(),
                                         static_cast<int32_t>(pattern.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // ICU functions return at once when handed a failed status, so it must be cleared before the
    // second try. The first call has already returned the full length needed, and the extra unit
    // holds the terminator.
    status = U_ZERO_ERROR;
    pattern.resize(static_cast<size_t>(length) + 1);
    length = udatpg_getBestPattern(generator, skeletonText, static_cast<int32_t>(skeleton.size()), pattern.data(),
                                   static_cast<int32_t>(pattern.size()), &status);
  }
  udatpg_close(generator);
  if (U_FAILURE(status))
    return;
  const QString zone = QString::fromUtf8(zoneId.isEmpty() ? QTimeZone::systemTimeZoneId() : zoneId);
  status = U_ZERO_ERROR;
  m_formatter->format =
      udat_open(UDAT_PATTERN, UDAT_PATTERN, localeId.constData(),
                zone.isEmpty() ? nullptr : reinterpret_cast<const UChar *>(zone.utf16()),
                zone.isEmpty() ? 0 : static_cast<int32_t>(zone.size()), pattern.data(), length, &status);
  if (U_FAILURE(status) && m_formatter->format) {
    udat_close(m_formatter->format);
    m_formatter->format = nullptr;
  }
}

// Defined here because unique_ptr needs the complete Formatter to delete it.
LocaleDates::~LocaleDates() = default;

QString LocaleDates::format(std::int64_t secondsSince1970) const {
  if (!m_formatter->format)
    return m_formatter->locale.toString(QDateTime::fromSecsSinceEpoch(secondsSince1970).date(), QLocale::ShortFormat);
  // UDate counts milliseconds, so 2 seconds become 2000.0.
  const UDate when = static_cast<UDate>(secondsSince1970) * 1000.0;
  UChar buffer[256];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = udat_format(m_formatter->format, when, buffer, 256, nullptr, &status);
  // A result too long for the buffer is a failure and gives an empty text. One of exactly 256
  // units has no terminator but still passes, as the length is handed to QString.
  if (U_FAILURE(status) || length > 256)
    return {};
  return QString(reinterpret_cast<const QChar *>(buffer), length);
}

// Only the instant counts; the zone `when` carries doesn't affect the result.
QString LocaleDates::format(const QDateTime &when) const { return format(when.toSecsSinceEpoch()); }

QString LocaleDates::text(const QString &skeleton, const QDateTime &when) { return LocaleDates(skeleton).format(when); }

} // namespace vantorell
