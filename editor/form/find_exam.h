// The editor's "Find Patient Audiogram" window: the display program's, taller,
// with its OK button named Button1 and the editor's finder fields.
#pragma once

#include "records/find_window.h"

namespace editor {

class TfFind : public ::TfFind
{
    Q_OBJECT

public:
    explicit TfFind(TRPCBroker &broker, QWidget *parent = nullptr);

    QPushButton *Button1 = nullptr;
};

} // namespace editor
