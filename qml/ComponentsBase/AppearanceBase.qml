import QtQuick 2.15
import FontInter 1.0

Item {
    readonly property FontInterFamily fontInter: FontInterFamily {}
}
