/*
 * Gives a fixed message for a phone held by a program that can't be named.
 */
#include "model/text/OwnerText.h"

namespace vantorell {

QString unknownOwnerText() {
  return QStringLiteral("Another program has the phone open. Quit programs that use phones (the file manager's phone "
                        "folder, Shotwell, digiKam, gMTP), or unplug and plug the phone in again.");
}

} // namespace vantorell
