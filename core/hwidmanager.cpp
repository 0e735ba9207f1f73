#include "core/hwidmanager.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSettings>
#include <QUuid>

HwidManager *HwidManager::instance()
{
    static HwidManager holder;
    return &holder;
}

bool HwidManager::isValidHwid(const QString &id)
{
    // Only the frame is checked: digits and their case stay as stored, and
    // anything after the 38th character belongs to the id.
    return id.size() >= 38 && id.at(0) == QLatin1Char('{') && id.at(9) == QLatin1Char('-')
        && id.at(14) == QLatin1Char('-') && id.at(19) == QLatin1Char('-') && id.at(24) == QLatin1Char('-')
        && id.at(37) == QLatin1Char('}');
}

QString HwidManager::hwid()
{
    QMutexLocker lock(&mutex);
    if (!m_hwid.isEmpty())
        return m_hwid;

    QSettings settings;
    m_hwid = settings.value(QStringLiteral("hwid")).toString();
    if (m_hwid.isEmpty() || !isValidHwid(m_hwid)) {
        m_hwid = QUuid::createUuid().toString(QUuid::WithBraces);
        qDebug() << "[HM]: Creating new HWID:" << m_hwid;
        settings.setValue(QStringLiteral("hwid"), m_hwid);
    }
    return m_hwid;
}
