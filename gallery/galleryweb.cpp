#include "gallery/galleryweb.h"

#include <QDebug>

GalleryWeb::GalleryWeb(QWidget *parent, AppController *appController, QString webChannelScript)
    : QWidget(parent), appController(appController), webChannelScript(std::move(webChannelScript))
{
    qDebug() << "[GW]:" << "GalleryWeb";
}

void GalleryWeb::updateItem(uint file_id)
{
    qDebug() << "[GW]:" << "updateItem" << file_id;
}

void GalleryWeb::removeItem(uint file_id)
{
    qDebug() << "[GW]:" << "removeItem" << file_id;
}

void GalleryWeb::refreshGallery()
{
    qDebug() << "[GW]:" << "refreshGallery";
}
