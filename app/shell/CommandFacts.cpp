/*
 * Condenses a browser model and the phone center into plain values, so that the rules of one menu
 * refresh judge the same reading.
 */
#include "shell/CommandFacts.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/PhoneSearch.h"
#include "model/phone/PhoneCenter.h"

namespace vantorell {

CommandFacts CommandFacts::read(BrowserModel *model, const PhoneCenter &center) {
  CommandFacts facts;
  facts.model = model;
  facts.phoneReady = center.state().is(PhoneState::Kind::ready);
  // Without a model the remaining facts keep their defaults.
  if (!model)
    return facts;
  facts.location = model->location();
  facts.selectionEmpty = model->selection().ids().isEmpty();
  if (!facts.selectionEmpty) {
    const std::vector<Entry> selected = model->selection().selectedEntries();
    // Five selected entries give 2. Zero is possible too, when the selected ids yield no entries,
    // and firstSelected then stays empty.
    facts.selectedCount = selected.size() > 1 ? 2 : static_cast<int>(selected.size());
    if (!selected.empty())
      facts.firstSelected = selected.front();
  }
  facts.backEmpty = model->backList().empty();
  facts.forwardEmpty = model->forwardList().empty();
  facts.wholePhoneSearch = model->search().isWholePhoneSearch();
  facts.hasGroups = facts.location && facts.location->is(Shortcut::photos);
  facts.viewMode = model->viewMode();
  return facts;
}

} // namespace vantorell
