#pragma once
// Answers alerts and open panels from a script of answers and records what
// was asked; installed as the shared dialogs for its lifetime. Without a
// scripted answer an alert is dismissed and a panel cancelled.

#include "model/Dialogs.h"

#include <deque>
#include <functional>
#include <vector>

namespace vantorell::testing {

class FakeDialogs final : public Dialogs {
public:
  struct Asked {
    Alert alert;
    QWidget *window;
    bool modal; // runModal rather than alert
  };

  FakeDialogs() { Dialogs::setShared(this); }
  ~FakeDialogs() override { Dialogs::setShared(nullptr); }

  QCoro::Task<AlertAnswer> alert(Alert alert, QWidget *window) override {
    asked.push_back({alert, window, false});
    co_return nextAnswer();
  }
  AlertAnswer runModal(const Alert &alert) override {
    asked.push_back({alert, nullptr, true});
    return nextAnswer();
  }
  QCoro::Task<QList<QUrl>> openPanel(OpenPanelOptions options, QWidget *) override {
    panels.push_back(options);
    if (whilePanelOpen)
      whilePanelOpen();
    QList<QUrl> chosen;
    if (!panelAnswers.empty()) {
      chosen = panelAnswers.front();
      panelAnswers.pop_front();
    }
    co_return chosen;
  }
  void beep() override { ++beeps; }

  std::deque<AlertAnswer> answers;
  std::deque<QList<QUrl>> panelAnswers;
  std::vector<Asked> asked;
  std::vector<OpenPanelOptions> panels;
  // Runs while a panel is open (as the real one takes the keyboard).
  std::function<void()> whilePanelOpen;
  int beeps = 0;

private:
  AlertAnswer nextAnswer() {
    if (answers.empty())
      return {};
    const AlertAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

} // namespace vantorell::testing
