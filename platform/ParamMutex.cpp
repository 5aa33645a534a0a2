// The parameter lock (default attributes).
#include "platform/ParamMutex.h"

pthread_mutex_t param_mutex = PTHREAD_MUTEX_INITIALIZER;
