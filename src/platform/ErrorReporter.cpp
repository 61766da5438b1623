#include "platform/ErrorReporter.h"
