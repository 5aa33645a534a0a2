// Hooks between the firmware and the board's front-panel hardware.
#pragma once

// Starts whatever delivers front-panel, power-button and USB-disk events
// (nothing on the board: they are hardware).
void BoardPanelStart();
// The instrument runs (its UI loop has made a first pass).
void BoardPanelReady();
// Stops what BoardPanelStart started (at the end of the program).
void BoardPanelStop();
// The UI thread ran a front-panel key made of events key events (a knob's
// merged steps: one per step).
void BoardKeyTaken(unsigned events);
// The key input dropped a front-panel key of events key events, for reason
// (a static text: a remote lock, a full queue).
void BoardKeyDropped(unsigned events, const char* reason);
