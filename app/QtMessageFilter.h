#pragma once
// Keeps Qt's notices that no user can act on off the terminal the window
// program was started from; every other message passes as before.

// Installs the filter in front of whatever handler is installed now. Call it
// once, before the QApplication is made.
void InstallQtMessageFilter();
