#include "views/files/ActionsButton.h"
#include "model/text/ShownText.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/WindowSheets.h"
#include "views/design/AccessibleElement.h"
#include "views/design/BarPill.h"
#include "views/design/BarSegment.h"
#include "views/design/PlainText.h"
#include "views/files/EntryActions.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include <utility>

namespace vantorell {

namespace {

// The file views' own menu for the entries, or for the shown folder.
ActionsButton::MenuBuilder &actionsMenuBuilder() {
  static ActionsButton::MenuBuilder builder = [](const std::vector<Entry> &entries, BrowserModel *model,
                                                 QWidget *parent) {
    return EntryActions::menu(entries, *model, parent);
  };
  return builder;
}

// Until the item-info view is installed: the entry's name and path.
ActionsButton::InfoViewBuilder &actionsInfoBuilder() {
  static ActionsButton::InfoViewBuilder builder = [](const Entry &entry, QWidget *parent) -> QWidget * {
    auto *box = new QWidget(parent);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->addWidget(plainLabel(ShownText::name(entry.name), TextStyle::headline, box));
    stack->addWidget(plainLabel(ShownText::path(entry.path), TextStyle::callout, box));
    return box;
  };
  return builder;
}

} // namespace

void ActionsButton::setMenuBuilder(MenuBuilder builder) { actionsMenuBuilder() = std::move(builder); }

ActionsButton::InfoViewBuilder ActionsButton::setInfoViewBuilder(InfoViewBuilder builder) {
  return std::exchange(actionsInfoBuilder(), std::move(builder));
}

// A popover still open goes with the button, after the button's own members
// (and perhaps the model) are gone: it no longer reports its end.
ActionsButton::~ActionsButton() {
  if (m_info)
    disconnect(m_info, nullptr, this, nullptr);
}

ActionsButton::ActionsButton(BrowserModel *model, QWidget *parent)
    : QWidget(parent), m_model(model),
      m_segment(new BarSegment(QStringLiteral("ellipsis"), QStringLiteral("Actions"), this)) {
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *pill = new BarPill(BarTouch::alone, false, this);
  pill->addSegment(m_segment);
  layout->addWidget(pill);
  m_segment->setAccessibleName(QStringLiteral("Actions"));
  setAccessibleName(QStringLiteral("Actions"));
  connect(m_segment, &BarSegment::clicked, this, &ActionsButton::showMenu);

  const auto tooltip = [this] {
    m_segment->setToolTip(m_model && !m_model->selection().ids().isEmpty()
                              ? QStringLiteral("Actions for the selected items")
                              : QStringLiteral("Actions for this folder"));
  };
  tooltip();
  if (m_model) {
    connect(&m_model->selection(), &EntrySelection::selectionChanged, this, tooltip);
    connect(&m_model->sheets(), &WindowSheets::infoEntryChanged, this, &ActionsButton::infoChanged);
  }
}

QPoint ActionsButton::menuPosition() const { return mapToGlobal(QPoint(0, height() + 6)); }

void ActionsButton::showMenu() {
  if (!m_model)
    return;
  if (m_menu)
    m_menu->close();
  // Built anew on every click, for the selection and place of this moment.
  QMenu *menu = actionsMenuBuilder()(m_model->selection().selectedEntries(), m_model, this);
  if (!menu)
    return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  m_menu = menu;
  menu->popup(menuPosition());
}

void ActionsButton::infoChanged() {
  const std::optional<Entry> &entry = m_model->sheets().infoEntry();
  if (m_info) {
    QWidget *old = qobject_cast<QWidget *>(m_info.data());
    m_info = nullptr;
    if (old)
      old->close();
  }
  if (!entry)
    return;
  auto *popover = new QFrame(this, Qt::Popup);
  // A screen reader finds it and reads it from its first row (read as a
  // dialog from the first time anything reads it); Escape closes it, and the
  // focus goes back to where it was.
  AccessibleElement::setPopover(popover, QStringLiteral("Properties"));
  popover->setAttribute(Qt::WA_DeleteOnClose);
  popover->setFrameShape(QFrame::StyledPanel);
  auto *stack = new QVBoxLayout(popover);
  // The info view brings its own padding.
  stack->setContentsMargins(0, 0, 0, 0);
  stack->addWidget(actionsInfoBuilder()(*entry, popover));
  QObject *const shown = popover;
  m_info = shown;
  // Dismissing the popover ends the model's info request.
  connect(popover, &QObject::destroyed, this, [this, shown] {
    if (m_model && (m_info.isNull() || m_info.data() == shown) && m_model->sheets().infoEntry())
      m_model->sheets().setInfoEntry(std::nullopt);
  });
  popover->adjustSize();
  popover->move(mapToGlobal(QPoint(width() - popover->width(), height() + 6)));
  popover->show();
  for (QWidget *stop = popover->nextInFocusChain(); stop && stop != popover; stop = stop->nextInFocusChain())
    if (popover->isAncestorOf(stop) && stop->isVisibleTo(popover) && (stop->focusPolicy() & Qt::TabFocus)) {
      popover->setAttribute(Qt::WA_KeyboardFocusChange);
      stop->setFocus(Qt::TabFocusReason);
      return;
    }
  // Nothing to stop at: the popover itself has the focus, so that a screen
  // reader reads it.
  popover->setFocus(Qt::PopupFocusReason);
}

} // namespace vantorell
