#pragma once
// The content of one browser window: a sidebar beside a detail column. The
// detail shows the screen of the phone state, or, while the phone is ready,
// the read-error bar, the backup reminder, the header, the file area (the
// loading placeholder, the file view or an empty state, with the drop hint
// over it) and the status bar. Notices lie over the detail in every state.
//
// It reacts to the phone center and to its own model through queued
// connections: the phone state, the open phone's identity and the revision
// reach the model; the query starts the model's search; files waiting from
// a drop on the application are offered on every change of the phone state,
// when the window first shows and when its sheet closes. Main thread only.

#include "model/browser/BrowserModel.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QLabel;
class QTimer;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;

namespace vantorell {

class DropOverlay;
class FileManagerDrop;
class PhoneCenter;
class SpokenNotice;

class BrowserContent : public QWidget {
  Q_OBJECT
public:
  // What the file area shows.
  enum class FileArea { skeleton, files, empty };

  // The empty state for the current search, location and filter.
  struct EmptyState {
    bool searching = false; // only a progress line, `progress`
    QString progress;
    QString title;
    QString message;
    QString symbol;
    QString action; // the button's caption; none when empty
  };

  // The fade of the detail column when the phone state changes.
  static constexpr int kFadeMilliseconds = 200;

  BrowserContent(BrowserModel &model, PhoneCenter &center, QWidget *parent = nullptr);
  ~BrowserContent() override;

  BrowserModel &model() const { return m_model; }

  // The window's first appearance: tells firstAppeared (the shell enters the
  // model then), reads the phone, offers waiting files and a waiting backup
  // sheet, and gives the file area the focus, as a file manager's window
  // opens.
  void appeared();
  // Takes the files waiting from a drop on the application into this
  // window's copy-to-phone sheet, when the phone is ready and no sheet is
  // open; otherwise they keep waiting.
  void offerPendingDrop();

  // What the current state makes the content show.
  FileArea fileArea() const;
  EmptyState emptyState() const;
  // Runs the empty state's button.
  void runEmptyAction();

  // The parts, for the window and for tests.
  QSplitter *splitter() const { return m_splitter; }
  QStackedWidget *detail() const { return m_detail; }
  QWidget *stateScreen() const { return m_stateScreen; }
  QWidget *readyPage() const { return m_readyPage; }
  QStackedWidget *fileStack() const { return m_fileStack; }
  QWidget *fileView() const { return m_fileView; }
  QWidget *emptyPage() const { return m_emptyPage; }
  QWidget *skeleton() const { return m_skeleton; }
  DropOverlay *dropOverlay() const { return m_overlay; }
  // The fade runs now.
  bool fading() const;
  // Gives the focus to the files with a current item: the selected one, else
  // the first, told to a screen reader even when it was current already;
  // true when the files took it. While a whole-phone search is under way,
  // the files take it so once its results show.
  bool focusFiles();
  // What a screen reader is told of a search once the typing pauses: the
  // results and where they were looked for ("1 result in Movies", "2 results
  // on Pixel 8"), the search running, or that nothing was found and where
  // ("No files named “x”. Searching the folder “Movies”."); empty without a
  // search.
  QString searchOutcome() const;
  // The element that tells it; its name is the last outcome told.
  QWidget *searchNews() const;
  // The name of the file view: "Files", or the search's results and where
  // they were looked for.
  QString fileViewName() const;

Q_SIGNALS:
  // The title or the subtitle may have changed.
  void titleChanged();
  // appeared() runs for the first time; its other steps follow.
  void firstAppeared();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // The parts other work fills in; each makes one widget for this window.
  QWidget *makeSidebar();
  QWidget *makeHeader();
  QWidget *makeStatusBar();
  QWidget *makeReadErrorBar();
  QWidget *makeReminderBar();
  QWidget *makeSkeleton();
  QWidget *makePhoneStateView();
  QWidget *makeFileView(ViewMode mode);
  QWidget *makeToastStack();

  void routeDetail(bool animate);
  void routeFileArea();
  void routeFileStack();
  // Whether the window's focus is in the detail column (the files, their
  // placeholder or empty state, a phone-state screen) or nowhere yet: then
  // it follows what the column shows.
  bool focusInDetail() const;
  // Gives the focus to what the detail column shows: the file view, else
  // the file area or the phone-state screen, unless it is inside already.
  void focusDetail();
  // A move the person made: the focus leaves a field or the sidebar for the
  // file area at once, and the files take it with a current item once the
  // new location's load ends, unless the person put it elsewhere meanwhile.
  void personMoved();
  void settleMoveFocus();
  void rebuildEmptyState();
  void rebuildFileView();
  // The notices' controls come last in the window's Tab order, after the
  // content they float over, as they sit in its bottom corner.
  void placeNoticesLast();
  // Keeps the empty state's words above the notices' band.
  void keepEmptyStateClear();
  void updateOverlay();
  // The file views' keys for a key pressed elsewhere in the file area or on
  // the read-error bar: true when one was used.
  bool fileAreaKey(QKeyEvent &event);
  // The buttons inside `holder` hand Alt with an arrow to fileAreaKey.
  void watchButtonKeys(QWidget *holder);
  QString phoneName() const;
  // The search's outcome is told once it has been the same for a moment.
  void sayOutcomeSoon();
  void sayOutcome();

  BrowserModel &m_model;
  PhoneCenter &m_center;
  bool m_appeared = false;
  QTimer *m_sayTimer = nullptr;
  SpokenNotice *m_searchNews = nullptr;
  SpokenNotice *m_phoneNews = nullptr; // the phone's return, told
  QString m_saidOutcome;               // the query and the outcome told last
  // Return or Down in the search field before a whole-phone search showed
  // its results: the files take the focus once they show.
  bool m_resultsWanted = false;
  // The file area's own name, kept while a search that found nothing names it.
  QString m_holderName;
  bool m_holderNamed = false;
  // A move's focus waits for the new location's files.
  bool m_filesWanted = false;
  QSplitter *m_splitter = nullptr;
  QStackedWidget *m_detail = nullptr;
  QWidget *m_stateHolder = nullptr;
  QVBoxLayout *m_stateLayout = nullptr;
  QWidget *m_stateScreen = nullptr;
  QWidget *m_readyPage = nullptr;
  QWidget *m_readErrorBar = nullptr;
  QWidget *m_fileHolder = nullptr;
  QStackedWidget *m_fileStack = nullptr;
  QWidget *m_skeleton = nullptr;
  QWidget *m_fileView = nullptr;
  QWidget *m_emptyPage = nullptr;
  QVBoxLayout *m_emptyLayout = nullptr;
  QWidget *m_emptyView = nullptr;
  std::optional<EmptyState> m_shownEmpty;
  DropOverlay *m_overlay = nullptr;
  QWidget *m_toasts = nullptr;
  std::unique_ptr<FileManagerDrop> m_emptyDrop;
  QPointer<QObject> m_fade;
};

} // namespace vantorell
