pragma ComponentBehavior: Bound
import QtQuick
import "TransportMath.js" as TransportMath

// Two horizontal bars (left over right) on the meter's dB scale, with the
// held peak of each side as a thin white line.
Item {
    id: meter

    property real levelL: 0
    property real levelR: 0
    property real peakL: 0
    property real peakR: 0

    readonly property var scaleMarks: [-48, -36, -24, -12, -6, 0]
    readonly property alias leftBar: leftBar
    readonly property alias rightBar: rightBar

    implicitHeight: 28

    component Bar: Rectangle {
        id: bar
        property real level: 0
        property real peak: 0
        readonly property real fraction: TransportMath.meterPosition(level)
        readonly property real peakFraction: TransportMath.meterPosition(peak)
        readonly property alias fill: fill
        readonly property alias peakMarker: peakMarker

        height: 6
        radius: 2
        color: "#111"

        Rectangle {
            id: fill
            width: bar.width * bar.fraction
            height: parent.height
            radius: 2
            color: TransportMath.meterColor(bar.fraction)
        }

        Rectangle {
            id: peakMarker
            x: Math.min(bar.width - width, bar.width * bar.peakFraction)
            width: 2
            height: parent.height
            color: "white"
            visible: bar.peak > 0.001
        }
    }

    Column {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        spacing: 2

        Item {
            width: parent.width
            height: 9
            Repeater {
                model: meter.scaleMarks
                Text {
                    required property int modelData
                    x: meter.width * TransportMath.meterPosition(Math.pow(10, modelData / 20)) - 8
                    text: String(modelData)
                    font.pixelSize: 7
                    color: "#666"
                }
            }
        }

        Bar { id: leftBar; width: meter.width; level: meter.levelL; peak: meter.peakL }
        Bar { id: rightBar; width: meter.width; level: meter.levelR; peak: meter.peakR }
    }
}
