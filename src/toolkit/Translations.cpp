#include "toolkit/Translations.h"

#include "platform/StartupOptions.h"
#include "platform/Trace.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace {

std::unique_ptr<QTranslator> g_translator;
// Qt's own texts (the buttons of message boxes, the edit menu of text fields) are English without
// a translation, so Finnish takes Qt's Finnish translation where the system has it.
std::unique_ptr<QTranslator> g_qtTranslator;
QString g_current = QStringLiteral("fi");

} // namespace

QString TTranslations::Choose(const QString &Setting, const QStringList &SystemLanguages)
{
    const QString setting = Setting.trimmed().toLower();
    if (setting == QLatin1String("fi") || setting == QLatin1String("en"))
        return setting;
    const QString first = SystemLanguages.value(0).toLower();
    return first == QLatin1String("en") || first.startsWith(QLatin1String("en-")) || first.startsWith(QLatin1String("en_"))
               ? QStringLiteral("en")
               : QStringLiteral("fi");
}

bool TTranslations::Install(const QString &Language)
{
    if (g_translator) {
        QCoreApplication::removeTranslator(g_translator.get());
        g_translator.reset();
    }
    if (g_qtTranslator) {
        QCoreApplication::removeTranslator(g_qtTranslator.get());
        g_qtTranslator.reset();
    }
    g_current = QStringLiteral("fi");
    if (Language == QLatin1String("en")) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(QStringLiteral(":/i18n/tikla_en.qm"))) {
            QCoreApplication::installTranslator(translator.get());
            g_translator = std::move(translator);
            g_current = Language;
            // One default locale for every date, time and number on screen: the language's,
            // whatever the system's locale is.
            QLocale::setDefault(Locale());
            return true;
        }
        Trace(QStringLiteral("The English translation cannot be loaded"));
    }
    // Finnish, also when English cannot be loaded.
    QLocale::setDefault(Locale());
    auto qt = std::make_unique<QTranslator>();
    if (qt->load(QLocale(QLocale::Finnish, QLocale::Finland), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt.get());
        g_qtTranslator = std::move(qt);
    }
    return Language == QLatin1String("fi");
}

QString TTranslations::Current()
{
    return g_current;
}

QLocale TTranslations::Locale()
{
    return QLocale(g_current == QLatin1String("en") ? QLocale::English : QLocale::Finnish, QLocale::Finland);
}

QString TTranslations::DateFormat()
{
    return TFormatSettings::ShortDateFormat();
}
