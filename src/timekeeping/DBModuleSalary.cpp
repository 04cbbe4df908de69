// Salary events.

#include "session/DBModule.h"

#include "session/ServerMethodsClient.h"

bool TDBModule::SalaryEvent(int Code, int Amount, const QString &Comment)
{
    return RunOperation<TLeimausServerMethodsClient>([&](TLeimausServerMethodsClient &proxy) {
        const QDateTime time = proxy.GetTime();
        return proxy.SalaryEvent(Hnro(), Code, Amount, time, Comment);
    });
}

bool TDBModule::SalaryEvent(int Hnro, int Code, int Amount, const QDateTime &Time, const QString &Comment)
{
    return RunOperation<TLeimausServerMethodsClient>(
        [&](TLeimausServerMethodsClient &proxy) { return proxy.SalaryEvent(Hnro, Code, Amount, Time, Comment); });
}

bool TDBModule::AddSalaryEvent(int Code, double Amount)
{
    return RunOperation<TLeimausServerMethodsClient>([&](TLeimausServerMethodsClient &proxy) {
        const QDateTime time = proxy.GetTime();
        return proxy.AddSalaryEvent(Hnro(), Code, Amount, time);
    });
}

bool TDBModule::AddSalaryEvent(int Hnro, int Code, double Amount, const QDateTime &Time)
{
    return RunOperation<TLeimausServerMethodsClient>(
        [&](TLeimausServerMethodsClient &proxy) { return proxy.AddSalaryEvent(Hnro, Code, Amount, Time); });
}
