// The key of the editor's own machine settings (the checks' settings,
// DisplayProgram, SpeechMaterialsAddress for the speech page's help).
#pragma once

#include <QString>

inline const QString kEditorSettingsKey = QStringLiteral("Software\\Tolvane\\Editor");
