#pragma once
#include <QString>
#include <QStringList>

class QNetworkReply;

// Reply error texts carry the whole request address, decoded for display;
// the text as it may be logged, with the reply's addresses (and any other
// address in it) without their query.
QString withoutUrlQueries(QString text, const QNetworkReply *reply = nullptr);

// A reply header or body as it may be logged: the secrets, the address
// queries and the account items removed, and the whole cut to log length.
QString redactedForLog(const QString &text, const QStringList &secrets);
