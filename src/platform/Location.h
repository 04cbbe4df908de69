#pragma once

#include "platform/ListenerRegistry.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QGeoPositionInfo;
class QGeoPositionInfoSource;

enum TLocationState { lsNotAvailable, lsOff, lsNotFixed, lsFixed };

// Latitude then longitude, in degrees.
struct TLocationCoord
{
    double Latitude = 0;
    double Longitude = 0;
    bool operator==(const TLocationCoord &) const = default;
};

class TCustomLocation;

// A listener registered as a closure.
using TLocationProc = std::function<void(TCustomLocation *)>;

// A location and its change step. The coordinates may be read from any thread.
class TCustomLocation : public QObject
{
    Q_OBJECT
public:
    using TLocationChangedEvent =
        std::function<void(QObject *sender, TLocationCoord oldLocation, TLocationCoord newLocation)>;

    explicit TCustomLocation(QObject *parent = nullptr);
    ~TCustomLocation() override;

    // Stores `newLocation` and calls OnLocationChanged with the old and the new pair.
    virtual void DoLocationChanged(const TLocationCoord &newLocation);

    virtual double Altitude() const;
    virtual double Latitude() const;
    virtual double Longitude() const;
    virtual TLocationCoord Location() const;
    virtual TLocationState State() const;
    virtual void SetAltitude(double value);
    virtual void SetLatitude(double value);
    virtual void SetLongitude(double value);

    virtual bool IsAllowed() const = 0;
    virtual bool IsAuthorized() const = 0;
    virtual bool IsAvailable() const = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool Supported() const = 0;

    TLocationChangedEvent OnLocationChanged() const;
    // Assigning runs the change step at once with the present location (old = new).
    void SetOnLocationChanged(TLocationChangedEvent event);

private:
    mutable std::mutex m_mutex;
    double m_altitude = 0;
    double m_latitude = 0;
    double m_longitude = 0;
    TLocationChangedEvent m_onLocationChanged;
};

// The location service: keeps the listeners and forwards to a platform implementation.
// One instance per process, through LocationService().
class TLocation : public TCustomLocation
{
    Q_OBJECT
public:
    using THandle = TListenerRegistry<TCustomLocation>::THandle;

    // `platform` may be null: then the readers answer 0 and State lsNotAvailable.
    explicit TLocation(std::unique_ptr<TCustomLocation> platform, QObject *parent = nullptr);
    ~TLocation() override;

    // Same rules as the network monitor: the handler is the key, it is called at once and
    // later on the main thread; closures run on the thread that reports the change.
    template <typename T>
    void Add(T *object, void (T::*handler)(TCustomLocation *))
    {
        m_listeners.AddEvent(object, handler, this);
    }
    template <typename T>
    void Remove(T *object, void (T::*handler)(TCustomLocation *))
    {
        m_listeners.RemoveEvent(object, handler);
    }
    THandle Add(TLocationProc proc);
    void Remove(THandle handle);

    int EventListenerCount() const { return m_listeners.EventCount(); }
    int ProcListenerCount() const { return m_listeners.ProcCount(); }

    // Notifies every listener now (nothing from inside a listener of this service).
    void NotifyAll();

    TCustomLocation *Platform() const { return m_platform.get(); }

    double Altitude() const override;
    double Latitude() const override;
    double Longitude() const override;
    TLocationCoord Location() const override;
    TLocationState State() const override;
    void SetAltitude(double value) override;
    void SetLatitude(double value) override;
    void SetLongitude(double value) override;
    bool IsAllowed() const override;
    bool IsAuthorized() const override;
    bool IsAvailable() const override;
    void Start() override;
    void Stop() override;
    bool Supported() const override;

private:
    std::atomic<bool> m_destroying{false};
    TListenerRegistry<TCustomLocation> m_listeners;
    std::unique_ptr<TCustomLocation> m_platform;
};

// Location from QtPositioning. Without a position source that can deliver positions the
// sensor is not available. Start and Stop belong to the source's (the main) thread.
class TPlatformLocation : public TCustomLocation
{
    Q_OBJECT
public:
    // Takes ownership of `source` (null: no sensor). A source that cannot deliver (see
    // CanDeliver) is deleted at once and the sensor is not available.
    explicit TPlatformLocation(QGeoPositionInfoSource *source, QObject *parent = nullptr);
    ~TPlatformLocation() override;

    // The platform's default position source, or null when there is none.
    static QGeoPositionInfoSource *CreateDefaultSource();
    // True when `source` reports no error and supports some positioning method, which a
    // plugin without a provider behind it does not.
    static bool CanDeliver(QGeoPositionInfoSource &source);

    TLocationState State() const override;
    bool IsAllowed() const override { return m_running; }
    bool IsAuthorized() const override { return true; }
    bool IsAvailable() const override { return m_source != nullptr; }
    void Start() override;
    void Stop() override;
    bool Supported() const override { return IsAvailable(); }

private:
    void Switch(bool on);
    void PositionUpdated(const QGeoPositionInfo &info);
    void SourceError();

    QGeoPositionInfoSource *m_source;
    std::atomic<bool> m_running{false};
    bool m_switching = false;
};

using TLocationBackendFactory = std::function<std::unique_ptr<TCustomLocation>()>;

// The process-wide location service, created on first use (on the main thread's side) and
// destroyed with the application object or at process end.
TLocation *LocationService();
// Destroys the service now; the next LocationService() creates a new one. Main thread only.
void DestroyLocationService();
// Replaces the platform implementation of services created from now on; an empty factory
// restores TPlatformLocation over the default source.
void SetLocationBackendFactory(TLocationBackendFactory factory);

// The coordinates a stamp carries: the service's when `useLocation` and the sensor is
// switched on, otherwise 0 and 0.
TLocationCoord StampCoordinates(bool useLocation);
