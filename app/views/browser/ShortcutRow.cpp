/*
 * Shows one shortcut as a single SidebarLine and keeps two things on it current: the selected
 * mark, compared with the model's location, and the badge, taken from the phone center's count.
 * Both signals lead to refresh(), which works everything out anew from the two sources, so their
 * order does not matter. A click only asks the model to go there; the mark follows when
 * locationChanged arrives. Whether the row is enabled is fixed at construction.
 */
#include "views/browser/ShortcutRow.h"

#include "model/Dialogs.h"
#include "model/browser/BrowserModel.h"
#include "model/browser/FolderListing.h"
#include "model/phone/PhoneCenter.h"
#include "views/browser/ForbiddenDrop.h"
#include "views/browser/SidebarLine.h"
#include "views/design/AccessibleElement.h"
#include "views/design/BrowserColors.h"
#include "views/design/CountBadge.h"
#include "views/design/PlainText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

namespace vantorell {

QString ShortcutRow::symbol(Shortcut shortcut) {
  switch (shortcut) {
  case Shortcut::photos: return QStringLiteral("photo.on.rectangle");
  case Shortcut::screenshots: return QStringLiteral("camera.viewfinder");
  case Shortcut::downloads: return QStringLiteral("arrow.down.circle");
  case Shortcut::documents: return QStringLiteral("doc");
  }
  // The switch has no default, so a compiler can warn about a shortcut without a case; this line
  // serves values outside the enumeration.
  return QStringLiteral("doc");
}

QStringList ShortcutRow::menuTitles() {
  return {QStringLiteral("Refresh"), QStringLiteral("Show Folders Included\u2026")};
}

ShortcutRow::ShortcutRow(BrowserModel *model, Shortcut shortcut, bool enabled, QWidget *parent)
    : ShortcutRow(model, PhoneCenter::shared(), shortcut, enabled, parent) {}

ShortcutRow::ShortcutRow(BrowserModel *model, PhoneCenter &center, Shortcut shortcut, bool enabled, QWidget *parent)
    : QWidget(parent), m_model(model), m_center(center), m_shortcut(shortcut), m_enabled(enabled),
      m_line(new SidebarLine(title(shortcut), symbol(shortcut), this)) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_line->setLeadingPadding(14);
  m_line->setAccessibleRole(QAccessible::ListItem);
  layout->addWidget(m_line);
  // With clicks off, SidebarLine drops mouse, keyboard and screen reader presses alike, so the
  // handler below needs no check of m_enabled.
  m_line->setTakesClicks(m_enabled);
  m_line->setSymbolTint(m_enabled ? std::optional(BrowserColors::brass()) : std::nullopt);
  m_line->setToolTip(plainToolTip(m_enabled ? title(shortcut) : QStringLiteral("Connect a phone to use shortcuts")));
  new ForbiddenDrop(m_model, this);
  connect(m_line, &SidebarLine::clicked, this, [this] {
    m_model->go(Location::shortcut(m_shortcut), true);
    m_model->movedByPerson();
  });
  connect(m_model, &BrowserModel::locationChanged, this, &ShortcutRow::refresh);
  connect(&m_center, &PhoneCenter::newCountChanged, this, &ShortcutRow::refresh);
  // The connections act on later signals only; the state found at construction is shown here.
  refresh();
}

// isHidden() asks for the badge's own flag, so the answer does not depend on whether the sidebar
// is on screen.
CountBadge *ShortcutRow::badge() const { return m_badge && !m_badge->isHidden() ? m_badge : nullptr; }

void ShortcutRow::refresh() {
  const std::optional<Location> &location = m_model->location();
  m_line->setSelected(location && *location == Location::shortcut(m_shortcut));
  const std::optional<std::int64_t> count = m_center.newCount();
  // A missing count and a count of 0 both mean no badge, and the test for a value has to come
  // before it is read.
  const bool badged = m_shortcut == Shortcut::photos && m_enabled && count && *count >= 1;
  // The badge is made at the first need and then hidden and shown again, so it survives a count
  // that goes 3, 0, 5. The line owns it from setTrailingWidget() on.
  if (badged && !m_badge) {
    m_badge = new CountBadge(*count, BrowserColors::darkBrass());
    m_line->setTrailingWidget(m_badge);
  }
  if (m_badge) {
    if (badged)
      m_badge->setCount(*count);
    m_badge->setVisible(badged);
  }
  // The badge is read as the row's value: "3 new items".
  AccessibleElement::setValue(m_line, badged ? m_badge->accessibleName() : QString());
}

Alert ShortcutRow::foldersIncludedAlert(Shortcut shortcut) {
  Alert alert;
  alert.style = Alert::Style::informational;
  alert.message = title(shortcut) + QStringLiteral(" gathers files from these folders on every storage");
  alert.informativeText = includedText(shortcut);
  return alert;
}

void ShortcutRow::showFoldersIncluded() { Dialogs::shared().runModal(foldersIncludedAlert(m_shortcut)); }

void ShortcutRow::contextMenuEvent(QContextMenuEvent *event) {
  // An ignored event goes on to the parent widget, so a disabled row opens no menu of its own.
  if (!m_enabled) {
    event->ignore();
    return;
  }
  // The menu lives on its own: the sidebar may drop this row while it is
  // open (the phone locks or goes away), which then closes it. The alert
  // runs after the menu's click, from the application, on a copy of its
  // texts, so dropping the row while it shows is harmless too.
  auto *menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  connect(menu->addAction(QStringLiteral("Refresh")), &QAction::triggered, &m_model->listing(), &FolderListing::reload);
  connect(menu->addAction(QStringLiteral("Show Folders Included\u2026")), &QAction::triggered, this,
          [alert = foldersIncludedAlert(m_shortcut)] {
            QTimer::singleShot(0, qApp, [alert] { Dialogs::shared().runModal(alert); });
          });
  // popup() returns at once, where exec() would keep this handler running on a row that may be
  // deleted meanwhile.
  menu->popup(event->globalPos());
}

} // namespace vantorell
