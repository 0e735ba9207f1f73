import QtQuick 2.15

// The Inter family and the table of ready-made fonts every window uses. Each
// font is bound to its family as the loader reports it and to its size in
// design units, so both follow later changes. The static faces all report the
// family name "Inter", so a face is chosen by weight: the semi-bold fonts ask
// for DemiBold (still bold), as Bold would pick the Bold face.
Item {
    id: root

    property alias bold: boldLoader.name
    property alias regular: regularLoader.name
    property alias medium: mediumLoader.name
    property alias light: lightLoader.name
    property real lineHeight: 0.82

    property font light10: Qt.font({ family: lightLoader.name, pixelSize: Dimensions.y(10), weight: Font.Light })
    property font light11: Qt.font({ family: lightLoader.name, pixelSize: Dimensions.y(11), weight: Font.Light })
    property font light12: Qt.font({ family: lightLoader.name, pixelSize: Dimensions.y(12), weight: Font.Light })
    property font light13: Qt.font({ family: lightLoader.name, pixelSize: Dimensions.y(13), weight: Font.Light })
    property font light14: Qt.font({ family: lightLoader.name, pixelSize: Dimensions.y(14), weight: Font.Light })
    property font light16: Qt.font({ family: lightLoader.name, pixelSize: Dimensions.y(16), weight: Font.Light })
    property font light26: Qt.font({ family: lightLoader.name, pixelSize: Dimensions.y(26), weight: Font.Light })

    property font regular8: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(8) })
    property font regular9: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(9) })
    property font regular10: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(10) })
    property font regular11: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(11) })
    property font regular12: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(12) })
    property font regular13: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(13) })
    property font regular14: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(14) })
    property font regular15: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(15) })
    property font regular16: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(16) })
    property font regular17: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(17) })
    property font regular18: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(18) })
    property font regular20: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(20) })
    property font regular22: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(22) })
    property font regular24: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(24) })
    property font regular26: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(26) })
    property font regular28: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(28) })
    property font regular30: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(30) })
    property font regular32: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(32) })
    property font regular34: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(34) })
    property font regular38: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(38) })
    property font regular46: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(46) })
    property font regular60: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(60) })
    property font regular30Underline: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(30), underline: true })

    property font regularBold16: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(16), bold: true })
    property font regularBold20: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(20), bold: true })
    property font regularBold28: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(28), bold: true })
    property font regularBold30: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(30), bold: true })
    property font regularBold33: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(33), bold: true })
    property font regularBold35: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(35), bold: true })
    property font regularBold38: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(38), bold: true })
    property font regularBold42: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(42), bold: true })
    property font regularBold62: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(62), bold: true })
    property font regularBold65: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(65), bold: true })
    property font regularBold70: Qt.font({ family: regularLoader.name, pixelSize: Dimensions.y(70), bold: true })

    property font medium9: Qt.font({ family: mediumLoader.name, pixelSize: Dimensions.y(9), weight: Font.Medium })
    property font medium12: Qt.font({ family: mediumLoader.name, pixelSize: Dimensions.y(12), weight: Font.Medium })
    property font medium13: Qt.font({ family: mediumLoader.name, pixelSize: Dimensions.y(13), weight: Font.Medium })
    property font medium14: Qt.font({ family: mediumLoader.name, pixelSize: Dimensions.y(14), weight: Font.Medium })
    property font medium15: Qt.font({ family: mediumLoader.name, pixelSize: Dimensions.y(15), weight: Font.Medium })
    property font medium16: Qt.font({ family: mediumLoader.name, pixelSize: Dimensions.y(16), weight: Font.Medium })
    property font medium18: Qt.font({ family: mediumLoader.name, pixelSize: Dimensions.y(18), weight: Font.Medium })
    property font medium20: Qt.font({ family: mediumLoader.name, pixelSize: Dimensions.y(20), weight: Font.Medium })
    property font medium21: Qt.font({ family: mediumLoader.name, pixelSize: Dimensions.y(21), weight: Font.Medium })
    property font medium22: Qt.font({ family: mediumLoader.name, pixelSize: Dimensions.y(22), weight: Font.Medium })
    property font medium24: Qt.font({ family: mediumLoader.name, pixelSize: Dimensions.y(24), weight: Font.Medium })
    property font medium30: Qt.font({ family: mediumLoader.name, pixelSize: Dimensions.y(30), weight: Font.Medium })
    property font medium14Underline: Qt.font({ family: mediumLoader.name, pixelSize: Dimensions.y(14), weight: Font.Medium, underline: true })

    property font semiBold11: Qt.font({ family: semiBoldLoader.name, pixelSize: Dimensions.y(11), weight: Font.DemiBold })
    property font semiBold20: Qt.font({ family: semiBoldLoader.name, pixelSize: Dimensions.y(20), weight: Font.DemiBold })
    property font semiBold21: Qt.font({ family: semiBoldLoader.name, pixelSize: Dimensions.y(21), weight: Font.DemiBold })

    FontLoaderBase { id: boldLoader; source: "qrc:/qml/FontInter/Inter-Bold.ttf" }
    FontLoaderBase { id: regularLoader; source: "qrc:/qml/FontInter/Inter-Regular.ttf" }
    FontLoaderBase { id: mediumLoader; source: "qrc:/qml/FontInter/Inter-Medium.ttf" }
    FontLoaderBase { id: lightLoader; source: "qrc:/qml/FontInter/Inter-Light.ttf" }
    FontLoaderBase { id: semiBoldLoader; source: "qrc:/qml/FontInter/Inter-SemiBold.ttf" }
}
