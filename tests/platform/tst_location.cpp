/*
 * Tests TLocation, the location service built over a TPlatformLocation that reads a
 * QGeoPositionInfoSource. TFakeSource is a position source each test drives by hand: it reports
 * fixes, raises errors and can refuse to start. TFixture builds a service over such a source and
 * records the coordinates every notification carries. The tests call Start and Stop, feed the
 * source, and check State, the permission flags and what each listener saw. The last test covers
 * the process-wide service made through SetLocationBackendFactory, LocationService and
 * DestroyLocationService.
 */
#include "platform/Location.h"

#include <QGeoPositionInfoSource>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

namespace {

// A position source the test drives: the platform interface the location service reads.
class TFakeSource : public QGeoPositionInfoSource
{
    Q_OBJECT
public:
    // methods is what supportedPositioningMethods answers. error is reported from the start.
    // errorWhenAsked replaces it once the methods are queried. The source has no Qt parent, and
    // sourceThatCannotDeliver shows that TPlatformLocation deletes a source it cannot use.
    explicit TFakeSource(PositioningMethods methods = SatellitePositioningMethods, Error error = NoError,
                         Error errorWhenAsked = NoError)
        : QGeoPositionInfoSource(nullptr)
        , m_methods(methods)
        , m_errorWhenAsked(errorWhenAsked)
        , m_error(error)
    {
    }

    void setUpdateInterval(int) override {}
    QGeoPositionInfo lastKnownPosition(bool = false) const override { return m_last; }
    // As a plugin does that looks for its provider only when asked.
    PositioningMethods supportedPositioningMethods() const override
    {
        // A const query that changes the error, which is why m_error is mutable.
        if (m_errorWhenAsked != NoError)
            m_error = m_errorWhenAsked;
        return m_methods;
    }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return m_error; }

    // The error is emitted synchronously, so the service sees AccessError while its own Start call
    // is still running.
    void startUpdates() override
    {
        if (failToStart)
            Fail(AccessError);
    }
    void stopUpdates() override {}
    void requestUpdate(int) override {}

    // The fix becomes the last known position before positionUpdated is emitted, so a handler that
    // reads lastKnownPosition gets the new one. The timestamp is an invalid QDateTime.
    void Report(double latitude, double longitude)
    {
        m_last = QGeoPositionInfo(QGeoCoordinate(latitude, longitude), QDateTime());
        Q_EMIT positionUpdated(m_last);
    }
    // The error is stored before the signal, so a handler that calls error() sees the new value.
    void Fail(Error error)
    {
        m_error = error;
        Q_EMIT errorOccurred(error);
    }

    // Public so failingSource can switch it between two Start calls.
    bool failToStart = false;

private:
    PositioningMethods m_methods;
    Error m_errorWhenAsked;
    QGeoPositionInfo m_last;
    mutable Error m_error;
};

// Records how many calls a member handler got, the last coordinates it read and the thread it ran
// on.
class TListener : public QObject
{
    Q_OBJECT
public:
    void Changed(TCustomLocation *location)
    {
        ++calls;
        seen = location->Location();
        thread = QThread::currentThread();
    }
    int calls = 0;
    TLocationCoord seen;
    QThread *thread = nullptr;
};

struct TFixture
{
    // Add calls a closure once at registration, so seen is cleared afterwards and each test counts
    // only the notifications that follow.
    explicit TFixture(bool withSource = true)
    {
        // The fixture keeps a raw pointer only to drive the source.
        source = withSource ? new TFakeSource : nullptr;
        service = std::make_unique<TLocation>(std::make_unique<TPlatformLocation>(source));
        service->Add([this](TCustomLocation *l) { seen.append(l->Location()); });
        seen.clear();
    }
    TFakeSource *source;
    std::unique_ptr<TLocation> service;
    QList<TLocationCoord> seen;
};

} // namespace

// Lets QCOMPARE print a TLocationCoord as "(lat, lon)" when a comparison fails. QTest::toString
// returns a heap string that QtTest frees.
char *toString(const TLocationCoord &c)
{
    return QTest::toString(QStringLiteral("(%1, %2)").arg(c.Latitude).arg(c.Longitude));
}

// Needed so TLocationState can be a QTest data column in state_data.
Q_DECLARE_METATYPE(TLocationState)

class TstLocation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void withoutSensor();
    void sourceThatCannotDeliver_data();
    void sourceThatCannotDeliver();
    void startThenStopNotifiesTwice();
    void state_data();
    void state();
    void failingSource();
    void assigningOnLocationChangedRunsStep();
    void listeners();
    void destroyWhileWorkerNotifies();
    void stampCoordinates_data();
    void stampCoordinates();
};

// Runs once with a TPlatformLocation over a null source and once with no platform at all. Only
// IsAuthorized tells the two apart: it is true exactly when a platform exists.
void TstLocation::withoutSensor()
{
    for (const bool hasPlatform : {true, false}) {
        TLocation service(hasPlatform ? std::make_unique<TPlatformLocation>(nullptr) : nullptr);
        int calls = 0;
        service.Add([&](TCustomLocation *) { ++calls; });
        service.Start();
        // Start sends nothing here. The one call is the one Add makes at registration.
        QCOMPARE(calls, 1); // registration only
        QCOMPARE(service.State(), lsNotAvailable);
        QVERIFY(!service.IsAvailable());
        QVERIFY(!service.Supported());
        QVERIFY(!service.IsAllowed());
        QCOMPARE(service.Location(), TLocationCoord{});
        QCOMPARE(service.IsAuthorized(), hasPlatform);
    }
}

// Each row builds a source that cannot deliver: one without positioning methods, one that fails
// when asked for its methods, or one that has an error from the start.
void TstLocation::sourceThatCannotDeliver_data()
{
    QTest::addColumn<int>("methods");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("errorWhenAsked");
    using S = QGeoPositionInfoSource;
    QTest::newRow("no provider") << int(S::NoPositioningMethods) << int(S::NoError) << int(S::NoError);
    QTest::newRow("no provider, error when asked") << int(S::NoPositioningMethods) << int(S::NoError)
                                                   << int(S::AccessError);
    QTest::newRow("error when asked") << int(S::AllPositioningMethods) << int(S::NoError) << int(S::AccessError);
    QTest::newRow("error from the start") << int(S::SatellitePositioningMethods) << int(S::UnknownSourceError)
                                          << int(S::NoError);
}

void TstLocation::sourceThatCannotDeliver()
{
    QFETCH(int, methods);
    QFETCH(int, error);
    QFETCH(int, errorWhenAsked);
    auto *source = new TFakeSource(QGeoPositionInfoSource::PositioningMethods(methods),
                                   QGeoPositionInfoSource::Error(error), QGeoPositionInfoSource::Error(errorWhenAsked));
    const QPointer<TFakeSource> watch(source);
    TLocation service(std::make_unique<TPlatformLocation>(source));
    // The service drops the source while it is being built. The QPointer turns null once the
    // source object is deleted.
    QVERIFY(watch.isNull()); // an unusable source is not kept
    QList<TLocationCoord> seen;
    service.Add([&](TCustomLocation *l) { seen.append(l->Location()); });
    QVERIFY(!service.IsAvailable());
    QVERIFY(!service.Supported());
    QCOMPARE(service.State(), lsNotAvailable);
    service.Start();
    QVERIFY(!service.IsAllowed());
    QCOMPARE(service.State(), lsNotAvailable);
    // Start on a service with no usable source neither allows updates nor notifies.
    QCOMPARE(seen.size(), 1); // registration only
}

// Start and Stop each notify once, with {0, 0} as the location. The repeated Start and Stop add
// nothing. The report made while the sensor is off is never passed on.
void TstLocation::startThenStopNotifiesTwice()
{
    TFixture f;
    f.source->Report(60.17, 24.94); // ignored: the sensor is off
    QCOMPARE(f.service->State(), lsOff);

    f.service->Start();
    QVERIFY(f.service->IsAllowed());
    f.service->Start(); // already on: nothing changes
    f.source->Report(60.17, 24.94);
    QCOMPARE(f.service->State(), lsFixed);
    f.service->Stop();
    f.service->Stop();

    // {0, 0} comes from Start, the fix comes from the report, and the final {0, 0} comes from the
    // first Stop.
    const QList<TLocationCoord> expected{{0, 0}, {60.17, 24.94}, {0, 0}};
    QCOMPARE(f.seen, expected);
    QVERIFY(!f.service->IsAllowed());
    QCOMPARE(f.service->State(), lsOff);
}

// Only a report of exactly (0, 0) counts as no fix. One nonzero coordinate is enough for lsFixed,
// and while the service is off the state stays lsOff whatever is reported.
void TstLocation::state_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<TLocationState>("state");

    QTest::newRow("off") << false << 60.17 << 24.94 << lsOff;
    QTest::newRow("on, no fix yet") << true << 0.0 << 0.0 << lsNotFixed;
    QTest::newRow("latitude 0 counts as fixed") << true << 0.0 << 24.9 << lsFixed;
    QTest::newRow("longitude 0 counts as fixed") << true << 51.48 << 0.0 << lsFixed;
    QTest::newRow("fixed") << true << 60.17 << 24.94 << lsFixed;
}

void TstLocation::state()
{
    QFETCH(bool, started);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(TLocationState, state);

    TFixture f;
    if (started)
        f.service->Start();
    f.source->Report(latitude, longitude);
    QCOMPARE(f.service->State(), state);
    // The location is compared only when started, because reports made while off are ignored.
    if (started)
        QCOMPARE(f.service->Location(), (TLocationCoord{latitude, longitude}));
}

// The first Start fails inside startUpdates, so it leaves the service off and sends no
// notification. The second Start notifies once. UpdateTimeoutError keeps updates allowed, while
// ClosedError turns them off and notifies again, which gives two notifications in all.
void TstLocation::failingSource()
{
    TFixture f;
    f.source->failToStart = true;
    f.service->Start();
    QVERIFY(!f.service->IsAllowed());
    QCOMPARE(f.seen.size(), 0);

    f.source->failToStart = false;
    f.service->Start();
    QVERIFY(f.service->IsAllowed());
    f.source->Fail(QGeoPositionInfoSource::UpdateTimeoutError); // no fix for a while: still on
    QVERIFY(f.service->IsAllowed());
    f.source->Fail(QGeoPositionInfoSource::ClosedError);
    QVERIFY(!f.service->IsAllowed());
    QCOMPARE(f.service->State(), lsOff);
    QCOMPARE(f.seen.size(), 2);
}

// Assigning the handler calls it at once, with the current coordinate as both old and new: {60.17,
// 0} after SetLatitude alone. DoLocationChanged then passes the old value and the new one.
void TstLocation::assigningOnLocationChangedRunsStep()
{
    TPlatformLocation location(nullptr);
    location.SetLatitude(60.17);
    QList<std::pair<TLocationCoord, TLocationCoord>> calls;
    location.SetOnLocationChanged([&](QObject *sender, TLocationCoord oldLocation, TLocationCoord newLocation) {
        QCOMPARE(sender, &location);
        calls.append({oldLocation, newLocation});
    });
    location.DoLocationChanged({1.5, 2.5});
    const QList<std::pair<TLocationCoord, TLocationCoord>> expected{
        {{60.17, 0}, {60.17, 0}},
        {{60.17, 0}, {1.5, 2.5}},
    };
    QCOMPARE(calls, expected);
}

// Registrations are keyed by the handler, so b's Add with the same member function is dropped.
// a.calls reaches 3: one for registration, one for Start and one for the report.
void TstLocation::listeners()
{
    TFixture f;
    TListener a, b;
    f.service->Add(&a, &TListener::Changed);
    f.service->Add(&b, &TListener::Changed); // same handler: only the first object is kept
    QCOMPARE(f.service->EventListenerCount(), 1);

    f.service->Start();
    f.source->Report(0, 24.9);
    QCOMPARE(a.calls, 3);
    QCOMPARE(b.calls, 0);
    QCOMPARE(a.seen, (TLocationCoord{0, 24.9}));

    // Events reach the main thread also when a worker notifies.
    std::unique_ptr<QThread> worker(QThread::create([&] { f.service->NotifyAll(); }));
    // QTRY_VERIFY processes main-thread events while it polls, which lets the worker's
    // notification reach a on this thread.
    worker->start();
    QTRY_VERIFY(worker->isFinished());
    QCOMPARE(a.calls, 4);
    QCOMPARE(a.thread, QThread::currentThread());

    // Remove with the same object and handler ends delivery, so the NotifyAll that follows leaves
    // the count at 4.
    f.service->Remove(&a, &TListener::Changed);
    f.service->NotifyAll();
    QCOMPARE(a.calls, 4);
}

void TstLocation::destroyWhileWorkerNotifies()
{
    // A worker's notification that waits for the main thread while the service is
    // destroyed there finds the listeners gone, not freed memory.
    auto service = std::make_unique<TLocation>(std::make_unique<TPlatformLocation>(new TFakeSource));
    // The semaphore orders the threads. The closure releases it once the worker's NotifyAll is
    // running, and only then does the main thread destroy the service.
    TListener listener;
    QSemaphore closureRunning;
    bool notifying = false;
    service->Add(&listener, &TListener::Changed);
    // At registration notifying is still false, so this first call releases nothing.
    service->Add([&](TCustomLocation *) {
        if (notifying)
            closureRunning.release();
    });
    notifying = true;
    TLocation *raw = service.get();
    std::unique_ptr<QThread> worker(QThread::create([raw] { raw->NotifyAll(); }));
    worker->start();
    closureRunning.acquire();
    service.reset();
    QTRY_VERIFY(worker->isFinished());
    // The worker's notification never reaches the listener, because the service was destroyed
    // first.
    QCOMPARE(listener.calls, 1); // registration only
}

// Coordinates come through only when location is in use and the sensor is on. Every other
// combination stamps (0, 0).
void TstLocation::stampCoordinates_data()
{
    QTest::addColumn<bool>("useLocation");
    QTest::addColumn<bool>("started");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");

    QTest::newRow("location in use, sensor on") << true << true << 60.17 << 24.94;
    QTest::newRow("location in use, sensor off") << true << false << 0.0 << 0.0;
    QTest::newRow("location not in use") << false << true << 0.0 << 0.0;
}

void TstLocation::stampCoordinates()
{
    QFETCH(bool, useLocation);
    QFETCH(bool, started);
    QFETCH(double, latitude);
    QFETCH(double, longitude);

    TFakeSource *source = nullptr;
    int created = 0;
    // The factory counts how many backends it makes. DestroyLocationService first removes a
    // service left over from an earlier row, so LocationService has to build a new one, exactly
    // once.
    SetLocationBackendFactory([&] {
        ++created;
        source = new TFakeSource;
        return std::make_unique<TPlatformLocation>(source);
    });
    DestroyLocationService();
    TLocation *service = LocationService();
    QCOMPARE(LocationService(), service);
    QCOMPARE(created, 1);
    if (started)
        service->Start();
    source->Report(60.17, 24.94);

    QCOMPARE(StampCoordinates(useLocation), (TLocationCoord{latitude, longitude}));

    // Clears the service and the factory so the next row and later tests start fresh.
    DestroyLocationService();
    SetLocationBackendFactory({});
}

QTEST_GUILESS_MAIN(TstLocation)
#include "tst_location.moc"
