#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

namespace quenlith {

// "Characters" as users see them: extended grapheme clusters, so an emoji with modifiers or
// a letter with combining marks counts once and is never cut in half.
class Characters {
public:
    static qsizetype count(QStringView text);
    // The first `n` characters (the whole text when it is shorter).
    static QString prefix(QStringView text, qsizetype n);
    // The last `n` characters.
    static QString suffix(QStringView text, qsizetype n);
    // The text cut to at most `n` characters; when cut, `ellipsis` is appended.
    static QString truncate(QStringView text, qsizetype n, QStringView ellipsis = {});
};

// UUID text as the records use it: upper case, no braces.
QString uuidString(const QUuid& uuid);
QString newUuidString();

} // namespace quenlith
