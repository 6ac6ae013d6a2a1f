#pragma once

// The awaiting of a dialog moved to the design system, where every screen library reaches it.
#include "design_system/feedback/dialog_await.h"
