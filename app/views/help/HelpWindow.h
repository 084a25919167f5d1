#pragma once

#include <QMainWindow>

namespace vantorell {

class HelpView;

// The Help window: "Vantorell Help", object name "help", its content the
// topic list and page.
class HelpWindow : public QMainWindow {
  Q_OBJECT

public:
  explicit HelpWindow(QWidget *parent = nullptr);

  HelpView *view() const { return m_view; }

private:
  HelpView *m_view;
};

} // namespace vantorell
