/*
 * Helpers shared by the code dialogs, all stateless: fetching the code configuration, reading
 * name=value lines from it, turning a search text into a LIKE pattern, and converting lists to and
 * from comma text for settings. FetchConfig is the only one that touches the session.
 */
#include "windows/CodeSearch.h"

#include "session/CodesCfg.h"
#include "session/DBModule.h"

namespace TCodeSearch {

QString FetchConfig()
{
    TDBModule *module = DBModule();
    if (!module)
        return QString();
    // Any exception from the fresh fetch falls back to the text the module already holds.
    try {
        return module->GetCodesCfg();
    } catch (...) {
        return module->CodesCfg().Text();
    }
}

QString ConfigValue(const QString &config, const QString &name)
{
    const QStringList lines = config.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // equals > 0 skips lines with no name before '=' and lines with no '='. The first matching
        // line wins, e.g. " Total = 3 " gives "3" for "total".
        if (equals > 0 && line.left(equals).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(equals + 1).trimmed();
    }
    return QString();
}

int FieldCount(const QString &config)
{
    bool ok = false;
    const int total = ConfigValue(config, QStringLiteral("Total")).toInt(&ok);
    // Zero and negative counts also give 0, e.g. "Total=-2" gives 0.
    return ok && total > 0 ? total : 0;
}

QString FieldTitle(const QString &config, int field)
{
    // For example field 2 reads the key "field2 name".
    return ConfigValue(config, QStringLiteral("field%1 name").arg(field));
}

QString Pattern(const QString &text)
{
    // "ab" becomes "*ab*", then "%ab%". "a*b" keeps its own wildcard and becomes "a%b". "O'Neil"
    // becomes "%O''Neil%".
    QString pattern = text.contains(QLatin1Char('*')) ? text : QLatin1Char('*') + text + QLatin1Char('*');
    pattern.replace(QLatin1Char('*'), QLatin1Char('%'));
    // Inside the filter's quotes an apostrophe is doubled, so that it is searched for rather
    // than ending the pattern.
    pattern.replace(QLatin1Char('\''), QStringLiteral("''"));
    return pattern;
}

QString ToCommaText(const QStringList &items)
{
    QStringList parts;
    for (const QString &item : items) {
        // Empty items are quoted so they survive as "" rather than vanishing, e.g. {"a b", "c"}
        // gives "\"a b\",c".
        bool quote = item.isEmpty();
        for (const QChar c : item)
            quote = quote || c <= QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char('"');
        if (quote) {
            QString doubled = item;
            doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            parts.append(QLatin1Char('"') + doubled + QLatin1Char('"'));
        } else {
            parts.append(item);
        }
    }
    return parts.join(QLatin1Char(','));
}

QStringList FromCommaText(const QString &text)
{
    // Unquoted items end at a comma or a blank, as the settings of earlier versions were
    // written; quoted ones may hold both.
    QStringList items;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // A blank is any character at or below space, control characters included.
    const auto skipBlanks = [&] {
        while (i < n && text[i] <= QLatin1Char(' '))
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    // Inside quotes a doubled quote stands for one quote and a lone quote ends the
                    // item. An unclosed quote takes the rest of the text.
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            // An unquoted blank splits items just as a comma does, e.g. "a b" reads as {"a", "b"}.
            while (i < n && text[i] > QLatin1Char(' ') && text[i] != QLatin1Char(','))
                item += text[i++];
        }
        items.append(item);
        skipBlanks();
        if (i < n && text[i] == QLatin1Char(',')) {
            ++i;
            skipBlanks();
            // For example "a," gives {"a", ""}.
            if (i == n)
                items.append(QString()); // a trailing comma ends with an empty item
        }
    }
    return items;
}

} // namespace TCodeSearch
