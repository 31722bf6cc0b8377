/*
 * Converts between the engine's mode with its erase flag and the menu's three states, keeping
 * nothing between calls.
 */
#include "ModeChoice.h"

LinkChoice ChoiceOf(LinkMode mode, int eraseKey) {
    // The flag is ignored here, so mode 0 with flag 1 gives Download, which EraseKeyOf turns into
    // 0.
    if (mode != kLinkModeSerial) {
        return LinkChoice::Download;
    }
    return eraseKey != 0 ? LinkChoice::Erase : LinkChoice::Serial;
}

LinkChoice AfterChoosing(LinkChoice current, ModeItem item) {
    const LinkChoice itemState =
        item == ModeItem::EraseKey ? LinkChoice::Erase : LinkChoice::Serial;
    return current == itemState ? LinkChoice::Download : itemState;
}

LinkMode ModeOf(LinkChoice choice) {
    return choice == LinkChoice::Download ? kLinkModeDownload : kLinkModeSerial;
}

int EraseKeyOf(LinkChoice choice) {
    return choice == LinkChoice::Erase ? 1 : 0;
}
