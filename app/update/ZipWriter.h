#pragma once
// Writes zip archives: release archives for the tests and the self-test, and
// entry by entry for archives made by hand.

#include <QByteArrayView>
#include <QString>

#include <memory>

struct archive;

namespace vantorell {

class ZipWriter {
public:
  enum class Compression { deflate, store };

  // Creates (or replaces) the zip file at `path`. Throws UpdatePlatformError.
  explicit ZipWriter(const QString &path, Compression compression = Compression::deflate);
  ~ZipWriter();
  ZipWriter(const ZipWriter &) = delete;
  ZipWriter &operator=(const ZipWriter &) = delete;

  // Entries under the names given, which are written as they are.
  void addFolder(const QString &name, unsigned mode = 0755);
  void addFile(const QString &name, QByteArrayView bytes, unsigned mode = 0644);
  // A file of `size` bytes whose data `next` hands over chunk by chunk: each
  // call gives the next chunk (never empty while bytes remain).
  template <class Next> void addFile(const QString &name, qint64 size, Next &&next, unsigned mode = 0644) {
    beginFile(name, size, mode);
    for (qint64 left = size; left > 0;) {
      const QByteArrayView chunk = next();
      const QByteArrayView slice = chunk.first(std::min<qint64>(chunk.size(), left));
      writeData(slice);
      left -= slice.size();
    }
  }
  void addLink(const QString &name, const QString &target);
  // Finishes the archive. Throws UpdatePlatformError.
  void close();

  // The folder at `source` with everything in it (files, folders, links).
  // With `keepParent` the folder itself is the archive's top entry, as
  // "ditto -c -k --keepParent" makes it; without, its contents are.
  static void writeFolder(const QString &source, const QString &zipPath, bool keepParent,
                          Compression compression = Compression::deflate);

private:
  void beginFile(const QString &name, qint64 size, unsigned mode);
  void writeData(QByteArrayView bytes);
  void fail();

  struct Deleter {
    void operator()(struct archive *a) const;
  };
  std::unique_ptr<struct archive, Deleter> m_archive;
  QString m_path;
};

} // namespace vantorell
