// Coordinates for stamps: the session follows the location service while the user allows
// location to be used.

#include "session/DBModule.h"

#include "platform/Location.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

// A repeated value does nothing. During destruction only the flag is stored. When enabling, the
// handler is set before Start, so any fix reported after Start finds it; when disabling, Stop
// comes before the handler is cleared.
void TDBModule::SetUseLocation(bool value)
{
    if (FUseLocation == value)
        return;
    FUseLocation = value;
    if (FDestroying)
        return;
    TLocation *service = LocationService();
    if (!service)
        return;
    if (value) {
        service->SetOnLocationChanged(
            [this](QObject *sender, TLocationCoord oldLocation, TLocationCoord newLocation) {
                LocationChanged(sender, oldLocation, newLocation);
            });
        service->Start();
    } else {
        service->Stop();
        service->SetOnLocationChanged(nullptr);
    }
}

// Stores the fix under its own lock, then sets the event flag under the event mutex before waking
// waiters, so WaitForLocation's predicate sees the flag.
void TDBModule::LocationChanged(QObject *Sender, TLocationCoord OldLocation, TLocationCoord NewLocation)
{
    Q_UNUSED(Sender);
    Q_UNUSED(OldLocation);
    {
        QMutexLocker lock(&FLocationLock);
        FLocation = NewLocation;
    }
    {
        std::lock_guard<std::mutex> lock(FLocationEventLock);
        FLocationEventSet = true;
    }
    FLocationEventCondition.notify_all();
    if (!OnLocationChange || FDestroying)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    // Called directly when on the main thread or when there is no application. Otherwise the call
    // is posted to the application object, and the QPointer drops it if the module is gone by
    // then.
    if (!app || QThread::currentThread() == app->thread()) {
        OnLocationChange(this);
        return;
    }
    QPointer<TDBModule> self(this);
    QMetaObject::invokeMethod(app, [self] {
        if (self && self->OnLocationChange)
            self->OnLocationChange(self.data());
    });
}

// True when a fix arrived or destruction began within timeoutMs, including a fix that came before
// the call. The flag is cleared either way, so each fix satisfies one wait.
bool TDBModule::WaitForLocation(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(FLocationEventLock);
    const bool set = FLocationEventCondition.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                                      [this] { return FLocationEventSet || FDestroying; });
    FLocationEventSet = false;
    return set;
}

double TDBModule::Latitude() const
{
    QMutexLocker lock(&FLocationLock);
    return FLocation.Latitude;
}

double TDBModule::Longitude() const
{
    QMutexLocker lock(&FLocationLock);
    return FLocation.Longitude;
}

bool TDBModule::LocationSensorAvailable() const
{
    TLocation *service = LocationService();
    return service && service->IsAvailable();
}

TLocationCoord TDBModule::StampLocation() const
{
    return StampCoordinates(FUseLocation);
}
