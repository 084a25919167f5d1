#pragma once
// The facts of one phone item, as the browser window's info popover shows
// them: its picture (the cached thumbnail, else its kind's glyph) and name,
// then kind, size, dates, dimensions, folder and storage. Read from the
// entry it was made with; it follows the open phone (for the storage's name)
// and the thumbnail cache (for its picture), and asks for nothing itself.

#include "bridge/Entry.h"

#include "views/design/InfoRow.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace vantorell {

class LocaleDates;
class PhoneCenter;
class Thumbnails;

class EntryInfoView : public QWidget {
  Q_OBJECT

public:
  static constexpr int kWidth = 340;
  static constexpr int kPicture = 64;

  // Over the application's phone center and thumbnail cache.
  explicit EntryInfoView(const Entry &entry, QWidget *parent = nullptr);
  EntryInfoView(const Entry &entry, PhoneCenter &center, Thumbnails &thumbnails, QWidget *parent = nullptr);
  ~EntryInfoView() override;

  // Makes every browser window's info popover show this view.
  static void install();

  const Entry &entry() const { return m_entry; }

  // "Folder", else the kind with each word capitalised ("Image").
  static QString kindText(const Entry &entry);
  // "1.2 MB (1,234,567 bytes)".
  static QString sizeText(std::int64_t size);
  // The path's folder: "/DCIM/Camera" for "/DCIM/Camera/IMG_1.jpg", "/" for
  // an item at the top or a path without "/".
  static QString whereText(const QString &path);
  // "4000 × 3000" when both are known.
  static std::optional<QString> dimensionsText(const Entry &entry);

  // The rows' labels, in order.
  QStringList labels() const;
  // The text a row shows ("—" for an empty value); none without that row.
  std::optional<QString> value(const QString &label) const;
  QLabel *nameLabel() const { return m_name; }
  // The picture shows the cached thumbnail rather than the glyph.
  bool showsThumbnail() const;
  // The glyph shown without a thumbnail, and its colour now.
  QString symbol() const;
  QColor symbolColor() const;

private:
  class Picture;

  InfoRow addRow(const QString &label, const QString &value);
  // The date taken's row shows once the file is read and says one.
  void showTaken();
  // Each row's value is read with its label.
  void nameRows();
  void phoneChanged();
  void thumbnailChanged(quint64 id);
  QString storageText() const;

  Entry m_entry;
  PhoneCenter &m_center;
  Thumbnails &m_thumbnails;
  std::unique_ptr<LocaleDates> m_dates;
  Picture *m_picture;
  QLabel *m_name;
  QWidget *m_grid;
  std::vector<std::pair<QString, QLabel *>> m_rows;
  QLabel *m_storage = nullptr;
  QLabel *m_taken = nullptr;      // the date taken's value, photos and videos only
  QLabel *m_takenLabel = nullptr; // and its label
};

} // namespace vantorell
