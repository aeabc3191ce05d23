import QtQuick

// A small symbol of the timeline drawn as vector strokes, by name ("play.fill", "pause.fill",
// "arrow.uturn.backward", "arrow.uturn.forward", "arrow.counterclockwise", "plus.magnifyingglass",
// "mappin.circle.fill", "trash", "slider.horizontal.3"). `size` is the glyph's point size; the symbol is
// drawn in a square of that size. An unknown name draws nothing.
Canvas {
    id: symbol

    property string name
    property color color: "white"
    property real size: 12
    // Heavier strokes for semibold glyphs.
    property real weight: 1.5

    implicitWidth: size
    implicitHeight: size
    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        const s = Math.min(width, height);
        if (s <= 0)
            return;
        ctx.save();
        ctx.translate((width - s) / 2, (height - s) / 2);
        ctx.scale(s / 12, s / 12);
        ctx.strokeStyle = symbol.color;
        ctx.fillStyle = symbol.color;
        ctx.lineWidth = symbol.weight;
        ctx.lineCap = "round";
        ctx.lineJoin = "round";
        const arrowHead = (x, y, dx, dy) => {
            ctx.beginPath();
            ctx.moveTo(x + dx, y - dy);
            ctx.lineTo(x, y);
            ctx.lineTo(x + dx, y + dy);
            ctx.stroke();
        };
        switch (symbol.name) {
        case "play.fill":
            ctx.beginPath();
            ctx.moveTo(2.5, 1);
            ctx.lineTo(11, 6);
            ctx.lineTo(2.5, 11);
            ctx.closePath();
            ctx.fill();
            break;
        case "pause.fill":
            ctx.fillRect(2, 1, 3, 10);
            ctx.fillRect(7, 1, 3, 10);
            break;
        case "arrow.uturn.backward":
            ctx.beginPath();
            ctx.moveTo(2, 4);
            ctx.lineTo(8, 4);
            ctx.arc(8, 7, 3, -Math.PI / 2, Math.PI / 2, false);
            ctx.lineTo(4, 10);
            ctx.stroke();
            arrowHead(2, 4, 2.5, 2.5);
            break;
        case "arrow.uturn.forward":
            ctx.beginPath();
            ctx.moveTo(10, 4);
            ctx.lineTo(4, 4);
            ctx.arc(4, 7, 3, -Math.PI / 2, Math.PI / 2, true);
            ctx.lineTo(8, 10);
            ctx.stroke();
            arrowHead(10, 4, -2.5, 2.5);
            break;
        case "arrow.counterclockwise":
            ctx.beginPath();
            ctx.arc(6, 6.5, 4.2, -Math.PI * 0.6, Math.PI * 1.15, false);
            ctx.stroke();
            ctx.beginPath();
            ctx.moveTo(1.2, 1.5);
            ctx.lineTo(3.4, 3.7);
            ctx.lineTo(0.8, 4.6);
            ctx.stroke();
            break;
        case "plus.magnifyingglass":
            ctx.beginPath();
            ctx.arc(5, 5, 3.8, 0, Math.PI * 2, false);
            ctx.stroke();
            ctx.beginPath();
            ctx.moveTo(7.8, 7.8);
            ctx.lineTo(11, 11);
            ctx.moveTo(5, 3);
            ctx.lineTo(5, 7);
            ctx.moveTo(3, 5);
            ctx.lineTo(7, 5);
            ctx.stroke();
            break;
        case "mappin.circle.fill":
            ctx.beginPath();
            ctx.arc(6, 6, 5.5, 0, Math.PI * 2, false);
            ctx.fill();
            ctx.globalCompositeOperation = "destination-out";
            ctx.beginPath();
            ctx.arc(6, 4.6, 1.8, 0, Math.PI * 2, false);
            ctx.fill();
            ctx.fillRect(5.5, 5.5, 1, 4);
            ctx.globalCompositeOperation = "source-over";
            break;
        case "trash":
            ctx.beginPath();
            ctx.moveTo(1.5, 3);
            ctx.lineTo(10.5, 3);
            ctx.moveTo(4.5, 3);
            ctx.lineTo(4.5, 1.5);
            ctx.lineTo(7.5, 1.5);
            ctx.lineTo(7.5, 3);
            ctx.moveTo(2.8, 3);
            ctx.lineTo(3.5, 11);
            ctx.lineTo(8.5, 11);
            ctx.lineTo(9.2, 3);
            ctx.moveTo(5, 5);
            ctx.lineTo(5, 9);
            ctx.moveTo(7, 5);
            ctx.lineTo(7, 9);
            ctx.stroke();
            break;
        case "slider.horizontal.3":
            ctx.beginPath();
            ctx.moveTo(1, 2.5);
            ctx.lineTo(11, 2.5);
            ctx.moveTo(1, 6);
            ctx.lineTo(11, 6);
            ctx.moveTo(1, 9.5);
            ctx.lineTo(11, 9.5);
            ctx.stroke();
            ctx.fillRect(7, 1, 2, 3);
            ctx.fillRect(3, 4.5, 2, 3);
            ctx.fillRect(6, 8, 2, 3);
            break;
        }
        ctx.restore();
    }
}
