/*
 * Builds the running client's version from the compiled-in numbers and converts between the four
 * 16-bit parts and one 64-bit number, with major in the top 16 bits so that a later version is
 * always the larger number. VersionText prints the number as four dotted parts and appends the
 * build-kind suffix that BuildKindSuffix picks from the release part.
 */
#include "session/VersionInfo.h"

// Current casts each part to quint16. Without this check, a part above 0xffff would silently lose
// its high bits.
static_assert(TIKLA_VERSION_MAJOR <= 0xffff && TIKLA_VERSION_MINOR <= 0xffff && TIKLA_VERSION_RELEASE <= 0xffff
                  && TIKLA_VERSION_BUILD <= 0xffff,
              "each version number is 16 bits");

TVersionNumbers TVersionInfo::Current()
{
    return {quint16(TIKLA_VERSION_MAJOR), quint16(TIKLA_VERSION_MINOR), quint16(TIKLA_VERSION_RELEASE),
            quint16(TIKLA_VERSION_BUILD)};
}

quint64 TVersionInfo::CurrentVersion()
{
    return ToVersion(Current());
}

QString TVersionInfo::CurrentVersionText()
{
    return VersionText(CurrentVersion());
}

quint64 TVersionInfo::ToVersion(const TVersionNumbers &n)
{
    return (quint64(n.Major) << 48) | (quint64(n.Minor) << 32) | (quint64(n.Release) << 16) | quint64(n.Build);
}

TVersionNumbers TVersionInfo::FromVersion(quint64 version)
{
    // Each cast keeps only the low 16 bits of the shifted value, which undoes the packing done by
    // ToVersion.
    return {quint16(version >> 48), quint16(version >> 32), quint16(version >> 16), quint16(version)};
}

QString TVersionInfo::BuildKindSuffix(quint16 release, quint16 build)
{
    struct TKind
    {
        quint16 first;
        const char *name;
    };
    // The kinds run from the highest start down, so the first start not above the release wins.
    // For example, release 700 with build 3 matches beta at 512 and gives " ( beta 188, build 3
    // )".
    static constexpr TKind kinds[] = {{1024, "release"}, {512, "beta"}, {256, "alpha"}, {0, "debug"}};
    if (release >= 2048)
        return {};
    for (const TKind &k : kinds) {
        if (release >= k.first) {
            return QStringLiteral(" ( %1 %2, build %3 )")
                .arg(QLatin1String(k.name))
                .arg(release - k.first)
                .arg(build);
        }
    }
    return {};
}

QString TVersionInfo::VersionText(quint64 version)
{
    const TVersionNumbers n = FromVersion(version);
    return QStringLiteral("%1.%2.%3.%4").arg(n.Major).arg(n.Minor).arg(n.Release).arg(n.Build)
        + BuildKindSuffix(n.Release, n.Build);
}
