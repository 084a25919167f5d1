#pragma once
// What to do when no one can say which program holds the phone, or the
// program's name is blank: this desktop's programs, never a blank name.

#include <QString>

namespace vantorell {

QString unknownOwnerText();

} // namespace vantorell
