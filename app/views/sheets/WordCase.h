#pragma once

#include <QString>

namespace vantorell {

// `text` with the first letter of every word in upper case and its other
// letters in lower case; words are separated by white space, which stays as
// it is ("new photos and videos" gives "New Photos And Videos").
QString capitalizedWords(const QString &text);

} // namespace vantorell
