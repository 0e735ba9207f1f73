import QtQuick 2.15

FontLoader {
    id: loader

    // A load that fails before the handlers are connected is reported at
    // completion instead; either way once.
    property bool _errorReported: false

    function _reportError() {
        if (status === FontLoader.Error && !_errorReported) {
            _errorReported = true
            console.error("with load font", name)
        }
    }

    onStatusChanged: _reportError()

    Component.onCompleted: {
        console.debug("Font Component.onCompleted", name, ", ready:", status === FontLoader.Ready)
        _reportError()
    }
}
