// Shared fixture of the shell tests: a private settings folder and a
// scripted dialog seam per test.
#pragma once

#include "broker/settings.h"
#include "broker/windows/scripted_dialogs.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv(kSettingsDirVariable, m_dir.filePath(QStringLiteral("settings")).toLocal8Bit());
    }
    void TearDown() override { qunsetenv(kSettingsDirVariable); }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir m_dir;
    TScriptedDialogsGuard m_dialogs;
};
