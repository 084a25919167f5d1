#pragma once
// The whole content of the update window, drawn from the updater: the
// install report after a relaunch, else the view of the current phase with
// its button row. It holds no update logic: its buttons call the updater.
// Every text taken from data (versions, messages, notes, problems) is shown
// as plain text.

#include <QPointer>
#include <QWidget>

class QDateTime;
class QHBoxLayout;
class QLocale;
class QTimeZone;

namespace vantorell {

class Updater;
struct UpdateManifest;

class UpdatePanel : public QWidget {
  Q_OBJECT

public:
  explicit UpdatePanel(Updater *updater, QWidget *parent = nullptr);

  Updater *updater() const { return updater_; }
  // Follows another updater from now on.
  void setUpdater(Updater *updater);

  // The most release notes shown.
  static constexpr int kShownNotes = 12;
  // The day of `published` in `zone`, in the locale's long format without
  // the weekday ("November 1, 2026").
  static QString releaseDate(const QDateTime &published, const QLocale &locale, const QTimeZone &zone);

protected:
  void showEvent(QShowEvent *event) override;

private:
  void rebuild();
  QWidget *build();
  void reportContent(QWidget *column);
  void phaseContent(QWidget *column);
  void release(QWidget *column, const UpdateManifest &manifest, const QString &headline);
  void notes(QWidget *column, const QStringList &notes);
  void closeWindow();
  void fitScreen();

  static constexpr int kIconSize = 64;

  QPointer<Updater> updater_;
  QHBoxLayout *row_ = nullptr;
  QWidget *content_ = nullptr;
  QWidget *column_ = nullptr;      // the texts, in content_
  QHBoxLayout *buttons_ = nullptr; // the links and buttons, below them
  bool fitted_ = false;            // the texts were measured against the screen
};

} // namespace vantorell
