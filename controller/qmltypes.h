#pragma once

// The QML names of the application's types: the shared settings store as a
// singleton, the controller, the screen metrics, the view models and the
// webcam's video output.
void registerQmlTypes();
