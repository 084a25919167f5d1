#pragma once
// Previews of phone files on this computer: the transfer center copies the
// file to the temporary folder and hands the copy to show(). The preview
// always stands for exactly one file, the last one handed over: an image or
// a text file in the preview window (PreviewPresenter), anything else opened
// with the default application. Main thread.

#include <QObject>
#include <QUrl>

class QWidget;

namespace vantorell {

class FilePreview final : public QObject {
  Q_OBJECT
public:
  // The most a text preview reads of a file.
  static constexpr qint64 kTextLimit = 1024 * 1024;

  static FilePreview &shared();

  // The local file last handed over; empty before the first.
  QUrl url() const { return m_url; }
  // 1 when a file was handed over, else 0.
  int itemCount() const { return m_url.isEmpty() ? 0 : 1; }
  // The file to preview, whatever the index; empty when there is none.
  QUrl previewItem(int index) const;

  // Makes `url` the file to preview and shows it: an image or a text file in
  // the preview window (made if needed, and raised), anything else with the
  // default application (and the window, showing an earlier file, closes;
  // a notice says when no application opens it).
  void show(const QUrl &url);

  // The preview window, while there is one.
  QWidget *window() const;

Q_SIGNALS:
  void urlChanged();

private:
  using QObject::QObject;

  QUrl m_url;
};

} // namespace vantorell
