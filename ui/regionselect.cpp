#include "ui/regionselect.h"

#include <QDebug>

RegionSelect::RegionSelect(AppController *appController, Common::RunState runState, int screenIndex, int x, int y,
                           int width, int height)
    : QWidget(nullptr), appController(appController), screenIndex(screenIndex)
{
    Q_UNUSED(runState)
    setGeometry(x, y, width, height);
    qDebug() << "[RS]:" << "RegionSelect";
}

RegionSelect::~RegionSelect() = default;

void RegionSelect::updateSelector(Common::RunState runState, int x, int y, int width, int height)
{
    Q_UNUSED(runState)
    setGeometry(x, y, width, height);
    qDebug() << "[RS]:" << "updateSelector";
}

void RegionSelect::hideDialog()
{
    qDebug() << "[RS]:" << "hideDialog";
    hide();
}
