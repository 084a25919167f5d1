#pragma once
// Finding an entry by its name among those a window's model lists.

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryList.h"
#include "model/browser/FolderListing.h"

#include <gtest/gtest.h>

namespace vantorell::testing {

// The entry named `name` that `model` lists; a failure, and an empty entry,
// when it lists none.
inline Entry listed(const BrowserModel &model, const QString &name) {
  for (const Entry &entry : (*model.rows().items()))
    if (entry.name == name)
      return entry;
  ADD_FAILURE() << "not listed: " << name.toStdString();
  return {};
}

} // namespace vantorell::testing
