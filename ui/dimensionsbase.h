#pragma once
#include <QDate>
#include <QPoint>
#include <QObject>
#include <QRect>
#include <QString>

class QScreen;

// Screen metrics for QML, published as the context object "Dimensions".
// x()/y() turn design units into pixels; the geometry getters ask Qt afresh on
// every call, so they follow screens that come and go.
class DimensionsBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int availableWidth READ availableWidth NOTIFY availableWidthChanged)
    Q_PROPERTY(int availableHeight READ availableHeight NOTIFY availableHeightChanged)
    Q_PROPERTY(double devicePixelRatio READ devicePixelRatio NOTIFY devicePixelRatioChanged)

public:
    explicit DimensionsBase(QObject *parent = nullptr);

    int availableWidth() const { return static_cast<int>(m_availableWidth); }
    int availableHeight() const { return static_cast<int>(m_availableHeight); }
    double devicePixelRatio() const { return m_devicePixelRatio; }

    Q_INVOKABLE int x(int valX) const;
    Q_INVOKABLE int y(int valY) const;

    Q_INVOKABLE int getVirtualX() const;
    Q_INVOKABLE int getVirtualY() const;
    Q_INVOKABLE int getVirtualWidth() const;
    Q_INVOKABLE int getVirtualHeight() const;
    Q_INVOKABLE int getAvailableX() const;
    Q_INVOKABLE int getAvailableY() const;
    Q_INVOKABLE int getAvailableWidth() const;
    Q_INVOKABLE int getAvailableHeight() const;
    Q_INVOKABLE int getCurrentScreenWidth(int x, int y) const;
    Q_INVOKABLE int getCurrentScreenHeight(int x, int y) const;
    // The available area of the screen holding the point (x, y), else of the
    // screen nearest to it: where a window placed for that point must stay.
    Q_INVOKABLE QRect availableGeometryAt(int x, int y) const;
    // The top-left corner nearest to (x, y) at which a window of width x
    // height lies wholly on the available area of the screen at (atX, atY),
    // in that screen's device pixels as well.
    Q_INVOKABLE QPoint keptOnScreen(int x, int y, int width, int height, int atX, int atY) const;
    Q_INVOKABLE int screensCount() const;
    Q_INVOKABLE int screenGeometryX(int index) const;
    Q_INVOKABLE int screenGeometryY(int index) const;
    Q_INVOKABLE int screenGeometryWidth(int index) const;
    Q_INVOKABLE int screenGeometryHeight(int index) const;
    Q_INVOKABLE QString applicationDirPath() const;
    Q_INVOKABLE QDate emptyDate() const { return QDate(); }
    Q_INVOKABLE int test() const { return 100; }

public slots:
    void onAvailableWidthChanged(int width);
    void onAvailableHeightChanged(int height);
    void onAvailableGeometryChanged(QRect geometry);
    void onDevicePixelRatioChanged(double dpi);

signals:
    void availableWidthChanged(int width);
    void availableHeightChanged(int height);
    void devicePixelRatioChanged(double devicePixelRatio);

private:
    int toPixels(int value) const;
    QRect screenGeometry(int index) const;
    QScreen *screenNearest(int x, int y) const;
    void logScreens() const;

    double m_availableWidth = 0;
    double m_availableHeight = 0;
    double m_devicePixelRatio = 1.0;
    const double m_designFactor;
};
