// Whether a backup folder's files are the phone's own when its serial number
// can't tell it from other phones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backup/plan.hpp"
#include "device/device.hpp"
#include "error/error.hpp"
#include "transfer/control.hpp"

namespace qx::backup {

// Whether a serial number names one phone. Many inexpensive phones report a
// placeholder, the same on every unit of a model: none at all, one character
// repeated ("0000000000000000") or the digits counted up
// ("0123456789ABCDEF", "1234567890ABCDEF"). Letter case takes no part.
bool serial_tells_phones_apart(std::string_view serial);

// A phone whose serial can't tell it apart shares its phone key, and so its
// backup folder, with every phone of its make and model. Before a run
// (scan-only too) reuses such a folder, the folder's records must look like
// this phone's files:
// - in bulk: of the records of the parts of the phone the run covers (its
//   storages' folders, outside exclusions and folders it couldn't list, and
//   not already missing in an earlier run), at least a tenth has a file of
//   its path and size on the phone;
// - by their bytes: of the files whose path, size and time match their
//   records, up to eight, spread over the folder, begin with their copy's
//   bytes (where the phone reads pieces of files).
// Otherwise the run stops with `InvalidArgument` saying that the folder may
// hold another phone's backup, before it writes anything or reports any file
// as gone from the phone. For a phone whose serial tells it apart this does
// nothing.
Status check_same_phone(const device::Device& device, const Plan& plan, const std::vector<Found>& found,
                        const std::vector<std::pair<uint32_t, std::string>>& unlisted,
                        const transfer::Control& control);

// A memory card of one make and size as another (same slot, label and
// capacity) can't be told from it by what the phone says of it. Before the
// run classifies anything, each card is matched against the folders the
// manifest keeps for cards alike to it: a folder whose recorded files are on
// the card (by path, size and time; by their bytes where only a few are, as
// after a camera numbered a new card's photos from 1 again) is the card's.
// A card matching none of them, while it holds files, is another card: it
// gets a folder of its own (plan.card_apart tells which folder it is not),
// so that nothing of the other card is replaced, counted as backed up or
// offered as gone from the phone. The found files' local paths follow.
Status resolve_cards(const device::Device& device, Plan& plan, std::vector<Found>& found,
                     const transfer::Control& control);

// The text of that refusal.
std::string another_phone_message();

} // namespace qx::backup
