#include "shell/application_title.h"

#include <QCoreApplication>

QString ApplicationTitle(TShellProgram program)
{
    return program == TShellProgram::Display ? QStringLiteral("PILU3 Audiogram Display")
                                             : QStringLiteral("Audiometric Exam Edit");
}

void SetApplicationTitle(TShellProgram program)
{
    // The dialog seam titles a message without a title of its own with the
    // application's name.
    QCoreApplication::setApplicationName(ApplicationTitle(program));
}
