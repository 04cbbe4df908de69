/*
 * Declares the client proxies for the tracking server's classes, one per server class. Each proxy
 * gets its class name from ServerClassName(), and the shared Execute() puts that name in front of
 * the method name to form the call. The typed methods are meant to pack their inputs, call
 * Execute() once, and unpack the answer. By the stated pattern, the answer holds the out
 * parameters in declaration order and then the result. Every subclass reuses the base constructor,
 * so each one is built from a connection and an ownership flag.
 */
#pragma once

#include "wire/WireTable.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>

#include <memory>

class TDataSnapConnection;
class TWireStream;

// Proxies of the tracking server's classes. Every method follows one pattern: parameters
// by position in declaration order, one call, the out parameters read back in order and the
// result after them. Nothing is caught: connection failures and server errors reach the
// caller unchanged. A proxy lives for one operation and is used from one thread at a time.
class TDSProxyBase
{
public:
    // Keeps the connection pointer and the ownership flag, which Connection() and InstanceOwner()
    // hand back unchanged.
    explicit TDSProxyBase(TDataSnapConnection *ADBXConnection, bool AInstanceOwner = true);
    virtual ~TDSProxyBase() = default;

    TDataSnapConnection *Connection() const { return FConnection; }
    bool InstanceOwner() const { return FInstanceOwner; }

protected:
    // Runs "<class>.<method>" and checks that the answer holds at least `expectedValues`.
    QJsonArray Execute(const QString &method, const QJsonArray &params, int expectedValues) const;
    // Gives the prefix that Execute() puts before each method name. Every subclass below returns a
    // fixed literal, for example "TServerMethods1.GetVersion".
    virtual QString ServerClassName() const = 0;

private:
    TDataSnapConnection *FConnection;
    bool FInstanceOwner;
};

// Calls the class "TServerMethods1" through the session's connection; the answers are strings,
// Booleans, a report stream or tables.
class TServerMethods1Client : public TDSProxyBase
{
public:
    using TDSProxyBase::TDSProxyBase;

    QString GetSessionName();
    QString GetProsuperCfg();
    QString GetLoginFinfo();
    QString GetVersion();
    // The report document; `Size` is its length in bytes. Read it in chunks for progress.
    std::unique_ptr<TWireStream> DownloadReport(int Hnro, const QDateTime &FromDate, const QDateTime &TodDate,
                                                qint64 &Size);
    bool ChangeDsPassWord(const QString &Email, const QString &CurrentPassword, const QString &NewPassWord);
    bool GenerateNewDsPassword(const QString &Email);
    // Besides the table, the answer carries AlkuSaldo and then LoppuSaldo, which are read back
    // into the references in that order.
    TWireTable CalculateWorkTimes(int Hnro, const QDateTime &FromDate, const QDateTime &ToDate, int &AlkuSaldo,
                                  int &LoppuSaldo);
    TWireTable GetSalaryEvents();

protected:
    QString ServerClassName() const override { return QStringLiteral("TServerMethods1"); }
};

// Calls the class "TLeimausServerMethods". Several methods come as a plain form and an Ex form,
// and the Ex form sends more inputs or returns more outputs.
class TLeimausServerMethodsClient : public TDSProxyBase
{
public:
    using TDSProxyBase::TDSProxyBase;

    int GetVersion();
    // Seventeen out references, so by the stated pattern the answer holds seventeen values
    // followed by the Boolean result.
    bool GetLoginInfo(QString &UserName, QString &FullName, int &Id, int &Hnro, int &Osasto, int &Tyoryhma,
                      int &Hallinta, int &EMan, int &Prosuper, int &Lman, int &Tvaika, bool &WinAuth, bool &Admin,
                      bool &Sms, bool &modifyw, bool &modifyp, bool &Internet);
    void SetDeviceInfo(const QString &Snro, const QString &Name, const QString &MAC, const QString &IP);
    int GetCodeCount();
    QString GetCodesCfg();
    int AddProjectID(const QJsonArray &Codes, QString &BarCode);
    bool AddSalaryEvent(int Hnro, int Code, double Amount, const QDateTime &Time);
    // Nine out values come back before the Boolean result, from ID through Msg.
    bool GetLatestProject(int Hnro, int &ID, QDateTime &Time, bool &Closed, double &Amount, QString &BarCode,
                          QString &ProjectCode, QString &ProjectCaption, QString &Comment, QString &Msg);
    // The same out values as GetLatestProject plus StartDate and EndDate, so its answer is two
    // values longer.
    bool GetLatestProjectEx(int Hnro, int &ID, QDateTime &Time, bool &Closed, double &Amount, QString &BarCode,
                            QString &ProjectCode, QString &ProjectCaption, QString &Comment, QString &Msg,
                            QDateTime &StartDate, QDateTime &EndDate);
    QDateTime GetTime();
    QDateTime GetUTCTime();
    bool IlmoitaPoissaOlo(int Hnro, int Syykoodi, const QDateTime &Aika, const QDateTime &PaluuAika,
                          const QString &Viesti, const QString &EinfoViesti);
    bool OpenProject(int Hnro, const QDateTime &Time, const QString &BarCode, const QString &Comment, double Count);
    // Differs from OpenProject in taking a UTC time together with a time zone name and
    // coordinates.
    bool OpenProjectEx(int Hnro, const QDateTime &UTCTime, const QString &BarCode, const QString &Comment,
                       double Count, const QString &TimeZone, double Latitude, double Logitude);
    int ProjectReady(int Hnro, const QDateTime &Time, int Project);
    // Seven out values, from Direction through Balance, are read back in this order before the
    // result.
    bool QueryWorkTime(int Hnro, int &Direction, QDateTime &Last, int &Code, int &Today, int &Required,
                       int &BalanceType, int &Balance);
    // The same outputs as QueryWorkTime, with LocalTime sent as the second input after Hnro.
    bool QueryWorkTimeEx(int Hnro, const QDateTime &LocalTime, int &Direction, QDateTime &Last, int &Code,
                         int &Today, int &Required, int &BalanceType, int &Balance);
    bool SalaryEvent(int Hnro, int Code, int Amount, const QDateTime &Time, const QString &Comment);
    bool SaveMessage(int Hnro, const QString &Msg);
    bool SignIn(int Hnro, int Code, const QDateTime &Time);
    bool SignInEx(int Hnro, const QDateTime &UTCTime, int Code, const QString &TimeZone, double Latitude,
                  double Longitude, const QString &Comment);
    bool SignOut(int Hnro, int Code1, int Code2, const QDateTime &Time, const QDateTime &ReturnTime);
    // Takes a UTC time, a time zone and coordinates, like the other Ex calls, plus a comment as
    // the last input.
    bool SignOutEx(int Hnro, const QDateTime &UTCTime, int Code1, int Code2, const QDateTime &ReturnTime,
                   const QString &TimeZone, double Latitude, double Longitude, const QString &Comment);
    bool ViimeisinTyoaikaleimaus(int Hnro, int &Tila, int &Suunta, QDateTime &Leimausaika, int &Syykoodi,
                                 QString &Selite, QDateTime &Paluuaika, QString &Viesti);

protected:
    QString ServerClassName() const override { return QStringLiteral("TLeimausServerMethods"); }
};

// Calls the class "TTyoaikapankkiServerMethods" and has one method.
class TTyoaikapankkiServerMethodsClient : public TDSProxyBase
{
public:
    using TDSProxyBase::TDSProxyBase;

    // Gives back an int result and also fills Balance, so the answer carries Balance first and
    // then the result.
    int GetBalance(int Hnro, int &Balance);

protected:
    QString ServerClassName() const override { return QStringLiteral("TTyoaikapankkiServerMethods"); }
};

// The port lookup service, reached over the session's second connection.
class TServerMethods2Client : public TDSProxyBase
{
public:
    using TDSProxyBase::TDSProxyBase;

    // The result is an integer port for the given user name.
    int FindUserDataSnapPort(const QString &username);

protected:
    QString ServerClassName() const override { return QStringLiteral("TServerMethods2"); }
};
