/*
 * Client stubs for the server's remote methods. Each call names the method as "ServerClass.Method"
 * and sends its arguments as a positional JSON array through TDataSnapConnection::ExecuteMethod.
 * Execute refuses answers with too few values, and TAnswer reads each value by position, throwing
 * EWireProtocolError when a value is of the wrong kind. Out parameters come first in the answer,
 * and the function result follows them at the last index. Dates and doubles are wrapped through
 * TWireValue by DT and D, while ints, bools and strings go into the array directly.
 */
#include "session/ServerMethodsClient.h"

#include "session/DataSnapConnection.h"
#include "wire/WireClient.h"
#include "wire/WireErrors.h"
#include "wire/WireStream.h"
#include "wire/WireValue.h"

namespace {

// Reads the values of one answer by position, refusing values of the wrong kind so that a
// confused server cannot hand the caller garbage.
class TAnswer
{
public:
    TAnswer(const QString &method, const QJsonArray &values)
        : m_method(method)
        , m_values(values)
    {
    }

    // Every scalar reader hands Take the matching TWireValue converter. Indices are never
    // range-checked here, because Execute has already made sure the answer holds at least the
    // expected number of values.
    int Int32(int index) const { return Take(index, &TWireValue::ToInt32); }
    qint64 Int64(int index) const { return Take(index, &TWireValue::ToInt64); }
    double Double(int index) const { return Take(index, &TWireValue::ToDouble); }
    bool Bool(int index) const { return Take(index, &TWireValue::ToBool); }
    QString Text(int index) const { return Take(index, &TWireValue::ToText); }
    // Values are read as local time unless the caller passes a spec; GetUTCTime passes Qt::UTC.
    QDateTime DateTime(int index, Qt::TimeSpec spec = Qt::LocalTime) const
    {
        bool ok = false;
        const QDateTime value = TWireValue::ToDateTime(m_values.at(index), spec, &ok);
        if (!ok)
            Fail(index);
        return value;
    }
    TWireTable Table(int index) const
    {
        // The kind is checked before FromJson, so a non-table value throws instead of yielding an
        // empty table.
        const QJsonValue value = m_values.at(index);
        if (!TWireValue::IsTable(value))
            Fail(index);
        return TWireTable::FromJson(value.toObject());
    }
    // No kind check is done here; DownloadReport uses this to check a stream reference itself.
    QJsonValue Raw(int index) const { return m_values.at(index); }

private:
    template<typename T>
    T Take(int index, T (*convert)(const QJsonValue &, bool *)) const
    {
        bool ok = false;
        const T value = convert(m_values.at(index), &ok);
        if (!ok)
            Fail(index);
        return value;
    }
    [[noreturn]] void Fail(int index) const
    {
        throw EWireProtocolError(QStringLiteral("%1: answer value %2 is of the wrong kind").arg(m_method).arg(index));
    }

    QString m_method;
    QJsonArray m_values;
};

QJsonValue DT(const QDateTime &value)
{
    return TWireValue::FromDateTime(value);
}

QJsonValue D(double value)
{
    return TWireValue::FromDouble(value);
}

// The out values that GetLatestProject and GetLatestProjectEx share, at 0 to 8.
void ReadLatestProject(const TAnswer &a, int &ID, QDateTime &Time, bool &Closed, double &Amount, QString &BarCode,
                       QString &ProjectCode, QString &ProjectCaption, QString &Comment, QString &Msg)
{
    ID = a.Int32(0);
    Time = a.DateTime(1);
    Closed = a.Bool(2);
    Amount = a.Double(3);
    BarCode = a.Text(4);
    ProjectCode = a.Text(5);
    ProjectCaption = a.Text(6);
    Comment = a.Text(7);
    Msg = a.Text(8);
}

// The out values of QueryWorkTime and QueryWorkTimeEx, at 0 to 6; the result follows at 7.
bool ReadWorkTime(const TAnswer &a, int &Direction, QDateTime &Last, int &Code, int &Today, int &Required,
                  int &BalanceType, int &Balance)
{
    Direction = a.Int32(0);
    Last = a.DateTime(1);
    Code = a.Int32(2);
    Today = a.Int32(3);
    Required = a.Int32(4);
    BalanceType = a.Int32(5);
    Balance = a.Int32(6);
    return a.Bool(7);
}

} // namespace

TDSProxyBase::TDSProxyBase(TDataSnapConnection *ADBXConnection, bool AInstanceOwner)
    : FConnection(ADBXConnection)
    , FInstanceOwner(AInstanceOwner)
{
}

// The method name is qualified with the server class name, so methods with the same name on
// different classes reach different server objects.
QJsonArray TDSProxyBase::Execute(const QString &method, const QJsonArray &params, int expectedValues) const
{
    const QString text = ServerClassName() + QLatin1Char('.') + method;
    // With no connection, the call throws before anything is sent.
    if (!FConnection)
        throw EIdNotConnected();
    const QJsonArray values = FConnection->ExecuteMethod(text, params);
    // Only a shortfall is refused; extra values are ignored. Example: GetLoginInfo expects 18, so
    // an answer of 17 throws "...: 17 values answered, 18 expected".
    if (values.size() < expectedValues) {
        throw EWireProtocolError(
            QStringLiteral("%1: %2 values answered, %3 expected").arg(text).arg(values.size()).arg(expectedValues));
    }
    return values;
}

// --- TServerMethods1 ---

QString TServerMethods1Client::GetSessionName()
{
    // The method name appears twice, once for the call and once for the error text, and the two
    // must stay equal so that errors name the method that failed.
    return TAnswer(QStringLiteral("GetSessionName"), Execute(QStringLiteral("GetSessionName"), {}, 1)).Text(0);
}

QString TServerMethods1Client::GetProsuperCfg()
{
    return TAnswer(QStringLiteral("GetProsuperCfg"), Execute(QStringLiteral("GetProsuperCfg"), {}, 1)).Text(0);
}

QString TServerMethods1Client::GetLoginFinfo()
{
    return TAnswer(QStringLiteral("GetLoginFinfo"), Execute(QStringLiteral("GetLoginFinfo"), {}, 1)).Text(0);
}

QString TServerMethods1Client::GetVersion()
{
    return TAnswer(QStringLiteral("GetVersion"), Execute(QStringLiteral("GetVersion"), {}, 1)).Text(0);
}

std::unique_ptr<TWireStream> TServerMethods1Client::DownloadReport(int Hnro, const QDateTime &FromDate,
                                                                   const QDateTime &TodDate, qint64 &Size)
{
    // The answer holds the size at 0 and a stream reference at 1.
    const QJsonArray values = Execute(QStringLiteral("DownloadReport"), {Hnro, DT(FromDate), DT(TodDate)}, 2);
    const TAnswer answer(QStringLiteral("DownloadReport"), values);
    // Size is written before the reference is checked, so it may already be set when the call
    // throws.
    Size = answer.Int64(0);
    const QJsonValue ref = answer.Raw(1);
    if (!TWireValue::IsStreamRef(ref))
        throw EWireProtocolError(QStringLiteral("DownloadReport: the result is not a stream"));
    // The stream is opened on the same connection that answered, from the reference it sent.
    return Connection()->OpenStream(ref);
}

bool TServerMethods1Client::ChangeDsPassWord(const QString &Email, const QString &CurrentPassword,
                                             const QString &NewPassWord)
{
    return TAnswer(QStringLiteral("ChangeDsPassWord"),
                   Execute(QStringLiteral("ChangeDsPassWord"), {Email, CurrentPassword, NewPassWord}, 1))
        .Bool(0);
}

bool TServerMethods1Client::GenerateNewDsPassword(const QString &Email)
{
    return TAnswer(QStringLiteral("GenerateNewDsPassword"), Execute(QStringLiteral("GenerateNewDsPassword"), {Email}, 1))
        .Bool(0);
}

TWireTable TServerMethods1Client::CalculateWorkTimes(int Hnro, const QDateTime &FromDate, const QDateTime &ToDate,
                                                     int &AlkuSaldo, int &LoppuSaldo)
{
    // Both balances come before the table, which is the result at 2.
    const TAnswer answer(QStringLiteral("CalculateWorkTimes"),
                         Execute(QStringLiteral("CalculateWorkTimes"), {Hnro, DT(FromDate), DT(ToDate)}, 3));
    AlkuSaldo = answer.Int32(0);
    LoppuSaldo = answer.Int32(1);
    return answer.Table(2);
}

TWireTable TServerMethods1Client::GetSalaryEvents()
{
    return TAnswer(QStringLiteral("GetSalaryEvents"), Execute(QStringLiteral("GetSalaryEvents"), {}, 1)).Table(0);
}

// --- TLeimausServerMethods ---

int TLeimausServerMethodsClient::GetVersion()
{
    // Answered as an integer, unlike TServerMethods1Client::GetVersion, which reads text; the
    // class prefix added in Execute keeps the two calls apart.
    return TAnswer(QStringLiteral("GetVersion"), Execute(QStringLiteral("GetVersion"), {}, 1)).Int32(0);
}

bool TLeimausServerMethodsClient::GetLoginInfo(QString &UserName, QString &FullName, int &Id, int &Hnro, int &Osasto,
                                               int &Tyoryhma, int &Hallinta, int &EMan, int &Prosuper, int &Lman,
                                               int &Tvaika, bool &WinAuth, bool &Admin, bool &Sms, bool &modifyw,
                                               bool &modifyp, bool &Internet)
{
    // Seventeen out values sit at 0 to 16 and the result at 17, which is why 18 values are
    // required.
    const TAnswer a(QStringLiteral("GetLoginInfo"), Execute(QStringLiteral("GetLoginInfo"), {}, 18));
    UserName = a.Text(0);
    FullName = a.Text(1);
    Id = a.Int32(2);
    Hnro = a.Int32(3);
    Osasto = a.Int32(4);
    Tyoryhma = a.Int32(5);
    Hallinta = a.Int32(6);
    EMan = a.Int32(7);
    Prosuper = a.Int32(8);
    Lman = a.Int32(9);
    Tvaika = a.Int32(10);
    WinAuth = a.Bool(11);
    Admin = a.Bool(12);
    Sms = a.Bool(13);
    modifyw = a.Bool(14);
    modifyp = a.Bool(15);
    Internet = a.Bool(16);
    return a.Bool(17);
}

void TLeimausServerMethodsClient::SetDeviceInfo(const QString &Snro, const QString &Name, const QString &MAC,
                                                const QString &IP)
{
    // Zero values are expected, so any answer is accepted and none of it is read.
    Execute(QStringLiteral("SetDeviceInfo"), {Snro, Name, MAC, IP}, 0);
}

int TLeimausServerMethodsClient::GetCodeCount()
{
    return TAnswer(QStringLiteral("GetCodeCount"), Execute(QStringLiteral("GetCodeCount"), {}, 1)).Int32(0);
}

QString TLeimausServerMethodsClient::GetCodesCfg()
{
    return TAnswer(QStringLiteral("GetCodesCfg"), Execute(QStringLiteral("GetCodesCfg"), {}, 1)).Text(0);
}

int TLeimausServerMethodsClient::AddProjectID(const QJsonArray &Codes, QString &BarCode)
{
    // The array is wrapped as one QJsonValue so that the whole list of codes goes as the single
    // parameter rather than becoming the parameter list itself.
    const TAnswer a(QStringLiteral("AddProjectID"), Execute(QStringLiteral("AddProjectID"), QJsonArray{QJsonValue(Codes)}, 2));
    // The bar code out value is at 0, and the integer result follows at 1.
    BarCode = a.Text(0);
    return a.Int32(1);
}

bool TLeimausServerMethodsClient::AddSalaryEvent(int Hnro, int Code, double Amount, const QDateTime &Time)
{
    return TAnswer(QStringLiteral("AddSalaryEvent"),
                   Execute(QStringLiteral("AddSalaryEvent"), {Hnro, Code, D(Amount), DT(Time)}, 1))
        .Bool(0);
}

bool TLeimausServerMethodsClient::GetLatestProject(int Hnro, int &ID, QDateTime &Time, bool &Closed, double &Amount,
                                                   QString &BarCode, QString &ProjectCode, QString &ProjectCaption,
                                                   QString &Comment, QString &Msg)
{
    const TAnswer a(QStringLiteral("GetLatestProject"), Execute(QStringLiteral("GetLatestProject"), {Hnro}, 10));
    // The shared reader fills positions 0 to 8, so the result sits at 9.
    ReadLatestProject(a, ID, Time, Closed, Amount, BarCode, ProjectCode, ProjectCaption, Comment, Msg);
    return a.Bool(9);
}

bool TLeimausServerMethodsClient::GetLatestProjectEx(int Hnro, int &ID, QDateTime &Time, bool &Closed,
                                                     double &Amount, QString &BarCode, QString &ProjectCode,
                                                     QString &ProjectCaption, QString &Comment, QString &Msg,
                                                     QDateTime &StartDate, QDateTime &EndDate)
{
    const TAnswer a(QStringLiteral("GetLatestProjectEx"), Execute(QStringLiteral("GetLatestProjectEx"), {Hnro}, 12));
    ReadLatestProject(a, ID, Time, Closed, Amount, BarCode, ProjectCode, ProjectCaption, Comment, Msg);
    // The two extra dates take positions 9 and 10, which pushes the result to 11 and the expected
    // count to 12.
    StartDate = a.DateTime(9);
    EndDate = a.DateTime(10);
    return a.Bool(11);
}

QDateTime TLeimausServerMethodsClient::GetTime()
{
    return TAnswer(QStringLiteral("GetTime"), Execute(QStringLiteral("GetTime"), {}, 1)).DateTime(0);
}

QDateTime TLeimausServerMethodsClient::GetUTCTime()
{
    // Reading with Qt::UTC keeps the server's UTC time from being taken as local time.
    return TAnswer(QStringLiteral("GetUTCTime"), Execute(QStringLiteral("GetUTCTime"), {}, 1)).DateTime(0, Qt::UTC);
}

bool TLeimausServerMethodsClient::IlmoitaPoissaOlo(int Hnro, int Syykoodi, const QDateTime &Aika,
                                                   const QDateTime &PaluuAika, const QString &Viesti,
                                                   const QString &EinfoViesti)
{
    return TAnswer(QStringLiteral("IlmoitaPoissaOlo"),
                   Execute(QStringLiteral("IlmoitaPoissaOlo"),
                           {Hnro, Syykoodi, DT(Aika), DT(PaluuAika), Viesti, EinfoViesti}, 1))
        .Bool(0);
}

bool TLeimausServerMethodsClient::OpenProject(int Hnro, const QDateTime &Time, const QString &BarCode,
                                              const QString &Comment, double Count)
{
    return TAnswer(QStringLiteral("OpenProject"),
                   Execute(QStringLiteral("OpenProject"), {Hnro, DT(Time), BarCode, Comment, D(Count)}, 1))
        .Bool(0);
}

bool TLeimausServerMethodsClient::OpenProjectEx(int Hnro, const QDateTime &UTCTime, const QString &BarCode,
                                                const QString &Comment, double Count, const QString &TimeZone,
                                                double Latitude, double Logitude)
{
    // Coordinates and count are doubles, so they go through D, while the time zone name goes as
    // plain text.
    return TAnswer(QStringLiteral("OpenProjectEx"),
                   Execute(QStringLiteral("OpenProjectEx"),
                           {Hnro, DT(UTCTime), BarCode, Comment, D(Count), TimeZone, D(Latitude), D(Logitude)}, 1))
        .Bool(0);
}

int TLeimausServerMethodsClient::ProjectReady(int Hnro, const QDateTime &Time, int Project)
{
    // The result here is an integer, not the bool that most stamp calls return.
    return TAnswer(QStringLiteral("ProjectReady"), Execute(QStringLiteral("ProjectReady"), {Hnro, DT(Time), Project}, 1))
        .Int32(0);
}

bool TLeimausServerMethodsClient::QueryWorkTime(int Hnro, int &Direction, QDateTime &Last, int &Code, int &Today,
                                                int &Required, int &BalanceType, int &Balance)
{
    const TAnswer a(QStringLiteral("QueryWorkTime"), Execute(QStringLiteral("QueryWorkTime"), {Hnro}, 8));
    // QueryWorkTimeEx shares this reader and differs only in sending LocalTime as a second
    // parameter.
    return ReadWorkTime(a, Direction, Last, Code, Today, Required, BalanceType, Balance);
}

bool TLeimausServerMethodsClient::QueryWorkTimeEx(int Hnro, const QDateTime &LocalTime, int &Direction,
                                                  QDateTime &Last, int &Code, int &Today, int &Required,
                                                  int &BalanceType, int &Balance)
{
    const TAnswer a(QStringLiteral("QueryWorkTimeEx"),
                    Execute(QStringLiteral("QueryWorkTimeEx"), {Hnro, DT(LocalTime)}, 8));
    return ReadWorkTime(a, Direction, Last, Code, Today, Required, BalanceType, Balance);
}

bool TLeimausServerMethodsClient::SalaryEvent(int Hnro, int Code, int Amount, const QDateTime &Time,
                                              const QString &Comment)
{
    // Amount is an int here and goes into the array directly, whereas AddSalaryEvent sends a
    // double through D.
    return TAnswer(QStringLiteral("SalaryEvent"),
                   Execute(QStringLiteral("SalaryEvent"), {Hnro, Code, Amount, DT(Time), Comment}, 1))
        .Bool(0);
}

bool TLeimausServerMethodsClient::SaveMessage(int Hnro, const QString &Msg)
{
    return TAnswer(QStringLiteral("SaveMessage"), Execute(QStringLiteral("SaveMessage"), {Hnro, Msg}, 1)).Bool(0);
}

bool TLeimausServerMethodsClient::SignIn(int Hnro, int Code, const QDateTime &Time)
{
    return TAnswer(QStringLiteral("SignIn"), Execute(QStringLiteral("SignIn"), {Hnro, Code, DT(Time)}, 1)).Bool(0);
}

bool TLeimausServerMethodsClient::SignInEx(int Hnro, const QDateTime &UTCTime, int Code, const QString &TimeZone,
                                           double Latitude, double Longitude, const QString &Comment)
{
    return TAnswer(QStringLiteral("SignInEx"),
                   Execute(QStringLiteral("SignInEx"),
                           {Hnro, DT(UTCTime), Code, TimeZone, D(Latitude), D(Longitude), Comment}, 1))
        .Bool(0);
}

bool TLeimausServerMethodsClient::SignOut(int Hnro, int Code1, int Code2, const QDateTime &Time,
                                          const QDateTime &ReturnTime)
{
    return TAnswer(QStringLiteral("SignOut"),
                   Execute(QStringLiteral("SignOut"), {Hnro, Code1, Code2, DT(Time), DT(ReturnTime)}, 1))
        .Bool(0);
}

bool TLeimausServerMethodsClient::SignOutEx(int Hnro, const QDateTime &UTCTime, int Code1, int Code2,
                                            const QDateTime &ReturnTime, const QString &TimeZone, double Latitude,
                                            double Longitude, const QString &Comment)
{
    // The parameter order must match the server method exactly, since values are matched by
    // position and not by name.
    return TAnswer(QStringLiteral("SignOutEx"),
                   Execute(QStringLiteral("SignOutEx"),
                           {Hnro, DT(UTCTime), Code1, Code2, DT(ReturnTime), TimeZone, D(Latitude), D(Longitude),
                            Comment},
                           1))
        .Bool(0);
}

bool TLeimausServerMethodsClient::ViimeisinTyoaikaleimaus(int Hnro, int &Tila, int &Suunta, QDateTime &Leimausaika,
                                                          int &Syykoodi, QString &Selite, QDateTime &Paluuaika,
                                                          QString &Viesti)
{
    const TAnswer a(QStringLiteral("ViimeisinTyoaikaleimaus"),
                    Execute(QStringLiteral("ViimeisinTyoaikaleimaus"), {Hnro}, 8));
    // Seven out values at 0 to 6 are read in order, and the result is the bool at 7.
    Tila = a.Int32(0);
    Suunta = a.Int32(1);
    Leimausaika = a.DateTime(2);
    Syykoodi = a.Int32(3);
    Selite = a.Text(4);
    Paluuaika = a.DateTime(5);
    Viesti = a.Text(6);
    return a.Bool(7);
}

// --- TTyoaikapankkiServerMethods ---

int TTyoaikapankkiServerMethodsClient::GetBalance(int Hnro, int &Balance)
{
    // The balance is an out value at 0, and the integer result follows at 1.
    const TAnswer a(QStringLiteral("GetBalance"), Execute(QStringLiteral("GetBalance"), {Hnro}, 2));
    Balance = a.Int32(0);
    return a.Int32(1);
}

// --- TServerMethods2 ---

int TServerMethods2Client::FindUserDataSnapPort(const QString &username)
{
    // A single integer is read at 0; a non-numeric answer throws through TAnswer.
    return TAnswer(QStringLiteral("FindUserDataSnapPort"), Execute(QStringLiteral("FindUserDataSnapPort"), {username}, 1))
        .Int32(0);
}
