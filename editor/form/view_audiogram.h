// "View Audiogram": the display program started as a process of its own for
// the exam that is open. The editor keeps no link with it; the display
// program signs on by itself with the server and port it is given.
#pragma once

#include "editor/exam/editor_settings.h"

#include <QString>
#include <QStringList>

class QWidget;
struct TExamValues;

// The display program's file name, without a folder.
QString DisplayProgramName();

// Where the display program is looked for, in this order:
//   1. beside the editor's own program file (an installed pair),
//   2. in the display/ folder beside the editor's folder (the build tree:
//      build/editor/ZEHLPILU3E and build/display/ZEHLPILU3),
//   3. the machine setting DisplayProgram under "Software\Tolvane\Editor",
//   4. the bare name, found through the system's search path at start.
// The first two count only when the file is there and executable.
QString DisplayProgramPath(const QString &editorProgram);

// The display program's arguments for the open exam: DFN=, IEN= (the IENS
// with its commas removed), P= and S=, in that order. An empty value stays
// empty, so with no exam open the display program offers its own choice.
QStringList ViewAudiogramArguments(const TExamValues &values);

// Starts `program` with `arguments` as a detached process, without a shell:
// no argument can become a command. On failure shows "Failed to execute
// Audiogram " as an error box and returns false. `pid` receives the new
// process's id when given.
bool StartAudiogram(const QString &program, const QStringList &arguments, QWidget *parent = nullptr,
                    qint64 *pid = nullptr);

// The menu command: sets values.IEN from values.IENS, then starts the display
// program found by DisplayProgramPath for the running editor, as
// StartAudiogram does. Always available, also with no exam open.
bool ViewAudiogram(TExamValues &values, QWidget *parent = nullptr, qint64 *pid = nullptr);
