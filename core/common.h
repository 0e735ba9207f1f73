#pragma once
#include <QObject>

// Enumerations shared by the C++ side and QML.
namespace Common {
Q_NAMESPACE

// Kinds of user notice.
enum MsgType {
    MsgLogin = 0,
    MsgUpgrade = 1,
    MsgInfo = 2,
    MsgWarning = 3,
    MsgCloud = 4,
    MsgStorage = 5,
    MsgClipboard = 6,
    MsgExtLink = 7,
    MsgError = 8,
    MsgExtVideoLink = 9,
    MsgStorageWithOpenLocation = 10,
};
Q_ENUM_NS(MsgType)

// What the selection overlay is for; NONE offers both.
enum RunState {
    NONE = 0,
    SCREENSHOT = 1,
    VIDERECORDING = 2,
};
Q_ENUM_NS(RunState)

enum class VideoRecordingState {
    Idle = 0,
    Recording = 1,
    Busy = 2,
};
Q_ENUM_NS(VideoRecordingState)

enum RecordingQuality {
    RECORDING_QUALITY_SD = 0,
    RECORDING_QUALITY_HD = 1,
    RECORDING_QUALITY_4K = 2,
};
Q_ENUM_NS(RecordingQuality)

enum class ProxyVerificationStatus {
    Untested = 0,
    Verified = 1,
    Failed = 2,
};
Q_ENUM_NS(ProxyVerificationStatus)

} // namespace Common
