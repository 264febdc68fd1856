// Moved to broker/windows/scripted_dialogs.h; kept for the server's broker
// client test, which still includes it from here.
#pragma once

#include "broker/windows/scripted_dialogs.h"
