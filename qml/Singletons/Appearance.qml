pragma Singleton
import QtQuick 2.15
import ComponentsBase 1.0

// The one font table of the program: the five Inter fonts load once.
AppearanceBase {
}
