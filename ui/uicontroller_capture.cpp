// Screenshot hand-off to the image editor, the recording rectangle in device
// pixels and the recording time texts.
#include "ui/uicontroller.h"

#include "core/settingsmanager.h"
#include "ui/capturepixels.h"
#include "ui/regionselect.h"
#include "ui/screenshotimageprovider.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>
#include <QtGlobal>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

QString recordsDirectory()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
    return (locations.isEmpty() ? QString() : locations.first()) + QStringLiteral("/") + QStringLiteral("Records");
}

// Long enough for the windows under a hidden one, or the compositor, to
// draw the uncovered area again before the screen is frozen.
constexpr int kUncoverRepaintMs = 150;

// The pixels of screen `index`'s frozen picture that a capture of `area`
// (logical units from the screen's corner) holds. The area the screen's
// overlay handed over takes the pixels from its pointer's press to its
// release, which whole units cannot tell apart on a scaled screen; any other
// area takes those its units come to. The recording frame hands the area
// back with an odd size made even, one unit less: still the same area.
QRect areaPixels(const UIController &ui, int index, const QRect &area, const QImage &picture, bool evenedSizes)
{
    if (const QSharedPointer<RegionSelect> overlay = ui.regionSelects.value(index)) {
        const RegionSelect::Selection handed = overlay->handedOver();
        auto same = [evenedSizes](int given, int handedSize) {
            return given == handedSize || (evenedSizes && given == (handedSize & ~1));
        };
        if (!handed.pixels.isEmpty() && area.topLeft() == handed.area.topLeft()
            && same(area.width(), handed.area.width()) && same(area.height(), handed.area.height()))
            return handed.pixels;
    }
    return capturedPixels(area, picture.devicePixelRatio(), picture.size());
}

QList<QWindow *> visibleTopLevels()
{
    QList<QWindow *> shown;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible())
            shown.append(window);
    }
    return shown;
}

} // namespace

void UIController::clearScreenForSelection(QObject *context, std::function<void()> showOverlays)
{
    const QList<QWindow *> before = visibleTopLevels();
    emit hideFirstDialog();
    emit hideForSelectionSignal();
    const QList<QWindow *> after = visibleTopLevels();
    const bool uncovered =
        std::any_of(before.cbegin(), before.cend(), [&after](QWindow *window) { return !after.contains(window); });
    if (!uncovered) {
        showOverlays();
        return;
    }
    auto *wait = new QTimer(this);
    selectionStart = wait;
    wait->setSingleShot(true);
    wait->setInterval(kUncoverRepaintMs);
    connect(wait, &QTimer::timeout, context, [wait, showOverlays] {
        wait->deleteLater();
        showOverlays();
    });
    connect(this, &UIController::hideScreenDialogSignal, wait, [wait] {
        qDebug() << "[UIC]:" << "clearScreenForSelection" << "selection closed before it showed";
        wait->stop();
        wait->deleteLater();
    });
    // Without its context nothing is left to show.
    connect(context, &QObject::destroyed, wait, &QObject::deleteLater);
    wait->start();
}

QString UIController::getImagePath()
{
    return recordsDirectory() + QStringLiteral("/screenshot.png");
}

QString UIController::getAppPath()
{
    return recordsDirectory() + QStringLiteral("/");
}

void UIController::captureImage(int x, int y, int width, int height, int index)
{
    qDebug() << "[UIC]:" << "captureImage";
    QImage image = screenshotProvider->getScreenshot(index).toImage();
    const double dpr = image.devicePixelRatio();
    const QRect pixels = areaPixels(*this, index, QRect(x, y, width, height), image, false);
    // An empty area takes nothing (a null rectangle would copy the whole picture).
    image = pixels.isEmpty() ? QImage() : image.copy(pixels);

    const QByteArray pattern = fileNamePattern.toLocal8Bit();
    std::vector<char> buffer(size_t(pattern.size()) + 1024, '\0');
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    const size_t length = std::strftime(buffer.data(), buffer.size(), pattern.constData(), &local);
    QString name = QString::fromLocal8Bit(buffer.data(), qsizetype(length));
    qDebug().nospace() << "[UIC]: out_fname1=" << fileNamePattern;
    qDebug().nospace() << "[UIC]: out_fname2=" << name;

    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    name += QStringLiteral(".png");

    image.setText(QStringLiteral("devicePixelRatio"), QString::number(dpr, 'g', 6));
    showImageEditorDialog(&image, &name, 0);
}

void UIController::showImageEditorDialog(QImage *ImgData, QString *ImgName, uint file_id)
{
    const QString ratioText = ImgData->text(QStringLiteral("devicePixelRatio"));
    qDebug() << "[UIC]:" << "showImageEditorDialog"
             << "f_id:" << file_id << "path:" << QCoreApplication::applicationDirPath() + QLatin1Char('/') + *ImgName
             << "devicePixelRatio:" << ratioText;
    const float dpr = ratioText.isEmpty() ? 1.0f : ratioText.toFloat();

    // The work file's folder does not exist before the first screenshot.
    const QString path = getImagePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!ImgData->save(path))
        return;

    QString editorName = *ImgName;
    const qsizetype dot = editorName.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        editorName.truncate(dot);
    emit showImageEditorDialogSignal(editorName, std::max(ImgData->width(), 350), std::max(ImgData->height(), 200),
                                     file_id, dpr);
}

bool UIController::checkEvenSize(int width, int height)
{
    if (width % 2 != 0) {
        qDebug() << "[UIC]:" << "checkSelectedVideoRectangle" << "ERROR!!! width not divisible by 2";
        return false;
    }
    if (height % 2 != 0) {
        qDebug() << "[UIC]:" << "checkSelectedVideoRectangle" << "ERROR!!! height not divisible by 2";
        return false;
    }
    return true;
}

bool UIController::checkSelectedVideoRectangle(int width, int height)
{
    qDebug() << "[UIC]:" << "checkSelectedVideoRectangle";
    return checkEvenSize(width, height);
}

void UIController::setSelectedRectangle(int x, int y, int width, int height, int screenIndex)
{
    qDebug() << "[UIC]:" << "setSelectedRectangle";
    qDebug() << "[UIC]:" << "checkSelectedVideoRectangle";
    checkEvenSize(width, height);

    const QImage image = screenshotProvider->getScreenshot(screenIndex).toImage();
    const double dpr = image.devicePixelRatio();
    QScreen *screen = QGuiApplication::screens().at(screenIndex);
    const QRect g = screen->geometry();

    // The screen's origin stays logical; the offset inside it and the size
    // become device pixels, as the capture expects: the pixels a screenshot
    // of the area takes, less the last column or row of an odd size, since
    // the encoder takes even sizes only.
    const float xP = float(g.x() + dpr * (x - g.x()));
    const float xN = float(g.x() - dpr * (g.x() - x));
    const float yP = float(g.y() + dpr * (y - g.y()));
    const float yN = float(g.y() - dpr * (g.y() - y));
    const QRect pixels = areaPixels(*this, screenIndex, QRect(x - g.x(), y - g.y(), width, height), image, true);
    selectedRectangleValue = QRect(g.x() + pixels.x(), g.y() + pixels.y(), pixels.width() & ~1, pixels.height() & ~1);

    qDebug() << "[SC_SR] image.devicePixelRatio:" << dpr;
    qDebug() << "[SC_SR] image.width:" << image.width();
    qDebug() << "[SC_SR] image.height:" << image.height();
    qDebug() << "[SC_SR] Size Width:" << screen->size().width();
    qDebug() << "[SC_SR] Size Height:" << screen->size().height();
    qDebug() << "[SC_SR] Geometry X:" << g.x();
    qDebug() << "[SC_SR] Geometry Y:" << g.y();
    qDebug() << "[SC_SR] Geometry Width:" << g.width();
    qDebug() << "[SC_SR] Geometry Height:" << g.height();
    qDebug() << "[SC_SR] Virtual Size Width:" << screen->virtualSize().width();
    qDebug() << "[SC_SR] Virtual Size Height:" << screen->virtualSize().height();
    qDebug() << "[SC_SR] Virtual Geometry X:" << screen->virtualGeometry().x();
    qDebug() << "[SC_SR] Virtual Geometry Y:" << screen->virtualGeometry().y();
    qDebug() << "[SC_SR] Virtual Geometry Width:" << screen->virtualGeometry().width();
    qDebug() << "[SC_SR] Virtual Geometry Height:" << screen->virtualGeometry().height();
    qDebug() << "[SC_SR] X:" << x;
    qDebug() << "[SC_SR] Y:" << y;
    qDebug() << "[SC_SR] xP:" << xP;
    qDebug() << "[SC_SR] xN:" << xN;
    qDebug() << "[SC_SR] yP:" << yP;
    qDebug() << "[SC_SR] yN:" << yN;
}

QRect UIController::selectedRectangle()
{
    return selectedRectangleValue;
}

void UIController::updateVolumeTiming(qlonglong t, double v)
{
    Q_UNUSED(v)
    if (t == lastRecSeconds)
        return;
    const qlonglong days = t / 86400;
    const qlonglong inDay = t % 86400;
    const int hours = int(inDay / 3600);
    const int minutes = int(inDay % 3600 / 60);
    const int seconds = int(inDay % 60);
    auto two = [](qlonglong n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    QString longText;
    QString shortText;
    if (t < 3600) {
        longText = shortText = two(minutes) + QLatin1Char(':') + two(seconds);
    } else if (t < 86400) {
        shortText = two(hours) + QLatin1Char(':') + two(minutes);
        longText = shortText + QLatin1Char(':') + two(seconds);
    } else {
        shortText = QString::number(days) + QLatin1Char(':') + two(hours);
        longText = shortText + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds);
    }
    setRecTime(longText);
    setShortRecTime(shortText);
    lastRecSeconds = t;
}

int UIController::camera_size_percentage()
{
    qDebug() << "[UIC]:" << "camera_size_percentage";
    const int stored = SettingsManager::instance()->readSettingInt(QStringLiteral("camera_size_percentage"));
    return std::clamp(stored, 5, 100);
}

QPoint UIController::cursorPos()
{
    return QCursor::pos();
}
