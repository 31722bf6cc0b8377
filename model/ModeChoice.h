#pragma once
// What the two mode items of the "Setting" menu choose between. The engine's
// mode and erase flag are the one record of it: the check marks and the file
// bar's button are drawn from them, never kept on their own.
//
// Three states, at most one item checked:
//   Download  neither item checked   mode 0, erase flag 0   "Open SDL"
//   Serial    "Download Serial No."  mode 1, erase flag 0   "Open SER"
//   Erase     "Erase Key"            mode 1, erase flag 1   "Open SER"
// Choosing the checked item goes back to Download; choosing the other item
// goes to that item's state.

#include "link/api/LinkTypes.h"

enum class LinkChoice { Download, Serial, Erase };
enum class ModeItem { DownloadSerialNo, EraseKey };

// The state the engine is in. In download mode the erase flag plays no part.
LinkChoice ChoiceOf(LinkMode mode, int eraseKey);

// The state after the user chose item.
LinkChoice AfterChoosing(LinkChoice current, ModeItem item);

LinkMode ModeOf(LinkChoice choice);
int EraseKeyOf(LinkChoice choice);
