#pragma once
// The pane after the column view's columns, 240 points wide: for the first
// selected entry, when it is a file, its thumbnail (or kind glyph), its name,
// its size and date modified, and a "Copy to Computer" button that opens the copy
// sheet for it. Empty for no selection or a folder. It asks for the
// thumbnail of each file it comes to show, and only of that file. A
// selection change costs a look-up per selected entry, not a sort.

#include "bridge/Entry.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantorell {

class BrowserModel;
class EntryListModel;
class InfoGrid;
class SymbolView;
class Thumbnails;

class ColumnPreview final : public QWidget {
  Q_OBJECT
public:
  static constexpr int kWidth = 240;

  ColumnPreview(BrowserModel &model, Thumbnails &thumbnails, QWidget *parent = nullptr);

  // The entry shown, if any.
  const std::optional<Entry> &entry() const { return m_entry; }
  // Reads the model's selection again.
  void refresh();

  QLabel *nameLabel() const { return m_name; }
  QPushButton *copyButton() const { return m_copy; }
  InfoGrid *info() const { return m_info; }
  // Whether the thumbnail shows (else the glyph).
  bool showsThumbnail() const { return !m_picture.isNull(); }

private:
  void showEntry(const std::optional<Entry> &entry);
  void thumbnailChanged(quint64 id);
  void showPicture();

  QPointer<BrowserModel> m_model;
  QPointer<Thumbnails> m_thumbnails;
  // The visible entries in order, made when several entries are first
  // selected and kept without sorting again on every selection change.
  EntryListModel *m_visible = nullptr;
  std::optional<Entry> m_entry;
  QImage m_picture;
  QWidget *m_content;
  QVBoxLayout *m_stack;
  QWidget *m_pictureBox = nullptr;
  SymbolView *m_symbol;
  QLabel *m_name;
  InfoGrid *m_info = nullptr;
  QPushButton *m_copy;
};

} // namespace vantorell
