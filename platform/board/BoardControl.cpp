// Front-panel hooks on the board: the panel is hardware, nothing to start.
#include "platform/BoardControl.h"

void BoardPanelStart() {}
void BoardPanelReady() {}
void BoardPanelStop() {}
void BoardKeyTaken(unsigned) {}
void BoardKeyDropped(unsigned, const char*) {}
