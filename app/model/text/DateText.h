#pragma once
// The one way the application writes a moment for people: the abbreviated
// date and the short time of the user's locale ("Dec 15, 2026, 2:17 PM" in
// US English, "15 Dec 2026, 14:17" in British English), the date alone or
// the time alone (hours and minutes, never seconds). Every window, notice
// and job line uses these, so one session shows one style. In the system's
// time zone unless one is given. The formatters are made once per locale,
// zone and form, for each thread that asks.

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>

namespace vantorell::DateText {

QString dateAndTime(const QDateTime &when, const QTimeZone &zone = QTimeZone::systemTimeZone());
QString dateAndTime(std::int64_t secondsSince1970);
QString date(const QDateTime &when, const QTimeZone &zone = QTimeZone::systemTimeZone());
QString date(std::int64_t secondsSince1970);
QString time(const QDateTime &when, const QTimeZone &zone = QTimeZone::systemTimeZone());
QString time(std::int64_t secondsSince1970);

// The same forms for a moment inside one of the application's sentences,
// which are English ("Finished 2:17 PM", "Last checked Dec 15, 2026,
// 2:17 PM"): written in sentenceLocale(), like the counts and sizes of those
// sentences, so a locale whose numbers have other digits (Arabic-Indic,
// Persian) writes them with 0 to 9 there. A moment shown on its own (a date
// column, a date label) keeps the user's locale.
namespace InSentence {

QString dateAndTime(const QDateTime &when, const QTimeZone &zone = QTimeZone::systemTimeZone());
QString date(const QDateTime &when, const QTimeZone &zone = QTimeZone::systemTimeZone());
QString time(const QDateTime &when, const QTimeZone &zone = QTimeZone::systemTimeZone());
// The day and the abbreviated month ("Dec 3" in US English, "3 Dec" in
// British English).
QString dayAndMonth(const QDateTime &when, const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace InSentence

} // namespace vantorell::DateText
