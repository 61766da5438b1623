#include "capture/sensing/AccessibilitySnapshot.h"
