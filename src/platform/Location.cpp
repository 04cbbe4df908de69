/*
 * Implements the location service in three layers: a base that keeps latitude, longitude and
 * altitude under one mutex and runs a change callback, a QtPositioning layer that starts and stops
 * a position source and reports fixes and failures, and a service that forwards reads to a
 * platform object and fans its changes out to a listener registry. A fix travels from the source
 * through PositionUpdated or Switch into the platform's DoLocationChanged, whose callback runs the
 * service's notifier. That notifier first copies the platform's pair into the service, then calls
 * the listeners. The process-wide service is created lazily under a holder mutex and destroyed
 * explicitly or from the application's post routine.
 */
#include "platform/Location.h"

#include "platform/Trace.h"

#include <QCoreApplication>
#include <QGeoPositionInfoSource>
#include <QThread>

// ---------------------------------------------------------------------------------------
// TCustomLocation

TCustomLocation::TCustomLocation(QObject *parent)
    : QObject(parent)
{
}

TCustomLocation::~TCustomLocation() = default;

// The old pair, the new pair and a copy of the callback are taken under one lock, so a concurrent
// change cannot slip between them. The callback runs outside the lock because m_mutex is not
// recursive: a callback that reads a coordinate or reassigns OnLocationChanged would otherwise
// deadlock. Altitude is left as it is.
void TCustomLocation::DoLocationChanged(const TLocationCoord &newLocation)
{
    TLocationCoord old;
    TLocationChangedEvent event;
    {
        std::lock_guard lock(m_mutex);
        old = {m_latitude, m_longitude};
        m_latitude = newLocation.Latitude;
        m_longitude = newLocation.Longitude;
        event = m_onLocationChanged;
    }
    if (event)
        event(this, old, newLocation);
}

double TCustomLocation::Altitude() const
{
    std::lock_guard lock(m_mutex);
    return m_altitude;
}

double TCustomLocation::Latitude() const
{
    std::lock_guard lock(m_mutex);
    return m_latitude;
}

double TCustomLocation::Longitude() const
{
    std::lock_guard lock(m_mutex);
    return m_longitude;
}

TLocationCoord TCustomLocation::Location() const
{
    std::lock_guard lock(m_mutex);
    return {m_latitude, m_longitude};
}

// The base has no sensor; classes that have one override this.
TLocationState TCustomLocation::State() const
{
    return lsNotAvailable;
}

void TCustomLocation::SetAltitude(double value)
{
    std::lock_guard lock(m_mutex);
    m_altitude = value;
}

void TCustomLocation::SetLatitude(double value)
{
    std::lock_guard lock(m_mutex);
    m_latitude = value;
}

void TCustomLocation::SetLongitude(double value)
{
    std::lock_guard lock(m_mutex);
    m_longitude = value;
}

TCustomLocation::TLocationChangedEvent TCustomLocation::OnLocationChanged() const
{
    std::lock_guard lock(m_mutex);
    return m_onLocationChanged;
}

void TCustomLocation::SetOnLocationChanged(TLocationChangedEvent event)
{
    {
        std::lock_guard lock(m_mutex);
        m_onLocationChanged = std::move(event);
    }
    // Location() is named with its class, so the base's stored pair is used even in TLocation,
    // whose override reads the platform. An empty callback only stores the same pair again.
    DoLocationChanged(TCustomLocation::Location());
}

// ---------------------------------------------------------------------------------------
// TLocation

TLocation::TLocation(std::unique_ptr<TCustomLocation> platform, QObject *parent)
    : TCustomLocation(parent)
    , m_platform(std::move(platform))
{
    if (m_platform) {
        // The service takes the platform's new pair as its own, then tells the listeners.
        // Not bound to `this`, so a late report during destruction finds nobody.
        TCustomLocation *platformLocation = m_platform.get();
        // SetOnLocationChanged runs the callback at once, so the notifier already runs here.
        // m_listeners is declared before m_platform and therefore exists, has no listeners yet,
        // and only the first step copies the platform's present pair into the service.
        m_platform->SetOnLocationChanged(
            [notify = m_listeners.Notifier(this, [this, platformLocation] {
                 DoLocationChanged(platformLocation->Location());
             })](QObject *, TLocationCoord, TLocationCoord) { notify(); });
    }
}

// A second entry returns at once. BeginDestroy comes first: it waits for the notifier's first
// step, which uses `this`, on other threads, and only then is the platform's callback cleared and
// the platform freed.
TLocation::~TLocation()
{
    if (m_destroying.exchange(true))
        return;
    m_listeners.BeginDestroy();
    if (m_platform)
        m_platform->SetOnLocationChanged({});
    m_platform.reset();
}

TLocation::THandle TLocation::Add(TLocationProc proc)
{
    // The closure is called once at once with this service; an empty closure or a registry being
    // destroyed yields handle 0.
    return m_listeners.AddProc(std::move(proc), this);
}

void TLocation::Remove(THandle handle)
{
    m_listeners.RemoveProc(handle);
}

void TLocation::NotifyAll()
{
    if (m_destroying)
        return;
    // No first step is passed, so the stored pair is not refreshed; listeners read through the
    // overrides below, which ask the platform.
    m_listeners.Notify(this);
}

// Readers and setters forward to the platform; without one they answer 0, an empty pair,
// lsNotAvailable or false, or do nothing.
double TLocation::Altitude() const
{
    return m_platform ? m_platform->Altitude() : 0;
}

double TLocation::Latitude() const
{
    return m_platform ? m_platform->Latitude() : 0;
}

double TLocation::Longitude() const
{
    return m_platform ? m_platform->Longitude() : 0;
}

TLocationCoord TLocation::Location() const
{
    return m_platform ? m_platform->Location() : TLocationCoord{};
}

TLocationState TLocation::State() const
{
    return m_platform ? m_platform->State() : lsNotAvailable;
}

void TLocation::SetAltitude(double value)
{
    if (m_platform)
        m_platform->SetAltitude(value);
}

void TLocation::SetLatitude(double value)
{
    if (m_platform)
        m_platform->SetLatitude(value);
}

void TLocation::SetLongitude(double value)
{
    if (m_platform)
        m_platform->SetLongitude(value);
}

bool TLocation::IsAllowed() const
{
    return m_platform && m_platform->IsAllowed();
}

bool TLocation::IsAuthorized() const
{
    return m_platform && m_platform->IsAuthorized();
}

bool TLocation::IsAvailable() const
{
    return m_platform && m_platform->IsAvailable();
}

void TLocation::Start()
{
    if (m_platform)
        m_platform->Start();
}

void TLocation::Stop()
{
    if (m_platform)
        m_platform->Stop();
}

bool TLocation::Supported() const
{
    return m_platform && m_platform->Supported();
}

// ---------------------------------------------------------------------------------------
// TPlatformLocation

TPlatformLocation::TPlatformLocation(QGeoPositionInfoSource *source, QObject *parent)
    : TCustomLocation(parent)
    , m_source(source)
{
    if (!m_source)
        return;
    if (!CanDeliver(*m_source)) {
        // A source without a provider behind it (the GeoClue plugin where no GeoClue service
        // runs) would be "available" and, once started, never get a fix.
        Trace(QStringLiteral("Location source %1 cannot deliver positions").arg(m_source->sourceName()));
        delete m_source;
        m_source = nullptr;
        return;
    }
    // Parenting makes the QObject tree delete the source with this object, and both connections
    // end with it.
    m_source->setParent(this);
    connect(m_source, &QGeoPositionInfoSource::positionUpdated, this, &TPlatformLocation::PositionUpdated);
    connect(m_source, &QGeoPositionInfoSource::errorOccurred, this, &TPlatformLocation::SourceError);
}

// The source itself is deleted afterwards, as a child, by the QObject destructor.
TPlatformLocation::~TPlatformLocation()
{
    if (m_source && m_running)
        m_source->stopUpdates();
}

bool TPlatformLocation::CanDeliver(QGeoPositionInfoSource &source)
{
    // Asking for the methods is what makes a plugin look for its provider; it reports the
    // "no provider" case as no methods, often with an error.
    if (source.error() != QGeoPositionInfoSource::NoError)
        return false;
    const QGeoPositionInfoSource::PositioningMethods methods = source.supportedPositioningMethods();
    // The error is read again because asking for the methods may set it.
    return methods != QGeoPositionInfoSource::NoPositioningMethods && source.error() == QGeoPositionInfoSource::NoError;
}

QGeoPositionInfoSource *TPlatformLocation::CreateDefaultSource()
{
    // The caller owns the result; there is no parent.
    QGeoPositionInfoSource *source = QGeoPositionInfoSource::createDefaultSource(nullptr);
    Trace(QStringLiteral("Location source: ") + (source ? source->sourceName() : QStringLiteral("none")));
    return source;
}

TLocationState TPlatformLocation::State() const
{
    if (!IsAvailable())
        return lsNotAvailable;
    if (!m_running)
        return lsOff;
    const TLocationCoord c = Location();
    // Example: after Start and before the first update, Switch has reset the pair to 0 and 0, so
    // the answer is lsNotFixed.
    return c.Latitude != 0 || c.Longitude != 0 ? lsFixed : lsNotFixed;
}

void TPlatformLocation::Start()
{
    Switch(true);
}

void TPlatformLocation::Stop()
{
    Switch(false);
}

void TPlatformLocation::Switch(bool on)
{
    // The coordinates are reset on every call, even without a source or without a change of state;
    // the setters notify no one.
    SetAltitude(0);
    SetLatitude(0);
    SetLongitude(0);
    if (!m_source)
        return;
    const bool was = m_running.exchange(on);
    if (was == on)
        return;
    // A source that fails at once reports it through errorOccurred, which switches the
    // state back; then nothing changed and nobody is told.
    m_switching = true;
    if (on)
        m_source->startUpdates();
    else
        m_source->stopUpdates();
    m_switching = false;
    // Listeners are told with the pair just reset to zero.
    if (m_running != was)
        DoLocationChanged(Location());
}

void TPlatformLocation::PositionUpdated(const QGeoPositionInfo &info)
{
    const QGeoCoordinate c = info.coordinate();
    // Updates that arrive after Stop, or after a failure switched the sensor off, are dropped, as
    // are invalid coordinates; altitude is stored only for a 3D coordinate.
    if (!m_running || !c.isValid())
        return;
    if (c.type() == QGeoCoordinate::Coordinate3D)
        SetAltitude(c.altitude());
    DoLocationChanged({c.latitude(), c.longitude()});
}

void TPlatformLocation::SourceError()
{
    // The slot is connected only when a source was kept, so m_source is set here. An update
    // timeout leaves the sensor running.
    const QGeoPositionInfoSource::Error error = m_source->error();
    if (error == QGeoPositionInfoSource::NoError || error == QGeoPositionInfoSource::UpdateTimeoutError)
        return;
    Trace(QStringLiteral("Location source error %1").arg(int(error)));
    // The updates have stopped: the sensor counts as switched off.
    if (m_running.exchange(false) && !m_switching)
        DoLocationChanged(Location());
}

// ---------------------------------------------------------------------------------------
// The process-wide service

namespace {

struct TServiceHolder
{
    std::mutex mutex;
    std::unique_ptr<TLocation> service;
    TLocationBackendFactory factory;
    // Records that the post routine is registered, so it is added once and removed when the
    // service is destroyed earlier.
    bool postRoutine = false;
};

TServiceHolder &Holder()
{
    static TServiceHolder holder;
    return holder;
}

void DestroyAtApplicationEnd()
{
    DestroyLocationService();
}

} // namespace

TLocation *LocationService()
{
    TServiceHolder &h = Holder();
    std::lock_guard lock(h.mutex);
    if (h.service)
        return h.service.get();
    // Both objects are moved to the application's thread, so queued signals and Start and Stop
    // belong to the main thread. Without an application they stay on the creating thread, and no
    // post routine is added.
    std::unique_ptr<TCustomLocation> platform =
        h.factory ? h.factory() : std::make_unique<TPlatformLocation>(TPlatformLocation::CreateDefaultSource());
    QCoreApplication *app = QCoreApplication::instance();
    if (app && platform && platform->thread() != app->thread())
        platform->moveToThread(app->thread());
    h.service = std::make_unique<TLocation>(std::move(platform));
    if (app && h.service->thread() != app->thread())
        h.service->moveToThread(app->thread());
    if (app && !h.postRoutine) {
        qAddPostRoutine(DestroyAtApplicationEnd);
        h.postRoutine = true;
    }
    return h.service.get();
}

void DestroyLocationService()
{
    TServiceHolder &h = Holder();
    std::unique_ptr<TLocation> service;
    {
        std::lock_guard lock(h.mutex);
        // The service is taken out under the lock but destroyed outside it, so code running in its
        // destruction may call LocationService without deadlocking on the holder's mutex.
        service = std::move(h.service);
        if (h.postRoutine && QCoreApplication::instance()) {
            qRemovePostRoutine(DestroyAtApplicationEnd);
            h.postRoutine = false;
        }
    }
    service.reset();
}

void SetLocationBackendFactory(TLocationBackendFactory factory)
{
    TServiceHolder &h = Holder();
    std::lock_guard lock(h.mutex);
    h.factory = std::move(factory);
}

TLocationCoord StampCoordinates(bool useLocation)
{
    if (!useLocation)
        return {};
    // This creates the service when none exists. For TPlatformLocation, IsAllowed is true only
    // while running, so a stopped sensor yields 0 and 0.
    TLocation *service = LocationService();
    if (!service->IsAllowed())
        return {};
    return service->Location();
}
