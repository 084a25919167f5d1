#include "views/files/PhoneFolderChooser.h"

#include "bridge/Storage.h"
#include "model/browser/BrowserModel.h"
#include "model/browser/PhoneFolders.h"
#include "model/desktop/PhonePromiseProvider.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"
#include "task/Task.h"
#include "views/design/FocusRing.h"
#include "views/files/DropRules.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorell {

namespace {

constexpr int kStorageRole = Qt::UserRole;
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kListedRole = Qt::UserRole + 2;

// A folder's item, with an empty child that makes it openable until its
// folders are listed.
QTreeWidgetItem *folderItem(const QString &title, std::uint32_t storage, const QString &path) {
  auto *item = new QTreeWidgetItem(QStringList{title});
  item->setData(0, kStorageRole, static_cast<uint>(storage));
  item->setData(0, kPathRole, path);
  item->setData(0, kListedRole, false);
  item->addChild(new QTreeWidgetItem);
  return item;
}

// The window is at least this wide, and wider for its title up to the
// widest; a window manager's title bar holds its buttons beside the title.
constexpr int kChooserWidth = 420;
constexpr int kChooserWidest = 640;
constexpr int kTitleBarButtons = 160;

// The title as a title bar shows it: the application's name after it.
QString shownTitle(const QString &title) {
  const QString name = QGuiApplication::applicationDisplayName();
  return name.isEmpty() ? title : title + QStringLiteral(" \u2014 ") + name;
}

// "Move “name” to a Folder", "Copy 3 items to a Folder": a name too long for
// the widest window's title bar (in `bar`'s face) is shortened in its middle.
QString chooserTitle(PhoneFolderChooser::Mode mode, const std::vector<Entry> &entries, const QFontMetrics &bar) {
  const QString verb = mode == PhoneFolderChooser::Mode::copy ? QStringLiteral("Copy ") : QStringLiteral("Move ");
  const QString end = QStringLiteral(" to a Folder");
  if (entries.size() != 1)
    return verb + sentenceLocale().toString(static_cast<qint64>(entries.size())) + QLatin1Char(' ') +
           plural(QStringLiteral("item")) + end;
  const QString open = QStringLiteral("\u201C");
  const QString close = QStringLiteral("\u201D");
  const int room = kChooserWidest - kTitleBarButtons - bar.horizontalAdvance(shownTitle(verb + open + close + end));
  return verb + open + bar.elidedText(ShownText::name(entries.front().name), Qt::ElideMiddle, std::max(room, 0)) +
         close + end;
}

// The tree's current folder shows the focus as a ring, not only as the
// selection's colour, while the tree has it: white over the selection.
class ChooserFocusDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const QWidget *view = option.widget;
    if (!(option.state & QStyle::State_HasFocus) || !view || !view->hasFocus())
      return;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
    painter->save();
    if (option.state & QStyle::State_Selected) {
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(QPen(option.palette.color(QPalette::HighlightedText), FocusRing::width));
      painter->setBrush(Qt::NoBrush);
      painter->drawPath(shape);
    } else {
      FocusRing::paint(*painter, shape, view);
    }
    painter->restore();
  }
};

} // namespace

PhoneFolderChooser::PhoneFolderChooser(BrowserModel &model, std::vector<Entry> entries, Mode mode, QWidget *parent)
    : QDialog(parent), m_model(&model), m_entries(std::move(entries)), m_mode(mode),
      m_phone(model.phoneCenter().phone()),
      m_dragged(std::make_unique<PhonePromiseProvider>(QList<Entry>(m_entries.begin(), m_entries.end()))),
      m_tree(new QTreeWidget(this)), m_hint(new QLabel(this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  // The title shows whole: the window is as wide as its title bar needs.
  QFont bar = font();
  bar.setBold(true);
  const QFontMetrics barMetrics(bar);
  setWindowTitle(chooserTitle(mode, m_entries, barMetrics));
  // The bar shows the application's name after the title.
  int least = std::min(kChooserWidest, barMetrics.horizontalAdvance(shownTitle(windowTitle())) + kTitleBarButtons);
  if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
    least = std::min(least, screen->availableGeometry().width());
  setMinimumWidth(least);

  auto *layout = new QVBoxLayout(this);
  auto *prompt = new QLabel(QStringLiteral("Choose a folder of the phone:"), this);
  layout->addWidget(prompt);
  m_tree->setHeaderHidden(true);
  m_tree->setColumnCount(1);
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  m_tree->setAccessibleName(QStringLiteral("Folders"));
  m_tree->setItemDelegate(new ChooserFocusDelegate(m_tree));
  prompt->setBuddy(m_tree);
  layout->addWidget(m_tree, 1);
  m_hint->setTextFormat(Qt::PlainText);
  m_hint->setWordWrap(true);
  layout->addWidget(m_hint);

  auto *buttons = new QDialogButtonBox(this);
  m_cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  m_act = buttons->addButton(mode == Mode::copy ? QStringLiteral("Copy") : QStringLiteral("Move"),
                             QDialogButtonBox::AcceptRole);
  m_cancel->setAutoDefault(false);
  m_act->setAutoDefault(false);
  m_act->setDefault(true);
  layout->addWidget(buttons);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_act, &QPushButton::clicked, this, &PhoneFolderChooser::act);
  connect(m_tree, &QTreeWidget::itemExpanded, this, &PhoneFolderChooser::expanded);
  connect(m_tree, &QTreeWidget::currentItemChanged, this, &PhoneFolderChooser::judge);
  resize(std::max(kChooserWidth, minimumWidth()), 460);

  // The phone's storages, the one shown in the window first open.
  QTreeWidgetItem *start = nullptr;
  if (const std::shared_ptr<ConnectedPhone> phone = m_phone.lock()) {
    m_tree->setAccessibleName(QStringLiteral("Folders of ") + phone->shownName());
    const std::optional<Location> &location = model.location();
    for (const Storage &storage : phone->storages) {
      QTreeWidgetItem *item = folderItem(ShownText::storageName(storage), storage.id, QStringLiteral("/"));
      m_tree->addTopLevelItem(item);
      if (!start || (location && location->isFolder() && location->storage() == storage.id))
        start = item;
    }
  }
  if (start) {
    m_tree->setCurrentItem(start);
    start->setExpanded(true);
  }
  m_tree->setFocus(Qt::OtherFocusReason);
  judge();
}

PhoneFolderChooser::~PhoneFolderChooser() = default;

std::optional<std::pair<std::uint32_t, QString>> PhoneFolderChooser::chosen() const {
  const QTreeWidgetItem *item = m_tree->currentItem();
  if (!item || item->data(0, kPathRole).toString().isEmpty())
    return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(item->data(0, kStorageRole).toUInt()),
                   item->data(0, kPathRole).toString()};
}

void PhoneFolderChooser::expanded(QTreeWidgetItem *item) {
  if (item->data(0, kListedRole).toBool())
    return;
  item->setData(0, kListedRole, true);
  startDetached(list(item), "list the folders a folder of the phone holds");
}

QCoro::Task<void> PhoneFolderChooser::list(QTreeWidgetItem *item) {
  const QPointer<PhoneFolderChooser> self(this);
  const std::shared_ptr<ConnectedPhone> phone = m_phone.lock();
  const std::uint32_t storage = item->data(0, kStorageRole).toUInt();
  const QString path = item->data(0, kPathRole).toString();
  std::vector<Entry> folders;
  if (phone) {
    try {
      QCoro::Task<std::vector<Entry>> call = listPhoneFolders(phone, storage, path);
      folders = co_await call;
    } catch (...) {
      // Listed as holding no folders.
    }
  }
  if (!self)
    co_return;
  // The item may have gone with its tree meanwhile: found again by place.
  QTreeWidgetItem *at = nullptr;
  for (QTreeWidgetItemIterator it(m_tree); *it && !at; ++it)
    if ((*it)->data(0, kStorageRole).toUInt() == storage && (*it)->data(0, kPathRole).toString() == path)
      at = *it;
  if (at) {
    qDeleteAll(at->takeChildren());
    for (const Entry &folder : folders)
      at->addChild(folderItem(ShownText::name(folder.name), storage, folder.path));
    if (folders.empty())
      at->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
  }
  Q_EMIT listed();
}

void PhoneFolderChooser::judge() {
  const std::optional<std::pair<std::uint32_t, QString>> place = chosen();
  if (!m_model || !place) {
    m_hint->clear();
    m_act->setEnabled(false);
    return;
  }
  const DropRules::Target target{place->first, place->second, m_tree->currentItem()->text(0)};
  const DropRules::Decision decision = DropRules::evaluate(
      m_dragged.get(), m_mode == Mode::copy ? Qt::ControlModifier : Qt::NoModifier, target, *m_model, false);
  m_hint->setText(decision.hint.label);
  m_act->setEnabled(!decision.hint.forbidden);
  m_act->setAccessibleDescription(decision.hint.label);
  m_tree->setAccessibleDescription(decision.hint.label);
  // Read with the folder's own name, as the arrows come to it: the folder's
  // description, once. (A notice of its own would be read a second time,
  // after the dialog's name and the same words shown in it.)
  for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
    if (*it != m_tree->currentItem() && (*it)->data(0, Qt::AccessibleDescriptionRole).isValid())
      (*it)->setData(0, Qt::AccessibleDescriptionRole, QVariant());
  m_tree->currentItem()->setData(0, Qt::AccessibleDescriptionRole, decision.hint.label);
}

void PhoneFolderChooser::act() {
  const std::optional<std::pair<std::uint32_t, QString>> place = chosen();
  if (!m_model || !place || !m_act->isEnabled())
    return;
  const DropRules::Target target{place->first, place->second, m_tree->currentItem()->text(0)};
  // The drop the drag would make there, with its rules.
  DropRules::perform(m_dragged.get(), m_mode == Mode::copy ? Qt::ControlModifier : Qt::NoModifier, target, *m_model);
  accept();
}

} // namespace vantorell
