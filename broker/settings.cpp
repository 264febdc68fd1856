#include "broker/settings.h"

#include <QDir>

namespace {

QString fileName(TRegRoot root)
{
    return root == TRegRoot::Machine ? QStringLiteral("machine.ini") : QStringLiteral("user.ini");
}

} // namespace

std::unique_ptr<QSettings> OpenSettings(TRegRoot root)
{
    const QString folder = qEnvironmentVariable(kSettingsDirVariable);
    if (!folder.isEmpty()) {
        return std::make_unique<QSettings>(QDir(folder).filePath(fileName(root)), QSettings::IniFormat);
    }
#ifdef Q_OS_WIN
    // The registry itself: the key paths ("Software\\Tolvane\\Broker") are
    // groups under the machine's or the user's root key.
    auto settings =
        std::make_unique<QSettings>(root == TRegRoot::Machine ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                                              : QStringLiteral("HKEY_CURRENT_USER"),
                                    QSettings::NativeFormat);
#else
    const auto scope = root == TRegRoot::Machine ? QSettings::SystemScope : QSettings::UserScope;
    auto settings = std::make_unique<QSettings>(QSettings::IniFormat, scope, QStringLiteral("Tolvane"),
                                                QStringLiteral("settings"));
#endif
    // The user key is its own: machine values must not show through it.
    settings->setFallbacksEnabled(false);
    return settings;
}

QString SettingsGroup(const QString &keyPath)
{
    QString group = keyPath;
    // QSettings nests groups by "/": "Software\Tolvane\Broker" becomes "Software/Tolvane/Broker".
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return group;
}
