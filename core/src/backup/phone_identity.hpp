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
#include "device/look_alike.hpp"
#include "error/error.hpp"
#include "transfer/control.hpp"

namespace qx::backup {

using device::serial_tells_phones_apart;

// A phone whose serial can't tell it apart shares its phone key, and so its
// backup folder, with every phone of its make and model. Before a run
// (scan-only too) reuses such a folder, the folder's records must be this
// phone's files. Of the records of the parts of the phone the run covers
// (its storages' folders, outside exclusions and folders it couldn't list,
// and not already missing in an earlier run), the ones whose file is still
// on the phone by path and size (and time, where both know it) are the
// evidence, leaving out the stock files every phone of the model holds
// (Alarms, Notifications, Ringtones, Android) unless the records hold
// nothing else. Up to eight of them, spread over the folder, must have the
// bytes recorded: the fingerprint kept with the record, else the head of the
// backup's copy. A phone that deleted most of what it backed up is still
// the phone when what remains matches so; where the phone reads no pieces
// of files, at least a tenth of the records must remain. Otherwise (no
// evidence, or bytes that differ) the run stops with `InvalidArgument`
// saying that the folder may hold another phone's backup, before it writes
// anything or reports any file as gone from the phone (saying so in the words
// that fit why the serial can't tell). For a phone whose
// serial tells it apart this does nothing, unless the phone reports no
// serial right now and the folder's backup names another
// (`Plan::serial_untold`).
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

// The text of that refusal for a phone whose serial is shared, and for one
// that tells no serial right now (its serial may name it alone once told).
std::string another_phone_message();
std::string untold_serial_message();

} // namespace qx::backup
