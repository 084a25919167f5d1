#pragma once

#include "model/phone/PhoneRecords.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace vantorell {

class PhoneSettingsRow;
class SettingsCard;
class SpokenNotice;

// The Phones settings pane: the remembered phones, newest first, with
// renaming, forgetting and their backup folders. The list is read when the
// pane is made and again after each Save and Forget; the rows are made again
// whenever the stored backup records change.
class PhonesSettings : public QWidget {
  Q_OBJECT

public:
  static constexpr int kHeight = 300;

  explicit PhonesSettings(QWidget *parent = nullptr);

  const QList<PhoneRecords::Record> &records() const { return m_records; }
  const std::optional<QString> &renaming() const { return m_renaming; }
  // The rows shown, in list order.
  QList<PhoneSettingsRow *> rows() const;
  // "Phones you connect show up here.", shown only without phones.
  QLabel *emptyText() const { return m_empty; }

  // Stores the edited name of the phone with `serial`: text of only spaces
  // and tabs clears its local name, any other is kept as typed. Leaves
  // rename mode and reads the list again.
  void save(const QString &serial);
  // Forgets the phone with `serial` with its import history and backup
  // record, then reads the list again.
  void forget(const QString &serial);
  // Puts the row of `serial` in rename mode, its field holding the shown name.
  void startRename(const QString &serial);

private:
  void rebuild();
  // Forget's button: asks before the phone and its import history go, and
  // says what went.
  QCoro::Task<void> askToForget(QString serial);

  QList<PhoneRecords::Record> m_records;
  std::optional<QString> m_renaming;
  QString m_newName;
  SettingsCard *m_card;
  QLabel *m_empty;
  QList<PhoneSettingsRow *> m_rows;
  SpokenNotice *m_news;
};

} // namespace vantorell
