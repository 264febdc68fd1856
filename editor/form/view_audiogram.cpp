/*
 * Finds the display program, builds its command line from the open exam and starts it detached.
 * ViewAudiogram ties the steps together; the path search, the arguments and the start are separate
 * functions that can be called on their own. A failed start is reported to the user here, so
 * callers need no message of their own.
 */
#include "editor/form/view_audiogram.h"

#include "broker/dialog_service.h"
#include "broker/utilities.h"
#include "editor/exam/exam_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

const QString kDisplayProgramSetting = QStringLiteral("DisplayProgram");

// A folder can carry the executable bit too, hence the test for a file.
bool isProgram(const QString &path)
{
    const QFileInfo file(path);
    return file.isFile() && file.isExecutable();
}

// "123," becomes "123"; with several levels the digits run together, "4,123," giving "4123".
QString IenOf(const QString &IENS)
{
    return Translate(IENS, QStringLiteral(","), QString());
}

} // namespace

QString DisplayProgramName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("ZEHLPILU3.exe");
#else
    return QStringLiteral("ZEHLPILU3");
#endif
}

QString DisplayProgramPath(const QString &editorProgram)
{
    const QDir editorFolder = QFileInfo(editorProgram).absoluteDir();
    // Tried in order, so the machine setting cannot override a program found in either folder.
    const QString candidates[] = {
        editorFolder.filePath(DisplayProgramName()),
        QDir::cleanPath(editorFolder.filePath(QStringLiteral("../display/") + DisplayProgramName())),
    };
    for (const QString &candidate : candidates) {
        if (isProgram(candidate)) {
            return candidate;
        }
    }
    const QString configured = ReadRegData(TRegRoot::Machine, kEditorSettingsKey, kDisplayProgramSetting);
    return configured.isEmpty() ? DisplayProgramName() : configured;
}

QStringList ViewAudiogramArguments(const TExamValues &values)
{
    // Works from IENS, not IEN, so the result does not depend on ViewAudiogram having run first.
    return {QStringLiteral("DFN=") + values.patient.DFN, QStringLiteral("IEN=") + IenOf(values.IENS),
            QStringLiteral("P=") + values.connection.port, QStringLiteral("S=") + values.connection.server};
}

bool StartAudiogram(const QString &program, const QStringList &arguments, QWidget *parent, qint64 *pid)
{
    // True means the process was launched, not that its sign-on succeeded.
    if (QProcess::startDetached(program, arguments, QString(), pid)) {
        return true;
    }
    TMessage message;
    message.text = QStringLiteral("Failed to execute Audiogram ");
    message.kind = TMsgKind::Error;
    message.buttons = TMsgButton::Ok;
    dialogs().showMessage(message, parent);
    return false;
}

bool ViewAudiogram(TExamValues &values, QWidget *parent, qint64 *pid)
{
    // Set before the start, so the new IEN stays in `values` even when the launch fails.
    values.IEN = IenOf(values.IENS);
    return StartAudiogram(DisplayProgramPath(QCoreApplication::applicationFilePath()),
                          ViewAudiogramArguments(values), parent, pid);
}
