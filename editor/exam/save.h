// Saving the exam: the writers' queues in their fixed order, the visit tab
// with signing and transmission, the averages the threshold boxes queue, and
// the question on exit. No broker failure escapes these functions: a lost
// link keeps every queue, says so and offers to sign on again.
#pragma once

#include "editor/exam/exam_session.h"

#include <QString>

// The Save menu command. False when a broker failure kept queues unsent
// (the user was told); refusals by the server are reported and count as sent.
bool mSaveClick(const TExamSession &exam);
// Saves every writer but the visit writer, then reloads the tabs.
void mSaveRClick(const TExamSession &exam);
// Saves the visit writer, then signs and transmits a date signed.
void SaveVisitTab(const TExamSession &exam);

// Recompute and queue the averages of one ear ("R" or "L").
void ComputePta4(const TExamSession &exam, const QString &ear);
void ComputePta3AndPta2(const TExamSession &exam, const QString &ear);
// Whether any writer still holds queued changes.
bool HasUnsavedChanges(const TExamSession &exam);

// The Exit command and the form's close: asks to save when there is anything
// to save. True when the program is to end (the broker is then disconnected);
// false when the user cancelled, or a save asked for could not reach the
// server (the user declined to sign on again), so that nothing typed is lost.
bool mExitClick(const TExamSession &exam);

// After a lost link: says so and offers to sign on again. True when the
// broker is connected again in the editor's context.
bool OfferSignOnAgain(const TExamSession &exam);
// Makes a link lost while the editor is idle (the keep-alive call fails)
// offer to sign on again at once and then save what is queued; declined,
// the queues stay for the next Save, which stays enabled. The session must
// outlive the broker's link.
void WatchLink(const TExamSession &exam);
// What the editor does wherever it finds the link lost: the offer to sign on
// again, then the save of what is queued; declined, Save stays enabled.
void LinkLost(const TExamSession &exam);
