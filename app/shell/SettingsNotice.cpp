/*
 * Turns a failed read or write of the settings file into a title and a detail, and posts them as a
 * failure toast. post() takes a load problem already waiting in the store, while watch() leaves a
 * handler there for writes that fail later. Both post through ToastsInterface::shared(), which
 * VantorellApp::run() sets before it calls them.
 */
#include "shell/SettingsNotice.h"

#include "model/notices/ToastsInterface.h"
#include "model/text/Formatting.h"

namespace vantorell {

SettingsNotice::Text SettingsNotice::text(const DefaultsStore::LoadProblem &problem) {
  using Kind = DefaultsStore::LoadProblem::Kind;
  const QString file = homeAbbreviated(problem.path);
  switch (problem.kind) {
  case Kind::setAside:
    return {QStringLiteral("Settings couldn't be read, so Vantorell started with its defaults."),
            QStringLiteral("The damaged copy is kept as ") + homeAbbreviated(problem.aside) + QStringLiteral(".")};
  case Kind::denied:
    return {QStringLiteral("Settings couldn't be read: the settings file's permissions don't allow it."),
            file + QStringLiteral(" is left as it is, not overwritten; changes last until Vantorell quits.")};
  // Leaves the switch for the return below, which also answers for a kind without a case of its
  // own.
  case Kind::keptInPlace: break;
  }
  return {QStringLiteral("Settings couldn't be read, so Vantorell started with its defaults."),
          file + QStringLiteral(" couldn't be set aside: it is left as it is, not overwritten.")};
}

void SettingsNotice::post(DefaultsStore &store) {
  const std::optional<DefaultsStore::LoadProblem> problem = store.takeLoadProblemToTell();
  if (!problem)
    return;
  const Text shown = text(*problem);
  ToastsInterface::shared().postWithDetail(QStringLiteral("exclamationmark.triangle.fill"), shown.title, shown.detail,
                                           ToastTone::failure, kId);
}

SettingsNotice::Text SettingsNotice::unsavedText(const QString &path, const QString &reason) {
  QString detail = homeAbbreviated(path) + QStringLiteral(" can't be written");
  // With the reason "disk full" the path is followed by "can't be written (disk full); changes
  // last until Vantorell quits."; an empty reason leaves out the brackets.
  if (!reason.isEmpty())
    detail += QStringLiteral(" (") + reason + QStringLiteral(")");
  return {QStringLiteral("Settings couldn't be saved."),
          detail + QStringLiteral("; changes last until Vantorell quits.")};
}

void SettingsNotice::watch(DefaultsStore &store) {
  // The handler captures nothing, so it stays valid for as long as the store keeps it.
  store.setWriteProblemHandler([](const QString &path, const QString &reason) {
    const Text shown = unsavedText(path, reason);
    ToastsInterface::shared().postWithDetail(QStringLiteral("exclamationmark.triangle.fill"), shown.title, shown.detail,
                                             ToastTone::failure, kUnsavedId);
  });
}

} // namespace vantorell
