#pragma once
// One browser window: it makes its own BrowserModel, owns it until it
// closes, and shows it through a BrowserContent, with the search field in
// the toolbar. Its title is the phone center's title, followed by " — " and
// the model's subtitle while the phone is ready and there is one. Its
// toolbar holds the window's commands (BrowserToolbar) and the search field;
// Ctrl+F focuses the search field. The window deletes itself when closed.
// The shell gives it the menus and the toolbar's import command after making
// it, and follows its signals to know the windows of the application.

#include <QMainWindow>

class QLineEdit;
class QToolBar;

namespace vantorell {

class BrowserContent;
class BrowserModel;
class BrowserToolbar;
class PhoneCenter;

class BrowserWindow : public QMainWindow {
  Q_OBJECT
public:
  static constexpr int kDefaultWidth = 1040;
  static constexpr int kDefaultHeight = 680;

  // Reads the phone from `center` (the application's unless a test gives
  // another).
  explicit BrowserWindow(PhoneCenter &center, QWidget *parent = nullptr);
  explicit BrowserWindow(QWidget *parent = nullptr);
  ~BrowserWindow() override;

  BrowserModel &model() const { return *m_model; }
  PhoneCenter &center() const { return m_center; }
  BrowserContent *content() const { return m_content; }
  QLineEdit *searchField() const { return m_search; }
  BrowserToolbar *toolbarItems() const { return m_toolbarItems; }

  // The title for the current phone state and location.
  QString titleText() const;
  // Ctrl+F: the search field takes the focus with its text selected, also
  // from behind the toolbar's overflow button.
  void focusSearch();

Q_SIGNALS:
  // The window shows for the first time (before its content appeared).
  void firstShown();
  // The window became the active window.
  void activated();

protected:
  void showEvent(QShowEvent *event) override;
  void changeEvent(QEvent *event) override;
  // A command's key that the focus left unused: Properties with several
  // items selected says why it does nothing.
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void makeToolbar();
  void updateTitle();

  PhoneCenter &m_center;
  BrowserModel *m_model;
  BrowserContent *m_content;
  QToolBar *m_toolbar = nullptr;
  QLineEdit *m_search = nullptr;
  BrowserToolbar *m_toolbarItems = nullptr;
  bool m_shown = false;
  bool m_searchBroughtOut = false;
};

} // namespace vantorell
