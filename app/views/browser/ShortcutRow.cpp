#include "views/browser/ShortcutRow.h"

#include "model/PhoneCenter.h"
#include "model/browser/BrowserModel.h"
#include "model/Dialogs.h"
#include "views/browser/BrowserColors.h"
#include "views/browser/ForbiddenDrop.h"
#include "views/browser/SidebarLine.h"
#include "views/design/AccessibleElement.h"
#include "views/design/CountBadge.h"
#include "views/design/PlainText.h"

#include <QContextMenuEvent>
#include <QApplication>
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
  return QStringLiteral("doc");
}

QStringList ShortcutRow::menuTitles() {
  return {QStringLiteral("Refresh"), QStringLiteral("Show Folders Included\u2026")};
}

ShortcutRow::ShortcutRow(BrowserModel *model, Shortcut shortcut, bool enabled, QWidget *parent)
    : ShortcutRow(model, PhoneCenter::shared(), shortcut, enabled, parent) {}

ShortcutRow::ShortcutRow(BrowserModel *model, PhoneCenter &center, Shortcut shortcut, bool enabled, QWidget *parent)
    : QWidget(parent), model_(model), center_(center), shortcut_(shortcut), enabled_(enabled),
      line_(new SidebarLine(title(shortcut), symbol(shortcut), this)) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  line_->setLeadingPadding(14);
  line_->setAccessibleRole(QAccessible::ListItem);
  layout->addWidget(line_);
  line_->setTakesClicks(enabled_);
  line_->setSymbolTint(enabled_ ? std::optional(BrowserColors::brass()) : std::nullopt);
  line_->setToolTip(plainToolTip(enabled_ ? title(shortcut) : QStringLiteral("Connect a phone to use shortcuts")));
  new ForbiddenDrop(model_, this);
  connect(line_, &SidebarLine::clicked, this, [this] { model_->go(Location::shortcut(shortcut_), true); });
  connect(model_, &BrowserModel::locationChanged, this, &ShortcutRow::refresh);
  connect(&center_, &PhoneCenter::newCountChanged, this, &ShortcutRow::refresh);
  refresh();
}

CountBadge *ShortcutRow::badge() const { return badge_ && !badge_->isHidden() ? badge_ : nullptr; }

void ShortcutRow::refresh() {
  const std::optional<Location> &location = model_->location();
  line_->setSelected(location && *location == Location::shortcut(shortcut_));
  const std::optional<std::int64_t> count = center_.newCount();
  const bool badged = shortcut_ == Shortcut::photos && enabled_ && count && *count >= 1;
  if (badged && !badge_) {
    badge_ = new CountBadge(*count, BrowserColors::darkBrass());
    line_->setTrailingWidget(badge_);
  }
  if (badge_) {
    if (badged)
      badge_->setCount(*count);
    badge_->setVisible(badged);
  }
  // The badge is read as the row's value: "3 new items".
  AccessibleElement::setValue(line_, badged ? badge_->accessibleName() : QString());
}

Alert ShortcutRow::foldersIncludedAlert(Shortcut shortcut) {
  Alert alert;
  alert.style = Alert::Style::informational;
  alert.message = title(shortcut) + QStringLiteral(" gathers files from these folders on every storage");
  alert.informativeText = includedText(shortcut);
  return alert;
}

void ShortcutRow::showFoldersIncluded() { Dialogs::shared().runModal(foldersIncludedAlert(shortcut_)); }

void ShortcutRow::contextMenuEvent(QContextMenuEvent *event) {
  if (!enabled_) {
    event->ignore();
    return;
  }
  // The menu lives on its own: the sidebar may drop this row while it is
  // open (the phone locks or goes away), which then closes it. The alert
  // runs after the menu's click, from the application, on a copy of its
  // texts, so dropping the row while it shows is harmless too.
  auto *menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  connect(menu->addAction(QStringLiteral("Refresh")), &QAction::triggered, model_, &BrowserModel::reload);
  connect(menu->addAction(QStringLiteral("Show Folders Included\u2026")), &QAction::triggered, this,
          [alert = foldersIncludedAlert(shortcut_)] {
            QTimer::singleShot(0, qApp, [alert] { Dialogs::shared().runModal(alert); });
          });
  menu->popup(event->globalPos());
}

} // namespace vantorell
