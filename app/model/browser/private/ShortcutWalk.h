#pragma once
// The listing of a shortcut: its roots on each storage, walked where the
// shortcut says, each item once. Blocking, for a pool thread.

#include "bridge/Entry.h"
#include "model/browser/Shortcut.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

namespace vantorell {

class PhoneDevice;
struct Storage;

struct ShortcutWalk {
  // A walk reads at most this many folders per root and storage.
  static constexpr int kListingsPerRoot = 400;

  // Phone errors count as empty folders, so it never fails.
  static std::vector<Entry> list(PhoneDevice &device, const std::vector<Storage> &storages, Shortcut shortcut);
  // The same, keeping in `failure` the first failure met other than a
  // missing folder (the walk goes on past it); a disconnection ends the walk
  // and is thrown.
  static std::vector<Entry> list(PhoneDevice &device, const std::vector<Storage> &storages, Shortcut shortcut,
                                 std::exception_ptr *failure);
  // The same, with `beforeListing` called with each folder of the walk just
  // before it is listed (a refresh forgets the folder there); none when null.
  // `listed`, when given, receives the handles of the folders it listed.
  using FolderHook = std::function<void(std::uint32_t storage, const QString &path)>;
  static std::vector<Entry> list(PhoneDevice &device, const std::vector<Storage> &storages, Shortcut shortcut,
                                 std::exception_ptr *failure, const FolderHook &beforeListing,
                                 std::vector<std::uint32_t> *listed = nullptr);

  // Whether the walk of `shortcut` gathers `entry` (with its path), as it
  // lies now: a change of the phone is taken into the shortcut's items
  // without walking its folders again. Every folder below a walked root
  // counts as walked.
  static bool gathers(Shortcut shortcut, const Entry &entry);
  // Whether the walk of `shortcut` lists the folder `folder` (with its path).
  static bool walks(Shortcut shortcut, const Entry &folder);
};

} // namespace vantorell
