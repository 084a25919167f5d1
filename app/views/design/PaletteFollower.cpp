/*
 * Runs a callback at once and again at each palette event of a widget. A helper object filters the
 * widget's events and, being its child, is destroyed with it. The colour functions build on this:
 * their callback writes fresh colours into the widget's palette, and a flag keeps that write from
 * starting another round.
 */
#include "views/design/PaletteFollower.h"

#include <QEvent>
#include <QWidget>

namespace vantorell {

namespace {

class PaletteFollower final : public QObject {
public:
  PaletteFollower(QWidget *widget, std::function<void()> apply) : QObject(widget), m_apply(std::move(apply)) {
    widget->installEventFilter(this);
    run();
  }

  bool eventFilter(QObject *watched, QEvent *event) override {
    const QEvent::Type type = event->type();
    if (watched == parent() && (type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange))
      run();
    return false;
  }

private:
  void run() {
    // setPalette() inside m_apply delivers PaletteChange before it returns, so the filter calls
    // run() again while the first is still going; without the flag this could recurse without end.
    if (m_running || !m_apply)
      return;
    m_running = true;
    m_apply();
    m_running = false;
  }

  std::function<void()> m_apply;
  bool m_running = false;
};

} // namespace

// Each call adds another follower, and none replaces an earlier one on the same widget.
void followPalette(QWidget *widget, std::function<void()> apply) {
  if (widget)
    new PaletteFollower(widget, std::move(apply));
}

void keepColors(QWidget *widget, std::function<OwnColors()> colors) {
  if (!widget || !colors)
    return;
  followPalette(widget, [widget, colors = std::move(colors)] { setOwnColors(widget, colors()); });
}

void setOwnColors(QWidget *widget, const OwnColors &colors) {
  // Starting from an empty palette, a role left out of `colors` returns to its inherited colour
  // even if an earlier call had set it.
  QPalette own;
  for (const auto &[role, color] : colors)
    own.setColor(role, color);
  widget->setPalette(own);
}

} // namespace vantorell
