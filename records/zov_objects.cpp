/*
 * Completes an IENS with its closing comma and finds fields and records by a linear search in list
 * order.
 */
#include "records/zov_objects.h"

QString normalizeIENS(const QString &iens)
{
    // "12" becomes "12," while "12," stays as it is, so normalizing twice does no harm.
    if (iens.isEmpty() || iens.endsWith(QLatin1Char(','))) {
        return iens;
    }
    return iens + QLatin1Char(',');
}

TZovFieldObj *TZovRecordObj::GetField(const QString &fieldNumber) const
{
    for (const auto &field : Fields) {
        if (field->FieldNumber == fieldNumber) {
            return field.get();
        }
    }
    return nullptr;
}

TZovFieldObj &TZovRecordObj::fieldFor(const QString &fieldNumber)
{
    if (TZovFieldObj *existing = GetField(fieldNumber)) {
        return *existing;
    }
    auto field = std::make_unique<TZovFieldObj>();
    field->FieldNumber = fieldNumber;
    Fields.push_back(std::move(field));
    // The reference is to the object on the heap, so it stays valid when Fields grows.
    return *Fields.back();
}

int TZovRecords::indexOf(const QString &ien) const
{
    // An empty IEN is never found, even if a record has an empty one.
    if (ien.isEmpty()) {
        return -1;
    }
    for (size_t i = 0; i < m_records.size(); ++i) {
        if (m_records[i]->IEN == ien) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TZovRecordPtr TZovRecords::find(const QString &ien) const
{
    const int at = indexOf(ien);
    return at < 0 ? nullptr : m_records.at(static_cast<size_t>(at));
}
