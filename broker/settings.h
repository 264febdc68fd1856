// Settings layer: the machine key and the user key on QSettings (INI files).
// The machine key is the system scope, the user key the user scope; when
// TOLVANE_SETTINGS_DIR is set both live in that folder as machine.ini and
// user.ini (tests, portable installs).
#pragma once

#include <QSettings>
#include <QString>

#include <memory>

enum class TRegRoot
{
    Machine,
    User
};

inline constexpr const char *kSettingsDirVariable = "TOLVANE_SETTINGS_DIR";

// The broker's key and the names of its values.
inline const QString kBrokerKey = QStringLiteral("Software\\Tolvane\\Broker");
inline const QString kServersKey = QStringLiteral("Software\\Tolvane\\Broker\\Servers");

// A fresh QSettings on the scope's file; nothing is cached, so a changed
// TOLVANE_SETTINGS_DIR takes effect at the next call.
std::unique_ptr<QSettings> OpenSettings(TRegRoot root);

// "Software\Tolvane\Broker" becomes the group "Software/Tolvane/Broker".
QString SettingsGroup(const QString &keyPath);
