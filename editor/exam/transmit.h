// Sending the exam to JPT through the server, its deletion and its
// re-transmission.
#pragma once

#include "editor/exam/exam_session.h"

#include <QString>

class TRPCBroker;

// The five literal parameters of the transmission calls.
void SetTransmitParams(const TExamSession &exam, const QString &DFN);
// Sends the signed exam; true when the server accepted it. Broker and
// availability failures are reported here, the caller reports a refusal.
bool TransmitRecord(const TExamSession &exam, const QString &IEN, const QString &DFN);
// Sends the deletion of a transmitted exam; true when the server accepted it.
bool SendDeletion(const TExamSession &exam, const QString &IEN, const QString &DFN);

// The Delete Record and Re-transmit Record menu commands.
void mDeleteClick(const TExamSession &exam);
void mRetransmitClick(const TExamSession &exam);

// The setting under the site key that holds the telephone number of the JPT
// support desk, and the number used while it is not set.
inline const QString kJptSupportPhoneSetting = QStringLiteral("JptSupportPhone");
QString JptSupportPhone();
