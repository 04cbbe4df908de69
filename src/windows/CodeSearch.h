#pragma once

#include <QString>
#include <QStringList>

// What the code browsing and barcode search dialogs share: the code configuration as the
// server sends it, and the search patterns typed into them.
namespace TCodeSearch {

// The configuration text, fetched afresh; the one the session loaded at login when the
// server cannot be asked.
QString FetchConfig();
// The value of `name` in name=value lines, names compared without regard to case; empty
// when missing.
QString ConfigValue(const QString &config, const QString &name);
// "Total" as a number, 0 when missing or not a number.
int FieldCount(const QString &config);
// The title of code field `field` ("field<N> name").
QString FieldTitle(const QString &config, int field);

// A search text as a LIKE pattern: wrapped in wildcards unless it has one of its own, '*'
// standing for any run of characters; an apostrophe is searched for as it is.
QString Pattern(const QString &text);

// A list as comma text: items separated by commas, an item quoted (quotes doubled) when it
// is empty or has a blank, a comma or a quote in it.
QString ToCommaText(const QStringList &items);
QStringList FromCommaText(const QString &text);

} // namespace TCodeSearch
