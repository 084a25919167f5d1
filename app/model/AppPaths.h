#pragma once
// The application's three folders on this computer. Nothing is cached: every
// read looks at the environment and the file system again. Any thread.

#include <QString>

namespace vantorell {

class AppPaths {
public:
  // The data folder, holding the import history "imports.json":
  // $VANTORELL_DATA_DIR exactly as given when set (a relative path taken from
  // the current folder), else "$XDG_DATA_HOME/Vantorell" (~/.local/share).
  // Never created here: whoever first writes into it makes it.
  static QString data();
  // The journal of the copies to a phone under way, in the data folder
  // ("uploads-under-way.json"): what a run killed in the middle of a copy
  // left on the phone is settled from it.
  static QString uploadsJournal();
  // The caches folder, holding the updater's staged releases:
  // $VANTORELL_CACHE_DIR when set, else "$XDG_CACHE_HOME/com.kelvra.vantorell"
  // (~/.cache). Never created here.
  static QString caches();
  // A private temporary folder for downloads opened on this computer and file
  // promises: "<temp>/Vantorell-<uid>", made with mode 0700, used only when it
  // is a real folder (not a link) owned by this user. When someone else got
  // there first, a fresh private folder made for this run instead. Made on
  // every read when missing; a failure to make it does not stop the read.
  static QString temporary();
};

} // namespace vantorell
