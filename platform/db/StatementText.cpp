/*
 * Turns a statement into readable log text in one pass over its SQL, copying each character and
 * writing the next value as a literal where a placeholder stands.
 */
#include "platform/db/StatementText.h"

#include <QDateTime>

namespace tavren::db {

namespace {

QString logLiteral(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("NULL");
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return value.toString();
    case QMetaType::QDateTime:
        return QLatin1Char('\'') + value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char('\'');
    default:
        break;
    }
    QString text = value.toString();
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

}  // namespace

QString StatementLogText(const Statement& statement)
{
    QString text;
    text.reserve(statement.sql.size());
    qsizetype next = 0;
    // A doubled quote inside a literal flips this twice, so in 'it''s ?' the mark is still copied
    // as text.
    bool quoted = false;
    for (const QChar c : statement.sql) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        // Once the values run out, further marks stay as "?".
        if (c == QLatin1Char('?') && !quoted && next < statement.values.size())
            text += logLiteral(statement.values[next++]);
        else
            text += c;
    }
    return text;
}

}  // namespace tavren::db
