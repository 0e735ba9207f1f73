#pragma once

// The QML names of the application's types: the shared settings store as a
// singleton, the controller, the screen metrics and the view models.
void registerQmlTypes();
