// The texts that describe the window.

#include "model/browser/BrowserModel.h"
#include "model/UnicodeText.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/NewPhotoMarks.h"
#include "model/browser/PhoneSearch.h"

#include "model/phone/ConnectedPhone.h"
#include "model/phone/ImportRecord.h"
#include "model/phone/PhoneCenter.h"
#include "model/text/DateText.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"
#include "task/Observable.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QDate>
#include <QHash>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <array>
#include <map>
#include <numeric>

namespace vantorell {

namespace {

const QString kBrowserMiddleDot = QStringLiteral(" \u00B7 ");
const QString kBrowserPathSeparator = QStringLiteral(" \u203A ");

} // namespace

// A shortcut gives its own title, a storage's root the storage's name, and a folder the last part
// of its path: /DCIM/Camera is titled Camera.
QString BrowserModel::locationTitle() const {
  if (!m_location)
    return QString();
  if (const std::optional<Shortcut> shortcut = m_location->shortcutCase())
    return title(*shortcut);
  if (m_location->isRoot())
    return ShownText::name(storageName(m_location->storage()));
  const QStringList parts = m_location->path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // last() needs a list that isn't empty, so a path of slashes alone falls back to the storage's
  // name.
  return ShownText::name(parts.isEmpty() ? storageName(m_location->storage()) : parts.last());
}

QString BrowserModel::subtitle() const {
  if (!m_location)
    return QString();
  if (const std::optional<Shortcut> shortcut = m_location->shortcutCase())
    return title(*shortcut);
  // Each name passes ShownText::name() on its own, before the join, so the separators stay out of
  // it. With plain names, /DCIM/Camera on a storage named Internal reads Internal › DCIM › Camera.
  QStringList parts{ShownText::name(storageName(m_location->storage()))};
  for (const QString &part : m_location->path().split(QLatin1Char('/'), Qt::SkipEmptyParts))
    parts << ShownText::name(part);
  return parts.join(kBrowserPathSeparator);
}

QString BrowserModel::countLine() const {
  // Until the location's own listing arrives, the entries still held are the
  // last location's: nothing is counted for this one yet.
  if (m_location && m_listing->listedLocation() != m_location)
    return QString();
  if (!m_location || !m_location->is(Shortcut::photos))
    return countPhrase(m_rows->countShown(m_entrySelection->ids()).items, QStringLiteral("item"));
  // The replacement corrects the plural, where only the last word has taken the s; a singular
  // phrase has no match and stays as it is.
  QString line = countPhrase(static_cast<qint64>(m_rows->items()->size()), QStringLiteral("photo and video"))
                     .replace(QStringLiteral("photo and videos"), QStringLiteral("photos and videos"));
  if (!m_newPhotos->newKeys().isEmpty()) {
    line += kBrowserMiddleDot + sentenceLocale().toString(static_cast<qint64>(m_newPhotos->newKeys().size())) +
            QStringLiteral(" new");
    if (const std::optional<QDateTime> last = ImportRecord::lastImport())
      line += QStringLiteral(" since ") + DateText::InSentence::dayAndMonth(*last);
  }
  return line;
}

// The first state that applies decides the text and hides those after it: a rename's problem, its
// note, the whole-phone search, reading, a set status, then the counts.
QString BrowserModel::statusLeft() const {
  if (m_edits->renameProblem())
    return *m_edits->renameProblem();
  if (m_edits->renameNote())
    return *m_edits->renameNote();
  // Asked before isWholePhoneSearch(), so a search still running isn't reported as a finished
  // count of results.
  if (m_search->searchingWhole())
    return QStringLiteral("Searching ") + phoneName() + QStringLiteral("\u2026");
  if (m_search->isWholePhoneSearch()) {
    const auto count = static_cast<qint64>(m_rows->results()->size());
    QString text = countPhrase(count, QStringLiteral("result")) + QStringLiteral(" on ") + phoneName();
    // The number is spelled out in the text, so a change of kSearchLimit has to change it too.
    if (count >= PhoneSearch::kSearchLimit)
      text += QStringLiteral(" (the first 500)");
    return text;
  }
  if (m_listing->showReading())
    return QStringLiteral("Reading\u2026");
  if (m_status)
    return *m_status;
  const EntryList::ShownCount shown = m_rows->countShown(m_entrySelection->ids());
  const QString items = countPhrase(shown.items, QStringLiteral("item"));
  if (shown.selected == 0)
    return items;
  const QString selected =
      sentenceLocale().toString(shown.selected) + QStringLiteral(" of ") + items + QStringLiteral(" selected");
  // Folders have no size to add: only folders, and no size is said.
  if (shown.files == 0)
    return selected;
  // The two flags say whether some size is missing and whether at least one is known. Three files
  // with one unknown size give true and true; with all three unknown, true and false.
  return selected + kBrowserMiddleDot +
         sizeSumText(shown.bytes, shown.unknownSizes > 0, shown.unknownSizes < shown.files);
}

} // namespace vantorell
