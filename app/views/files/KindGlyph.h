#pragma once

#include <QString>

namespace vantorell {

struct Entry;

// The glyph that stands for an entry where no thumbnail shows: tiles, list
// and column rows, the column preview, drag images and item info.
class KindGlyph {
public:
  KindGlyph() = delete;

  // "folder.fill" for a folder, else by the entry's kind: "photo" for
  // "image", "film" for "video", "music.note" for "audio", "doc" otherwise.
  static QString symbol(const Entry &entry);
};

} // namespace vantorell
