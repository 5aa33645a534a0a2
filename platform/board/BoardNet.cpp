// Socket-server addresses of the board: every interface, the fixed port.
#include "platform/BoardNet.h"

#include <netinet/in.h>

uint32_t BoardServerAddr() { return INADDR_ANY; }

uint16_t BoardPcLinkPort() { return PCLINK_PORT; }

int BoardServerSocket(int) { return -1; }
