// Message boxes of the record-access components. A box belongs to the
// window that is active when it opens, so that closing it gives the
// activation (and the focus) back to that window.
#pragma once

#include "broker/dialog_service.h"

class QWidget;

// The window a box or modal window of ours opens over.
QWidget *activeOwnerWindow();

TMsgButton showRecordsMessage(const QString &text, TMsgKind kind, TMsgButtons buttons);
