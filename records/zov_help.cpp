/*
 * Requests a field's help and shows it. FetchAndShow replaces the stored help with GetHelp's
 * result and, if there is one, lets ShowHelp choose between panel and window.
 */
#include "records/zov_help.h"

#include "broker/rpc_broker.h"

TZovHelp::TZovHelp(QObject *parent) : TZovAccess(parent) {}

std::vector<std::pair<QString, QString>> TZovHelp::requiredProps() const
{
    return {{m_fileNumber, QStringLiteral(" File Number")}, {m_fieldNumber, QStringLiteral(" Field Number")}};
}

bool TZovHelp::BuildParams()
{
    CheckBroker();
    CheckProps();
    // The default is written back to the property, so HelpFlags reads "?" after the first request.
    if (m_helpFlags.isEmpty()) {
        m_helpFlags = QStringLiteral("?");
    }
    TRPCBroker &broker = *RPCBroker();
    broker.setRemoteProcedure(QStringLiteral("LMK GET DD HELP"));
    broker.setRpcVersion(QStringLiteral("1"));
    TParamRecord &param = broker.Param()[0];
    param.Kind = TParamType::List;
    param.Mult[mSubscript(QStringLiteral("FILE"))] = m_fileNumber;
    param.Mult[mSubscript(QStringLiteral("FIELD"))] = m_fieldNumber;
    param.Mult[mSubscript(QStringLiteral("FLAGS"))] = m_helpFlags;
    return true;
}

std::unique_ptr<TZovHelpObj> TZovHelp::GetHelp()
{
    BuildParams();
    TRPCBroker &broker = *RPCBroker();
    broker.Call();
    const QStringList &results = broker.Results();
    std::unique_ptr<TZovHelpObj> last;
    TZovErrorList malformed;
    // Starts at the second line and lets each object replace the one before; a reply of one line
    // or none gives null.
    for (int i = 1; i < results.size() && results.at(i) != zovreply::kEndHelp; ++i) {
        last = zovreply::makeHelpObj(results, i, malformed);
    }
    return last;
}

void TZovHelp::FetchAndShow()
{
    // A null result also drops the earlier help, while the panel keeps its text.
    m_lastHelp = GetHelp();
    if (m_lastHelp) {
        ShowHelp();
    }
}

void TZovHelp::ShowHelp()
{
    if (!m_lastHelp) {
        return;
    }
    // The guarded pointer turns null when the label is destroyed; help then goes to Display().
    if (m_panel) {
        // A help text without lines leaves the panel as it is.
        if (!m_lastHelp->HelpText.isEmpty()) {
            m_panel->setText(m_lastHelp->HelpText.first());
        }
        return;
    }
    m_lastHelp->Display();
}

void TZovHelp::ShowFirstLine(const TZovHelpObj *help)
{
    if (m_panel && help && !help->HelpText.isEmpty()) {
        m_panel->setText(help->HelpText.first());
    }
}
