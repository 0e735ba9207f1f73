#pragma once
#include <QString>
#include <QWidget>

class AppController;

// The gallery window of the catalogued captures.
class GalleryWeb : public QWidget
{
    Q_OBJECT
public:
    GalleryWeb(QWidget *parent, AppController *appController, QString webChannelScript);

signals:
    void activityMade();
    void galleryWebClosed();

public slots:
    void updateItem(uint file_id);
    void removeItem(uint file_id);
    void refreshGallery();

private:
    AppController *appController;
    QString webChannelScript;
};
