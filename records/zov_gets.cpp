#include "records/zov_gets.h"

#include "broker/rpc_broker.h"
#include "records/zov_data_control.h"

TZovGets::TZovGets(QObject *parent) : TZovAccess(parent) {}

TZovGets::~TZovGets()
{
    // Controls outlive nothing of ours; they only keep a guarded pointer.
    m_controls.clear();
}

void TZovGets::setFileNumber(const QString &value)
{
    // Compares with the old m_fileNumber, so the member is assigned after the loop. Going from "2"
    // to "9", controls on "2" or on no file move to "9", while one on "4" stays.
    for (TZovDataControl *control : std::as_const(m_controls)) {
        if (control->ZovFile().isEmpty() || control->ZovFile() == m_fileNumber) {
            control->setZovFile(value);
        }
    }
    m_fileNumber = value;
}

void TZovGets::setIENS(const QString &value)
{
    m_iens = normalizeIENS(value);
}

std::vector<std::pair<QString, QString>> TZovGets::requiredProps() const
{
    return {{m_fileNumber, QStringLiteral(" File Number")},
            {m_iens, QStringLiteral(" Record Number (IENS)")}};
}

void TZovGets::GetAndFill()
{
    clearErrorList();
    TRPCBroker *broker = RPCBroker();
    // CheckBroker goes first because BuildParams dereferences the broker. When either refuses,
    // nothing is called and m_fields is left untouched.
    if (!CheckBroker() || !BuildParams()) {
        if (broker) {
            broker->setClearParameters(true);
        }
        return;
    }
    broker->Call();
    ReadResults(broker->Results());
    // Has to follow ReadResults, which clears the error list and would wipe errors loaded earlier.
    LoadErrorsAndHelp(*broker);
    if (m_options.testFlag(goDDHelp)) {
        AttachHelp(broker->Results());
    }
}

bool TZovGets::BuildParams()
{
    m_flagText.clear();
    m_optionText.clear();
    CheckProps();
    // Linked controls are filled with both forms, so "IE" is requested whatever GetsFlags holds;
    // without controls, gfExternal alone gives "E".
    if (!m_controls.isEmpty()) {
        m_flagText = QStringLiteral("IE");
    } else {
        if (m_flags.testFlag(gfInternal)) {
            m_flagText += QLatin1Char('I');
        }
        if (m_flags.testFlag(gfExternal)) {
            m_flagText += QLatin1Char('E');
        }
    }
    m_optionText = QStringLiteral("U");
    if (m_options.testFlag(goDDHelp)) {
        m_optionText += QLatin1Char('?');
    }
    TRPCBroker &broker = *RPCBroker();
    broker.setRemoteProcedure(QStringLiteral("LMK GETS ENTRY DATA"));
    broker.setRpcVersion(QStringLiteral("1"));
    TParamRecord &param = broker.Param()[0];
    param.Kind = TParamType::List;
    param.Mult[mSubscript(QStringLiteral("FILE"))] = m_fileNumber;
    param.Mult[mSubscript(QStringLiteral("FIELDS"))] = joinFieldNumbers(m_fieldNumbers);
    param.Mult[mSubscript(QStringLiteral("IENS"))] = m_iens;
    sendIfSet(param.Mult, "FLAGS", m_flagText);
    param.Mult[mSubscript(QStringLiteral("OPTIONS"))] = m_optionText;
    return true;
}

void TZovGets::ReadResults(const QStringList &results)
{
    m_fields.clear();
    clearErrorList();
    ReadData(results);
}

void TZovGets::ReadData(const QStringList &results)
{
    TZovErrorList malformed;
    m_fields = zovreply::readGetsData(results, malformed);
    for (auto &error : malformed) {
        AddError(std::move(error));
    }
}

void TZovGets::AttachHelp(const QStringList &results)
{
    for (TZovDataControl *control : std::as_const(m_controls)) {
        int at = zovreply::findFieldHelp(results, control->ZovFile(), control->ZovField());
        if (at < 0) {
            continue;
        }
        TZovErrorList malformed;
        control->setFieldHelp(zovreply::makeHelpObj(results, at, malformed));
    }
}

// The object belongs to m_fields, so do not keep the pointer past the next reply. Null means the
// last reply had no such field.
TZovFieldObj *TZovGets::GetField(const QString &fieldNumber) const
{
    for (const auto &field : m_fields) {
        if (field->FieldNumber == fieldNumber) {
            return field.get();
        }
    }
    return nullptr;
}

void TZovGets::FillControls()
{
    // A control whose field is absent from the reply keeps what it shows.
    for (TZovDataControl *control : std::as_const(m_controls)) {
        if (const TZovFieldObj *field = GetField(control->ZovField())) {
            control->fillFrom(*field);
        }
    }
}

void TZovGets::GetAndFillControls()
{
    GetAndFill();
    FillControls();
}

void TZovGets::ClearControls()
{
    SetAllControls(QString(), QString(), QString());
}

void TZovGets::SetAllControls(const QString &iens, const QString &internal, const QString &external)
{
    TZovFieldObj field;
    field.setIENS(iens);
    field.Internal = internal;
    field.External = external;
    for (TZovDataControl *control : std::as_const(m_controls)) {
        control->fillFrom(field);
    }
}

void TZovGets::ResetControls(const QString &iens)
{
    // Clearing also passes an empty IENS to the controls, so the new one is set afterwards.
    ClearControls();
    SetControlsIENS(iens);
}

void TZovGets::SetControlsIENS(const QString &iens)
{
    for (TZovDataControl *control : std::as_const(m_controls)) {
        control->SetIENS(iens);
    }
}

void TZovGets::AddControl(TZovDataControl *control, const QString &fieldNumber)
{
    if (!m_controls.contains(control)) {
        m_controls.append(control);
    }
    AddField(fieldNumber);
}

void TZovGets::AddField(const QString &fieldNumber)
{
    if (!m_fieldNumbers.contains(fieldNumber)) {
        m_fieldNumbers.append(fieldNumber);
    }
}

void TZovGets::RemoveControl(TZovDataControl *control, const QString &fieldNumber)
{
    // Unlinked before the search, or the control would count as still showing its own field. With
    // two controls on ".01", removing one keeps ".01" in the request.
    m_controls.removeOne(control);
    const bool stillShown =
        std::any_of(m_controls.cbegin(), m_controls.cend(),
                    [&](const TZovDataControl *other) { return other->ZovField() == fieldNumber; });
    if (!stillShown) {
        RemoveField(fieldNumber);
    }
}

void TZovGets::RemoveField(const QString &fieldNumber)
{
    m_fieldNumbers.removeOne(fieldNumber);
}

QString InternalValue(const TZovGets &gets, const QString &fieldNumber)
{
    const TZovFieldObj *value = gets.GetField(fieldNumber);
    return value ? value->Internal : QString();
}

QString ExternalValue(const TZovGets &gets, const QString &fieldNumber)
{
    const TZovFieldObj *value = gets.GetField(fieldNumber);
    return value ? value->External : QString();
}
