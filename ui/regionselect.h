#pragma once
#include "core/common.h"

#include <QWidget>

class AppController;

// The full-screen area selection over one screen's frozen picture.
class RegionSelect : public QWidget
{
    Q_OBJECT
public:
    RegionSelect(AppController *appController, Common::RunState runState, int screenIndex, int x, int y, int width,
                 int height);
    ~RegionSelect() override;

    // Re-arms the overlay for a new selection on the same screen.
    void updateSelector(Common::RunState runState, int x, int y, int width, int height);
    void hideDialog();

private:
    AppController *appController;
    int screenIndex;
};
