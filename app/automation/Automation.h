#pragma once
// What the rest of the application uses of the script automation: whether a
// script drives this run, the registry of browser windows' models, and the
// slot where an alert that was not shown as a sheet is left for the script.
// Main thread only.

#include "model/Alert.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

namespace vantorell {

class BrowserModel;

class Automation {
public:
  // True when the environment holds VANTORELL_AUTOMATION (any value).
  static bool isActive();

  // Appends a weak reference to the model of a browser window whose content
  // appears (no check for duplicates). Entries are never removed; one whose
  // model is gone reads as none.
  template <class Model = BrowserModel> static void registerModel(Model *model) { registerObject(model); }

  // The first registered model still alive, in registration order; none when
  // every registered model is gone.
  template <class Model = BrowserModel> static QPointer<Model> frontModel() {
    return QPointer<Model>(static_cast<Model *>(frontObject()));
  }

  // The registry itself, in registration order.
  static QList<QPointer<QObject>> models();

  // The last alert stored for the script instead of being shown as a sheet.
  static std::optional<Alert> lastAlert();
  static void setLastAlert(const std::optional<Alert> &alert);

private:
  static void registerObject(QObject *model);
  static QObject *frontObject();
};

} // namespace vantorell
