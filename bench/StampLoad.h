#pragma once

#include <QString>

#include <functional>
#include <vector>

// Many stamping clients against a tikla-server, for bench_stamps: each client is a connection
// of its own (greeting, MyXOR, login as its person), and a stamp is GetUTCTime, then SignInEx
// or SignOutEx in turn with a request id of its own, as the client program does.
//
// The clients run on a few threads of their own, each with one epoll set, so that driving 200
// connections costs the benchmark little: a Qt event loop polls every socket on every turn,
// which at these rates took a whole core and put the benchmark's own queue into the latency.
class TStampLoad
{
public:
    struct TOptions
    {
        quint16 port = 0;
        int clients = 200;
        int threads = 2;
        // Stamps per second of all clients together, each client one every clients/rate
        // seconds, their turns spread evenly; 0: each client stamps again as soon as answered.
        int rate = 0;
        double warmupSeconds = 2;
        double seconds = 10;
        // Client i logs in as userPattern.arg(i) with the login digest and stamps as person
        // firstHnro + i.
        QString userPattern;
        QString digest;
        int firstHnro = 0;
    };

    struct TResult
    {
        qint64 stamps = 0;     // begun in the window and answered
        qint64 errors = 0;     // error answers in the window
        qint64 late = 0;       // paced: due while the client's previous stamp still waited
        qint64 unanswered = 0; // begun in the window, no answer by the end
        int failedLogins = 0;
        double seconds = 0; // the window
        // Milliseconds per stamp. server: its two round trips, each from the write of the
        // request to the wake-up that brought the answer (the benchmark's work on other
        // clients in between is left out). client: from when the stamp was due to its second
        // answer, everything included.
        std::vector<double> serverMs;
        std::vector<double> clientMs;
    };

    explicit TStampLoad(TOptions options);

    // Connects and logs every client in, waits the warm-up, measures for the window and ends
    // with every connection closed. `windowStarts` and `windowEnds` run on the calling thread
    // at the window's edges (to read CPU times). False when the clients could not log in.
    bool Run(TResult &result, const std::function<void()> &windowStarts, const std::function<void()> &windowEnds);

private:
    TOptions m_options;
};
