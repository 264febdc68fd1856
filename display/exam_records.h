// The record-access components of the display's exam selection: the patient
// reader (file 2), the exam reader (file 509850.9) and the exam lookup by
// patient, on the main window's broker.
#pragma once

#include <QString>

#include <memory>

class TRPCBroker;
class TZovGets;
class TZovLister;
class TZovLookUp;

class TExamRecords
{
public:
    explicit TExamRecords(TRPCBroker &broker);
    ~TExamRecords();

    // The lookup dialog over the exams by patient; true with the chosen IEN.
    bool lookUpExam(QString &ien);

    TZovGets &ZovGetsDFN() { return *m_getsDFN; }
    TZovGets &ZovAudGets() { return *m_audGets; }
    TZovLister &ZovAudLister() { return *m_audLister; }
    TZovLookUp &ZovAudLkUp() { return *m_audLookUp; }

private:
    std::unique_ptr<TZovGets> m_getsDFN;
    std::unique_ptr<TZovGets> m_audGets;
    std::unique_ptr<TZovLister> m_audLister;
    std::unique_ptr<TZovLookUp> m_audLookUp;
};
