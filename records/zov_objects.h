// The small objects into which record-access replies are broken: field,
// error, help and record objects, and the explicit changes of a writer.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TZovHelpObj;

// An IENS always ends with ","; an empty one stays empty.
QString normalizeIENS(const QString &iens);

// One field of one entry.
class TZovFieldObj
{
public:
    QString IENS() const { return m_iens; }
    void setIENS(const QString &value) { m_iens = normalizeIENS(value); }

    QString FieldNumber;
    QString External;
    QString Internal;
    QStringList WPText;

private:
    QString m_iens;
};

// One error of a reply.
class TZovErrorObj
{
public:
    virtual ~TZovErrorObj() = default;

    // One modal error window; its Help button shows the help list.
    virtual void Display(bool showHelpButton,
                         const std::vector<std::unique_ptr<TZovHelpObj>> &helpList) const;

    QString ErrorNumber;
    QString FileNumber;
    QString Field;
    QString IENS;
    QStringList ErrorText;
    QStringList ErrorParams;
};

// One help text.
class TZovHelpObj
{
public:
    virtual ~TZovHelpObj() = default;

    // One modal help window.
    virtual void Display() const;

    QString FileNumber;
    QString FieldNumber;
    QStringList HelpText;
};

using TZovFieldList = std::vector<std::unique_ptr<TZovFieldObj>>;
using TZovErrorList = std::vector<std::unique_ptr<TZovErrorObj>>;
using TZovHelpList = std::vector<std::unique_ptr<TZovHelpObj>>;

// One entry returned by a lister or finder.
class TZovRecordObj
{
public:
    // The first field object with that number, or nothing.
    TZovFieldObj *GetField(const QString &fieldNumber) const;
    // The field object with that number, created and appended when absent.
    TZovFieldObj &fieldFor(const QString &fieldNumber);

    QString IEN;
    TZovFieldList Fields;
    QStringList IXValues;
    QStringList IXInternal;
    QStringList WriteIDs;
};

// Records are shared between a lister, the items of the list that shows
// them and a lookup's selection, so none of them dangles when another is
// refilled.
using TZovRecordPtr = std::shared_ptr<TZovRecordObj>;

// Records by IEN in list order; an IEN may occur twice, lookups find the first.
class TZovRecords
{
public:
    void add(const TZovRecordPtr &record) { m_records.push_back(record); }
    void clear() { m_records.clear(); }
    int count() const { return static_cast<int>(m_records.size()); }
    bool isEmpty() const { return m_records.empty(); }
    const TZovRecordPtr &at(int index) const { return m_records.at(static_cast<size_t>(index)); }
    int indexOf(const QString &ien) const;
    // Nothing for an empty or unknown IEN.
    TZovRecordPtr find(const QString &ien) const;

    auto begin() const { return m_records.begin(); }
    auto end() const { return m_records.end(); }

private:
    std::vector<TZovRecordPtr> m_records;
};

// One line of a pick list: the text shown and the record behind it.
struct TZovListItem
{
    QString text;
    TZovRecordPtr record;
};
using TZovItemList = QList<TZovListItem>;

// One explicit change queued on a writer.
class TZovFDAObj
{
public:
    QString IENS() const { return m_iens; }
    void setIENS(const QString &value) { m_iens = normalizeIENS(value); }

    QString FieldNumber;
    QString FileNumber;
    QString Value;

private:
    QString m_iens;
};
