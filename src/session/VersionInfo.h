#pragma once

#include <QString>
#include <QtGlobal>

// The four numbers of a client version: major.minor.release.build.
struct TVersionNumbers
{
    quint16 Major = 0;
    quint16 Minor = 0;
    quint16 Release = 0;
    quint16 Build = 0;
    bool operator==(const TVersionNumbers &) const = default;
};

// Version of the running client (compiled in from the build) and the texts shown for
// versions. As one 64-bit number a version is (major << 48) | (minor << 32) |
// (release << 16) | build, so versions compare as numbers.
class TVersionInfo
{
public:
    static TVersionNumbers Current();
    static quint64 CurrentVersion();
    static QString CurrentVersionText();

    static quint64 ToVersion(const TVersionNumbers &numbers);
    static TVersionNumbers FromVersion(quint64 version);

    // The build kind follows from the release number: " ( debug r, build b )" up to 255,
    // alpha from 256, beta from 512, release from 1024 (each counting from its start),
    // and no suffix from 2048.
    static QString BuildKindSuffix(quint16 release, quint16 build);
    // "major.minor.release.build" followed by the build-kind suffix.
    static QString VersionText(quint64 version);
};
