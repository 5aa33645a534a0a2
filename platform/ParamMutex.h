// The parameter lock: serialises every change of the settings between the
// UI thread and the remote-control threads.
#pragma once

#include <pthread.h>

extern pthread_mutex_t param_mutex;
