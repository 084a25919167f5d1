#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace vantorell {

class BrowserModel;
class ElidedLabel;
class IconButton;

// The bar above the content header that tells why the current folder could
// not be read: a warning glyph, the message on at most two lines, "Retry"
// (the model reads the location again) and a Close button. It shows itself
// while the model holds a read error and hides when the error is cleared.
class ReadErrorBar : public QWidget {
  Q_OBJECT

public:
  explicit ReadErrorBar(BrowserModel *model, QWidget *parent = nullptr);

  // What Close does. The window passes a function that clears the model's
  // read error; until one is given, Close hides the bar until the model
  // reports another error.
  void setCloseAction(std::function<void()> close);

  QString text() const;
  QPushButton *retryButton() const { return m_retry; }
  IconButton *closeButton() const { return m_close; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  void refresh();
  void closeClicked();

  BrowserModel *m_model;
  ElidedLabel *m_text;
  QPushButton *m_retry;
  IconButton *m_close;
  std::function<void()> m_closeAction;
  bool m_dismissed = false;
};

} // namespace vantorell
