#pragma once
// A secret that the application hands over to the update helper on its
// standard input, and the hand-off's JSON form: a compact array of objects
// with "service", "account", "label" (strings) and "data" (standard base64).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

namespace vantorell::UpdateInstaller {

struct HandoffItem {
  QString service;
  QString account;
  QString label;
  QByteArray data; // the secret itself

  friend bool operator==(const HandoffItem &, const HandoffItem &) = default;
};

// The most that the helper reads of a hand-off.
inline constexpr qsizetype kLargestHandoff = 1024 * 1024;

// The hand-off's JSON text; an empty list is "[]". The caller wipes it with
// wipe() once written.
QByteArray encodeHandoff(const std::vector<HandoffItem> &items);
// The items of a hand-off; an empty list for anything that is not an array
// of objects each with all four members of the right types, and for text
// over kLargestHandoff bytes. Leaves no copy of the secrets behind but in
// the items answered.
std::vector<HandoffItem> decodeHandoff(QByteArrayView json);

// Overwrites the bytes with zeros (unless they are shared with another
// array, which is then left to its owner), and empties them.
void wipe(QByteArray &bytes);
void wipe(std::vector<HandoffItem> &items);

} // namespace vantorell::UpdateInstaller
