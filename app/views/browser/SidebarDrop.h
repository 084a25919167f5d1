#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

class QMimeData;

namespace vantorell {

class BrowserModel;

// The drop target of a storage or folder line of the sidebar, installed on the
// line as an event filter: files from the file manager dragged over it show
// "Copy to " and the line's name, and dropped there are copied into that
// folder of that storage, whatever the window shows and whatever keys are
// held. Only drags that carry local file URLs count; the window's own phone
// items are not taken.
class SidebarDrop : public QObject {
  Q_OBJECT

public:
  // Installs itself on `line` (which then accepts drops) and lives as its
  // child.
  SidebarDrop(BrowserModel *model, std::uint32_t storage, const QString &folder, const QString &name, QWidget *line);

  // Whether `data` is files of this computer (and not phone items of this
  // application).
  static bool takes(const QMimeData *data);

  std::uint32_t storage() const { return m_storage; }
  const QString &folder() const { return m_folder; }
  const QString &name() const { return m_name; }
  void setName(const QString &name) { m_name = name; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  BrowserModel *m_model;
  std::uint32_t m_storage;
  QString m_folder;
  QString m_name;
};

} // namespace vantorell
