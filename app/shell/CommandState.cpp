#include "shell/CommandState.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/NewPhotoMarks.h"
#include "model/browser/PhoneSearch.h"
#include "model/phone/PhoneCenter.h"
#include "shell/CommandFacts.h"
#include "shell/MenuCommand.h"
#include "task/Observable.h"

#include <QAction>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace vantorell {

CommandState::CommandState(CommandEnvironment environment, QWidget *window, QObject *parent)
    : QObject(parent), m_environment(environment.complete()), m_window(window) {
  connect(m_environment.center, &PhoneCenter::stateChanged, this, &CommandState::scheduleRefresh);
  // The application's active window is known once the focus change has been
  // handled; read it after this step.
  connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
          [this] { QMetaObject::invokeMethod(this, &CommandState::refocus, Qt::QueuedConnection); });
  watch(m_environment.focused());
}

CommandState::~CommandState() = default;

BrowserModel *CommandState::model() const { return m_model.data(); }

void CommandState::add(const MenuCommand &command, QAction *action) {
  m_items.append({&command, action});
  m_stale = true;
  scheduleRefresh();
}

void CommandState::watch(BrowserModel *model) {
  for (const QMetaObject::Connection &connection : m_modelConnections)
    QObject::disconnect(connection);
  m_modelConnections.clear();
  m_model = model;
  if (!model)
    return;
  // Everything the rules read: the location (with the history lists, which
  // change together with it), the selection and what decides the visible
  // entries and their order, and the whole-phone search.
  const auto watch = [this](const auto *sender, auto... signals) {
    (m_modelConnections.append(connect(sender, signals, this, &CommandState::scheduleRefresh)), ...);
  };
  watch(model, &BrowserModel::locationChanged, &BrowserModel::viewModeChanged);
  watch(&model->rows(), &EntryList::itemsChanged, &EntryList::resultsChanged);
  watch(&model->newPhotos(), &NewPhotoMarks::newKeysChanged);
  watch(&model->arrangement(), &EntryArrangement::queryTextChanged, &EntryArrangement::photoFilterChanged,
        &EntryArrangement::sortKeyChanged, &EntryArrangement::ascendingChanged);
  watch(&model->selection(), &EntrySelection::selectionChanged);
  watch(&model->search(), &PhoneSearch::searchWholePhoneChanged);
  // Asked after the model has gone, not while it is being destroyed.
  m_modelConnections.append(connect(model, &QObject::destroyed, this, [this] {
    QMetaObject::invokeMethod(this, &CommandState::refocus, Qt::QueuedConnection);
  }));
}

void CommandState::scheduleRefresh() {
  m_stale = true;
  if (m_scheduled)
    return;
  m_scheduled = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_scheduled = false;
        refresh();
      },
      Qt::QueuedConnection);
}

void CommandState::refocus() {
  BrowserModel *focused = m_environment.focused();
  if (focused != m_model.data() || !m_model) {
    watch(focused);
    m_stale = true;
  }
  refresh();
}

void CommandState::refresh() {
  assertMainThread();
  // A menu bar the user cannot reach now is brought up to date when its
  // window becomes active.
  if (m_window && !m_window->isActiveWindow())
    return;
  if (!m_stale)
    return;
  m_stale = false;
  const CommandFacts facts = CommandFacts::read(m_model.data(), *m_environment.center);
  for (const Item &item : std::as_const(m_items)) {
    if (!item.action)
      continue;
    const MenuCommand &command = *item.command;
    item.action->setVisible(!command.visible || command.visible(facts));
    item.action->setEnabled(!command.enabled || command.enabled(facts));
    if (command.checked)
      item.action->setChecked(command.checked(facts));
  }
}

} // namespace vantorell
