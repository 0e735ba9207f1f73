#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QVariantList>

// Published as "process": starts a program detached from QML.
class Process : public QProcess
{
    Q_OBJECT
public:
    explicit Process(QObject *parent = nullptr) : QProcess(parent) {}

    // Every argument is passed as its text, in order; nothing is reported back.
    Q_INVOKABLE void start(const QString &program, const QVariantList &arguments);
    // The object never runs a process of its own, so this is always empty.
    Q_INVOKABLE QByteArray readAll() { return QProcess::readAll(); }
};
