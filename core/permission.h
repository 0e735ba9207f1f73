#pragma once
#include <QExplicitlySharedDataPointer>
#include <QObject>
#include <QSharedData>

// The platform permission object: whether the application may capture the
// screen, the camera and the microphone, and how to ask for it.
class Permission : public QObject, public QSharedData
{
    Q_OBJECT
public:
    // A new platform object, counted through its QSharedData base.
    static QExplicitlySharedDataPointer<Permission> create();

public slots:
    virtual bool checkScreenPermission() = 0;
    virtual bool checkVideoPermission() = 0;
    virtual bool checkAudioPermission() = 0;
    virtual void requestScreenPermission() = 0;
    virtual void requestVideoPermission() = 0;
    virtual void requestAudioPermission() = 0;
    virtual void openScreenPermission() = 0;
    virtual void openVideoPermission() = 0;
    virtual void openAudioPermission() = 0;
};

// The desktop grants screen, camera and microphone access without asking:
// every check answers true and there is nothing to request or open.
class PermissionWin : public Permission
{
    Q_OBJECT
public:
    PermissionWin() = default;

public slots:
    bool checkScreenPermission() override { return true; }
    bool checkVideoPermission() override { return true; }
    bool checkAudioPermission() override { return true; }
    void requestScreenPermission() override {}
    void requestVideoPermission() override {}
    void requestAudioPermission() override {}
    void openScreenPermission() override {}
    void openVideoPermission() override {}
    void openAudioPermission() override {}
};
